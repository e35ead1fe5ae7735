#include "platform/realsense/RealSenseRuntime.h"

#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"

#include <vector>

namespace platform::realsense {

std::string LocateRuntime() {
  uint32_t size = 0;
  // REG_EXPAND_SZ comes expanded under this flag.
  const uint32_t flags = registry::RRF_RT_REG_SZ;
  if (registry::RegGetValue(registry::HKEY_LOCAL_MACHINE, kDispatchKey, kSessionLibraryValue, flags, nullptr,
                            nullptr, &size) != registry::ERROR_SUCCESS ||
      size < sizeof(char16_t))
    return {};
  std::vector<char16_t> text(size / sizeof(char16_t) + 1, u'\0');
  if (registry::RegGetValue(registry::HKEY_LOCAL_MACHINE, kDispatchKey, kSessionLibraryValue, flags, nullptr,
                            text.data(), &size) != registry::ERROR_SUCCESS)
    return {};
  std::string path = registry::ToUtf8(std::u16string(text.data()));
  // The loader is never asked to search for the runtime.
  if (path.empty() || path[0] != '/') return {};
  return path;
}

std::unique_ptr<SdkSession> SdkSession::Create() {
  const std::string path = LocateRuntime();
  if (path.empty()) return nullptr;
  std::unique_ptr<SdkSession> session(new SdkSession);
  if (!session->mLibrary.Open(path)) return nullptr;
  auto create = session->mLibrary.Function<SessionCreateFunction>(kSessionCreateExport);
  if (create == nullptr) return nullptr;
  session->mSession = create(kSessionInterfaceVersion);
  if (session->mSession == nullptr) return nullptr;
  return session;
}

SdkSession::~SdkSession() {
  if (mSession != nullptr) mSession->Release();
}

}  // namespace platform::realsense
