#include "platform/registry/WideText.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/sysinfo/SysInfoError.h"

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace platform::sysinfo {

namespace {

thread_local DWORD tLastError = 0;

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The dotted canonical name of a line of /etc/hosts that lists the host, if any.
std::string CanonicalFromHosts(const std::string& inHost) {
  std::ifstream hosts("/etc/hosts");
  std::string line;
  while (std::getline(hosts, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string address;
    std::string canonical;
    if (!(words >> address >> canonical)) continue;
    bool listed = canonical == inHost || canonical.compare(0, inHost.size() + 1, inHost + ".") == 0;
    std::string alias;
    while (!listed && words >> alias) listed = alias == inHost;
    if (listed && canonical.find('.') != std::string::npos && canonical.back() != '.') return canonical;
  }
  return {};
}

}  // namespace

namespace detail {
void SetLastError(DWORD inError) { tLastError = inError; }
}  // namespace detail

DWORD GetLastError() { return tLastError; }

BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT inFormat, char16_t* outBuffer, DWORD* ioSize) {
  if (!ioSize || (inFormat != ComputerNameDnsHostname && inFormat != ComputerNameDnsFullyQualified)) {
    detail::SetLastError(ERROR_INVALID_PARAMETER);
    return com::FALSE;
  }
  const std::string host = HostName();
  std::string name;
  const size_t dot = host.find('.');
  if (inFormat == ComputerNameDnsHostname) {
    name = host.substr(0, dot);
  } else if (dot != std::string::npos) {
    name = host;
  } else {
    name = CanonicalFromHosts(host);
    if (name.empty()) name = host;
  }
  const std::u16string wide = registry::ToUtf16(name);
  if (!outBuffer || *ioSize < wide.size() + 1) {
    *ioSize = static_cast<DWORD>(wide.size() + 1);
    detail::SetLastError(ERROR_MORE_DATA);
    return com::FALSE;
  }
  std::copy(wide.begin(), wide.end(), outBuffer);
  outBuffer[wide.size()] = 0;
  *ioSize = static_cast<DWORD>(wide.size());
  return com::TRUE;
}

}  // namespace platform::sysinfo
