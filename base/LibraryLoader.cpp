#include "vek/LibraryLoader.h"

#include "platform/fs/PathMapping.h"
#include "platform/machine/MachineRoot.h"
#include "vek/Diagnostics.h"
#include "vek/Path.h"
#include "vek/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vek {

namespace {

const char* const kLibraryKey = "Software\\Vek\\Dlls\\";

// Why a file may not be loaded, or empty when it may: a library runs with the loader's rights, so
// it and every folder above it must be beyond the reach of other users.
std::string RefusalOf(const std::string& inNativePath) {
  if (inNativePath.empty() || inNativePath.front() != '/') return "not an absolute path";
  std::string why;
  if (!platform::machine::IsTrustedFile(inNativePath, why)) return why;
  return {};
}

}  // namespace

LibraryLoader::LibraryLoader(const MBString& inName, bool inFreeOnDestruction)
    : mFreeOnDestruction(inFreeOnDestruction) {
  if (!inName.IsEmpty()) Load(inName);
}

LibraryLoader::~LibraryLoader() {
  Drop();
  mStatus.Reset();
}

void LibraryLoader::Drop() {
  if (!mModule.IsOpen()) return;
  if (mFreeOnDestruction) {
    mModule.Close();
  } else {
    mModule.Release();
  }
}

bool LibraryLoader::Load(const MBString& inFileName) {
  Drop();
  mStatus.Reset();
  const std::string& name = inFileName.GetUTF8();
  const std::string native = platform::fs::ToNativePath(name);
  const std::string refusal = RefusalOf(native);
  if (!refusal.empty()) {
    DebugPrint("Not loading dll %s: %s\n", name.c_str(), refusal.c_str());
  } else {
    mModule.Open(native);
  }
  DebugPrint("Loading dll %s => %p\n", name.c_str(), mModule.Handle());
  return mStatus.CheckSuccess(mModule.IsOpen(), ecDynamicLibraryLoaderDllOpen, Variant("FILE", Variant(name)), 0.0);
}

bool LibraryLoader::LoadFromRegistry(const MBString& inName) {
  return Load(MBString(RegistryGetString(3, MBString(kLibraryKey) + inName, true, 1)));
}

bool LibraryLoader::LoadFromSearchPath(const MBString& inName) {
  const MBString file = LibraryFileName(inName);
  for (const MBString& folder : SearchFolders()) {
    const Path candidate = Path::Combine(Path(folder), file, kPathFull);
    if (candidate.Exists()) return Load(candidate.GetText());
  }
  // No search of the system's library path: only the recorded path is trusted.
  return LoadFromRegistry(inName);
}

std::vector<MBString>& LibraryLoader::SearchFolders() {
  static std::vector<MBString> folders;
  return folders;
}

MBString LibraryLoader::LibraryFileName(const MBString& inName) { return MBString("lib") + inName + ".so"; }

MBString RecordedLibraryName(const std::string& inFilePath) {
  std::string name = inFilePath.substr(inFilePath.find_last_of('/') + 1);
  if (name.compare(0, 3, "lib") == 0) name.erase(0, 3);
  const size_t so = name.find(".so");
  if (so != std::string::npos) name.erase(so);
  return MBString(name);
}

bool RecordLibraryPath(const void* inAddressInLibrary) {
  const std::string path = platform::dl::ModulePathOf(inAddressInLibrary);
  if (path.empty()) return false;
  const MBString name = RecordedLibraryName(path);
  if (name.IsEmpty()) return false;
  return RegistryWriteString(1, MBString(kLibraryKey) + name, MBString(path), 1);
}

}  // namespace vek
