#include "unit_webcam_service/gfx/ip/ZenTables.h"

namespace vek::ip {

bool ZenTables::IsValid() const {
  return mFirstLayer.size() == size_t(kHidden) * kInputs && mSecondLayer.size() == size_t(kOutputs) * kHidden &&
         mBiases.size() == size_t(kOutputs) && mShift >= 5 && mShift <= 36;
}

const ZenTables& ZenTables::BuiltIn() {
  static const ZenTables tables = [] {
    ZenTables zeros;
    zeros.mFirstLayer.assign(size_t(kHidden) * kInputs, 0);
    zeros.mSecondLayer.assign(size_t(kOutputs) * kHidden, 0);
    zeros.mBiases.assign(size_t(kOutputs), 0);
    return zeros;
  }();
  return tables;
}

}  // namespace vek::ip
