#include "tests/support/ScopedRealSenseRuntime.h"

#include "platform/realsense/RealSenseRuntime.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"

namespace vek::testing {

using namespace platform::registry;

ScopedRealSenseRuntime::ScopedRealSenseRuntime(const std::string& inModulePath) : mModulePath(inModulePath) {
  if (!mModule.Open(inModulePath)) return;
  Register();
  Script("");
}

void ScopedRealSenseRuntime::Register() const {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, platform::realsense::kDispatchKey, {}, 0, KEY_ALL_ACCESS, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  const std::u16string path = ToUtf16(mModulePath);
  RegSetValueEx(key, platform::realsense::kSessionLibraryValue, REG_SZ, path.c_str(),
                uint32_t((path.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

void ScopedRealSenseRuntime::Unregister() const { SHDeleteKey(HKEY_LOCAL_MACHINE, platform::realsense::kDispatchKey); }

ScopedRealSenseRuntime::~ScopedRealSenseRuntime() {
  SHDeleteKey(HKEY_LOCAL_MACHINE, platform::realsense::kDispatchKey);
}

void ScopedRealSenseRuntime::Script(const std::string& inScript) const {
  if (auto script = mModule.Function<void (*)(const char*)>("VekTestRuntime_Script")) script(inScript.c_str());
}

int ScopedRealSenseRuntime::LiveObjects() const {
  auto live = mModule.Function<int (*)()>("VekTestRuntime_LiveObjects");
  return live ? live() : -1;
}

int ScopedRealSenseRuntime::Counter(const std::string& inName) const {
  auto counter = mModule.Function<int (*)(const char*)>("VekTestRuntime_Counter");
  return counter ? counter(inName.c_str()) : -1;
}

bool ScopedRealSenseRuntime::Property(int32_t inId, float& outValue) const {
  auto property = mModule.Function<bool (*)(int32_t, float*)>("VekTestRuntime_Property");
  return property && property(inId, &outValue);
}

}  // namespace vek::testing
