// The time a log line starts with. The supervisor, the driver host and the service write into one
// log, so each line carries the local date and time to the millisecond: the lines read in order,
// and against what a user did when.
#pragma once

#include <string>

namespace platform::debug {

// "2026-12-17 16:16:21.123" (local time); with inSeparator appended when it is not empty.
std::string LogLineTime(const char* inSeparator = " ");

}  // namespace platform::debug
