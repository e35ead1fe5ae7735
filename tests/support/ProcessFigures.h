// The process's own figures from /proc/self: what a test measures memory and threads with, rather
// than time.
#pragma once

#include <fstream>
#include <string>

namespace vek::testing {

// A figure of the process's status page ("VmRSS", "VmHWM" in kB; "Threads"); -1 when it has none.
inline long StatusFigure(const char* inField) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(inField) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Starts the peak resident memory ("VmHWM") again from the present.
inline void ResetPeakMemory() {
  std::ofstream reset("/proc/self/clear_refs");
  reset << "5";
}

}  // namespace vek::testing
