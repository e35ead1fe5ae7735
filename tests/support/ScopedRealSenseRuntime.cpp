#include "tests/support/ScopedRealSenseRuntime.h"

#include "platform/realsense/RealSenseRuntime.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"

namespace vek::testing {

using namespace platform::registry;

ScopedRealSenseRuntime::ScopedRealSenseRuntime(const std::string& inModulePath) {
  if (!mModule.Open(inModulePath)) return;
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, platform::realsense::kDispatchKey, {}, 0, KEY_ALL_ACCESS, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  const std::u16string path = ToUtf16(inModulePath);
  RegSetValueEx(key, platform::realsense::kSessionLibraryValue, REG_SZ, path.c_str(),
                uint32_t((path.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  Script("");
}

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

}  // namespace vek::testing
