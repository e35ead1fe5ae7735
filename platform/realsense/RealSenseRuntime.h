// Finding the depth-camera SDK runtime and entering it. The runtime registers its session library
// under HKEY_LOCAL_MACHINE\Software\Intel\RSSDK\Dispatch (value "SessionLibrary": the library's
// absolute path); a machine without that value has no runtime, which is the normal case here.
#pragma once

#include "platform/dl/DynamicLibrary.h"
#include "platform/realsense/RealSenseSdk.h"

#include <memory>
#include <string>

namespace platform::realsense {

inline constexpr const char16_t* kDispatchKey = u"Software\\Intel\\RSSDK\\Dispatch";
inline constexpr const char16_t* kSessionLibraryValue = u"SessionLibrary";
// The script a scripted runtime (a test depth camera) plays, when it is one.
inline constexpr const char16_t* kTestScriptValue = u"TestScript";

// The session library's path as registered (environment variables expanded); empty when the
// runtime is not installed or the value is not an absolute path.
std::string LocateRuntime();

// A session together with the library that serves it: the session is released before the library
// goes, so objects of the runtime must be released before their session holder.
class SdkSession {
public:
  // Locates the runtime, loads it and creates a session; null when any step fails.
  static std::unique_ptr<SdkSession> Create();
  ~SdkSession();
  SdkSession(const SdkSession&) = delete;
  SdkSession& operator=(const SdkSession&) = delete;

  Session* Get() const { return mSession; }
  Session* operator->() const { return mSession; }

private:
  SdkSession() = default;

  dl::DynamicLibrary mLibrary;
  Session* mSession = nullptr;
};

}  // namespace platform::realsense
