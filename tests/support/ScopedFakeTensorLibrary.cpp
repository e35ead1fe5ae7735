#include "ScopedFakeTensorLibrary.h"

#include "vek/MBString.h"
#include "vek/Registry.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vek::testing {

namespace {

// Calls an export of the loaded library without loading it.
template <class R, class... A>
R Call(const char* inName, A... inArguments) {
  void* handle = dlopen(ScopedFakeTensorLibrary::LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) throw std::runtime_error("the fake tensor library is not loaded");
  void* function = dlsym(handle, inName);
  if (!function) {
    dlclose(handle);
    throw std::runtime_error(std::string("no export ") + inName);
  }
  R result = reinterpret_cast<R (*)(A...)>(function)(inArguments...);
  dlclose(handle);
  return result;
}

}  // namespace

std::string ScopedFakeTensorLibrary::LibraryPath() { return VEK_TEST_FAKE_TENSOR_LIBRARY; }

ScopedFakeTensorLibrary::ScopedFakeTensorLibrary(const std::string& inRoot) : mRoot(inRoot) {
  RegistryWriteString(1, MBString("Software\\Vek\\Dlls\\") + kLibraryName, MBString(LibraryPath()), 1);
  RegistryWriteString(1, MBString("Software\\Vek\\TensorKey"), MBString(kKeyText), 1);
  RegistryWriteValue(1, MBString("Software\\Vek"), MBString("TensorKeyStart"), Variant(int(kStartByte)), false, 1);
  mModelPath = WriteModel("model.au", kModelText);
  SetBehaviour(0);
}

ScopedFakeTensorLibrary::~ScopedFakeTensorLibrary() { SetBehaviour(0); }

bool ScopedFakeTensorLibrary::IsLoaded() {
  // With RTLD_NOLOAD the count only rises when the library is already mapped.
  void* probe = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!probe) return false;
  dlclose(probe);
  return true;
}

std::string ScopedFakeTensorLibrary::Scramble(const std::string& inPlain, const std::string& inKey, uint8_t inStart) {
  std::string stored(inPlain.size(), '\0');
  uint8_t previous = inStart;
  for (size_t i = 0; i < inPlain.size(); ++i) {
    previous = uint8_t(uint8_t(inPlain[i]) ^ uint8_t(inKey[i % inKey.size()]) ^ previous);
    stored[i] = char(previous);
  }
  return stored;
}

std::string ScopedFakeTensorLibrary::WriteModel(const std::string& inName, const std::string& inPlain) const {
  const std::string path = mRoot + "/" + inName;
  const std::string stored = Scramble(inPlain, kKeyText, kStartByte);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  std::fwrite(stored.data(), 1, stored.size(), file);
  std::fclose(file);
  return path;
}

void ScopedFakeTensorLibrary::SetBehaviour(int inBehaviour) {
  if (inBehaviour == 0) {
    unsetenv("VEK_FAKE_TENSOR_BEHAVIOUR");
  } else {
    setenv("VEK_FAKE_TENSOR_BEHAVIOUR", std::to_string(inBehaviour).c_str(), 1);
  }
}

int ScopedFakeTensorLibrary::LiveObjects() { return Call<int>("LumoraFakeTfLiveObjects"); }
int ScopedFakeTensorLibrary::Runs() { return Call<int>("LumoraFakeTfRuns"); }

gfx::TensorImageRecord ScopedFakeTensorLibrary::LastRecord() {
  return *Call<const gfx::TensorImageRecord*>("LumoraFakeTfLastRecord");
}

std::string ScopedFakeTensorLibrary::LastPixels() {
  const gfx::TensorImageRecord record = LastRecord();
  const uint8_t* pixels = Call<const uint8_t*>("LumoraFakeTfLastPixels");
  return std::string(reinterpret_cast<const char*>(pixels), size_t(record.mWidth) * size_t(record.mHeight) * 3);
}

}  // namespace vek::testing
