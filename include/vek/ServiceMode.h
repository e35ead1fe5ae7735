// The process-wide service-mode switch: set once by the service object, before any of the
// service's threads start. In service mode processes are started in the console user's session
// (vek/Launch.h) and shared change counters use their global instances (vek/SharedChangeCounter.h).
#pragma once

namespace vek {

void SetServiceMode(bool inServiceMode);
bool IsServiceMode();

}  // namespace vek
