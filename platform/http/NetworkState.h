// Whether the machine has a network that leads off it at all, what Windows tells with its connected
// state: a default route, IPv4 (/proc/net/route) or IPv6 (/proc/net/ipv6_route), that is up, not a
// rejecting route and not on the loopback device. It says nothing of whether a given host answers.
#pragma once

#include <string_view>

namespace platform::http {

// The rule above over the two tables' texts, as the kernel writes them.
bool HasDefaultRoute(std::string_view inIPv4Routes, std::string_view inIPv6Routes);

// The machine's own tables; false when neither can be read.
bool MachineHasDefaultRoute();

}  // namespace platform::http
