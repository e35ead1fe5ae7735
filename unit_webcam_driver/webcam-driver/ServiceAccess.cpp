#include "unit_webcam_driver/webcam-driver/ServiceAccess.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ServiceDatabase.h"
#include "platform/session/CommandLine.h"

namespace lumora::driver {

std::u16string ServiceExecutableImageName() {
  namespace registry = platform::registry;
  const std::u16string key = std::u16string(platform::scm::ServiceDatabase::kServicesKey) + u"\\" + kServiceName;
  uint32_t size = 0;
  if (registry::RegGetValue(registry::HKEY_LOCAL_MACHINE, key, u"ImagePath", registry::RRF_RT_REG_SZ, nullptr,
                            nullptr, &size) != 0 ||
      size < sizeof(char16_t)) {
    return {};
  }
  std::vector<char16_t> text(size / sizeof(char16_t) + 1, 0);
  if (registry::RegGetValue(registry::HKEY_LOCAL_MACHINE, key, u"ImagePath", registry::RRF_RT_REG_SZ, nullptr,
                            text.data(), &size) != 0) {
    return {};
  }
  const std::vector<std::string> arguments =
      platform::session::SplitCommandLine(registry::ToUtf8(std::u16string(text.data())));
  if (arguments.empty() || arguments[0].empty()) return {};
  // The opener's image name is the link target of its executable: compare like with like.
  std::string program = arguments[0];
  if (char* resolved = ::realpath(program.c_str(), nullptr)) {
    program = resolved;
    std::free(resolved);
  }
  std::u16string name = registry::ToUtf16(program);
  for (char16_t& unit : name) {
    if (unit == u'/') unit = u'\\';
  }
  return name;
}

bool IsServiceOpener(uint32_t inUserId, const std::u16string& inImageFileName) {
  if (inUserId != 0 && inUserId != ::geteuid()) return false;
  if (inImageFileName.empty()) return false;
  const std::u16string service = ServiceExecutableImageName();
  return !service.empty() && service == inImageFileName;
}

}  // namespace lumora::driver
