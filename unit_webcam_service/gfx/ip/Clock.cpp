#include "unit_webcam_service/gfx/ip/Clock.h"

#include <chrono>

namespace vek {

namespace {

// A steady clock, not CPU time: the callers time frames, and the process mostly waits.
std::chrono::steady_clock::time_point StartTime() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}

// Fixes the start while the process starts up, before anyone asks.
const bool gStartTaken = (StartTime(), true);

}  // namespace

double GetTimeSeconds() {
  const auto elapsed = std::chrono::steady_clock::now() - StartTime();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) / 1000.0;
}

}  // namespace vek
