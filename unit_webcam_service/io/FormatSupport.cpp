#include "unit_webcam_service/io/FormatSupport.h"

#include "vek/Registry.h"

#include <atomic>

namespace vek {

namespace {

// 0 not read yet, 1 false, 2 true.
std::atomic<int> sOEMFullFormatSupport{0};

}  // namespace

bool GetOEMFullFormatSupport() {
  int state = sOEMFullFormatSupport.load(std::memory_order_acquire);
  if (state == 0) {
    state = RegistryRead(2, "Software\\Vek", "OEMFullFormatSupport").AsBool(true) ? 2 : 1;
    sOEMFullFormatSupport.store(state, std::memory_order_release);
  }
  return state == 2;
}

void ResetOEMFullFormatSupportForTesting() { sOEMFullFormatSupport.store(0, std::memory_order_release); }

}  // namespace vek
