#include "vek/ServiceMode.h"

#include <atomic>

namespace vek {

namespace {
// Written once before threads start; atomic all the same, so a late reader is never a data race.
std::atomic<bool> gServiceMode{false};
}  // namespace

void SetServiceMode(bool inServiceMode) { gServiceMode.store(inServiceMode, std::memory_order_relaxed); }

bool IsServiceMode() { return gServiceMode.load(std::memory_order_relaxed); }

}  // namespace vek
