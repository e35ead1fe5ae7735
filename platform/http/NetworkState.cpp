#include "platform/http/NetworkState.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform::http {

namespace {

constexpr unsigned long kRouteUp = 0x0001;
constexpr unsigned long kRouteReject = 0x0200;

std::vector<std::string> Fields(const std::string& inLine) {
  std::istringstream in(inLine);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

bool Hex(const std::string& inText, unsigned long& outValue) {
  if (inText.empty() || inText.size() > 16) return false;
  size_t used = 0;
  try {
    outValue = std::stoul(inText, &used, 16);
  } catch (...) {
    return false;
  }
  return used == inText.size();
}

bool AllZero(const std::string& inText) { return !inText.empty() && inText.find_first_not_of('0') == std::string::npos; }

bool Usable(const std::string& inDevice, const std::string& inFlags) {
  unsigned long flags = 0;
  return inDevice != "lo" && Hex(inFlags, flags) && (flags & kRouteUp) != 0 && (flags & kRouteReject) == 0;
}

std::string ReadAll(const char* inPath) {
  std::ifstream in(inPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool HasDefaultRoute(std::string_view inIPv4Routes, std::string_view inIPv6Routes) {
  // IPv4: a heading line, then Iface Destination Gateway Flags RefCnt Use Metric Mask ...
  std::istringstream v4{std::string(inIPv4Routes)};
  std::string line;
  std::getline(v4, line);
  while (std::getline(v4, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() >= 8 && AllZero(f[1]) && AllZero(f[7]) && Usable(f[0], f[3])) return true;
  }
  // IPv6: destination, prefix length, source, source prefix length, next hop, metric, refcount,
  // use, flags, device; no heading.
  std::istringstream v6{std::string(inIPv6Routes)};
  while (std::getline(v6, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() >= 10 && AllZero(f[0]) && AllZero(f[1]) && Usable(f[9], f[8])) return true;
  }
  return false;
}

bool MachineHasDefaultRoute() {
  return HasDefaultRoute(ReadAll("/proc/net/route"), ReadAll("/proc/net/ipv6_route"));
}

}  // namespace platform::http
