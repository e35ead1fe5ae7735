// The process's own figures from /proc/self: what a test measures memory, threads and reading
// with, rather than time.
#pragma once

#include <fstream>
#include <string>

namespace vek::testing {

// A figure of one of the process's pages; -1 when it has none.
inline long PageFigure(const char* inPage, const char* inField) {
  std::ifstream in(std::string("/proc/self/") + inPage);
  std::string line;
  const std::string prefix = std::string(inField) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// A figure of the process's status page ("VmRSS", "VmHWM" in kB; "Threads").
inline long StatusFigure(const char* inField) { return PageFigure("status", inField); }

// A figure of the process's input and output ("rchar": the bytes its reads returned, from a disk
// or not).
inline long IoFigure(const char* inField) { return PageFigure("io", inField); }

// Starts the peak resident memory ("VmHWM") again from the present.
inline void ResetPeakMemory() {
  std::ofstream reset("/proc/self/clear_refs");
  reset << "5";
}

}  // namespace vek::testing
