// The process clock in seconds.
#pragma once

namespace vek {

// Wall time since the process started, in whole milliseconds over 1000; never goes back.
double GetTimeSeconds();

}  // namespace vek
