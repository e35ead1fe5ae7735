// Facts about the machine's display system shared by the monitor records and their list.
#pragma once

namespace vek::detail {

// Windows 2000 or later, or Windows 98 or later: the systems with several monitors.
bool HasMultipleMonitorSupport();

}  // namespace vek::detail
