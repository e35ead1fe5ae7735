#include "unit_webcam_service/playtime/torso/models/TorsoHistogram.h"

#include "unit_webcam_service/playtime/torso/models/TorsoQuantizer.h"

#include <algorithm>

namespace vek::gfx {

TorsoHistogram::TorsoHistogram(const TorsoQuantizer* inQuantizer) { Reset(inQuantizer); }

TorsoHistogram& TorsoHistogram::operator=(const TorsoHistogram& inOther) {
  if (this != &inOther) {
    mQuantizer = inOther.mQuantizer;
    mTotal = inOther.mTotal;
    mCounts = inOther.mCounts;
  }
  return *this;
}

void TorsoHistogram::Reset(const TorsoQuantizer* inQuantizer) {
  mQuantizer = inQuantizer;
  mCounts.assign(size_t(inQuantizer ? inQuantizer->GetBinCount() : 0), 0);
  mTotal = 0;
}

void TorsoHistogram::Clear() {
  std::fill(mCounts.begin(), mCounts.end(), 0);
  mTotal = 0;
}

void TorsoHistogram::ClearBins(const int32_t* inList, int inCount) {
  for (int i = 0; i < inCount; ++i) {
    const int32_t bin = inList[i];
    if (bin >= 0 && size_t(bin) < mCounts.size()) mCounts[size_t(bin)] = 0;
  }
  mTotal = 0;
}

}  // namespace vek::gfx
