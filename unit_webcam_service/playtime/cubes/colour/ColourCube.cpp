#include "unit_webcam_service/playtime/cubes/colour/ColourCube.h"

#include "unit_webcam_service/playtime/cubes/colour/ColourCubeCells.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeModes.h"

#include "vek/ProfileScope.h"

#include <algorithm>

namespace vek::gfx {

ColourCube::ColourCube(uint8_t inInitialValue)
    : mTable(kColourCubeCells, inInitialValue), mSums(kColourCubeCells, 0), mCounts(kColourCubeCells, 0) {}

ColourCube::~ColourCube() = default;

void ColourCube::Add(int32_t inR, int32_t inG, int32_t inB, int32_t inValue) {
  // Negative channels are taken as 0 so that no sample lands outside the table.
  auto cell = [](int32_t v) { return std::clamp(v, 0, 255) >> 4; };
  const int32_t index = ColourCubeCell(cell(inR), cell(inG), cell(inB));
  mSums[size_t(index)] += uint64_t(int64_t(inValue));
  mCounts[size_t(index)] += 1;
}

void ColourCube::Average() {
  for (int32_t i = 0; i < kColourCubeCells; ++i) {
    const uint64_t count = mCounts[size_t(i)];
    if (count == 0) continue;
    const uint64_t mean = mSums[size_t(i)] / count;
    mTable[size_t(i)] = uint8_t(mean);
    mSums[size_t(i)] = mean * (count >> 1);
    mCounts[size_t(i)] = count >> 1;
  }
}

bool ColourCube::ProcessColourDepths(const Image& inColour, const Image& inGrey, float inReset) {
  ProfileScope scope("ColourCube::ProcessColourDepths");
  if (!ColourCubeImagesFit(inColour, inGrey)) return false;
  if (inReset >= 0.5f) {
    std::fill(mSums.begin(), mSums.end(), 0);
    std::fill(mCounts.begin(), mCounts.end(), 0);
  }
  switch (mQualityMode) {
    case kLQ: ProcessCubeLQ(inColour, inGrey, mSums.data(), mCounts.data()); break;
    case kMQ: ProcessCubeMQ(inColour, inGrey, mSums.data(), mCounts.data()); break;
    case kHQ: ProcessCubeHQ(inColour, inGrey, mSums.data(), mCounts.data()); break;
    default: break;
  }
  Average();
  return true;
}

void ColourCube::Apply(const Image& inColour, Image& ioGrey) {
  ProfileScope scope("ColourCube::Apply");
  if (!ColourCubeImagesFit(inColour, ioGrey)) return;
  switch (mQualityMode) {
    case kLQ: ApplyCubeLQ(inColour, ioGrey, mTable.data()); break;
    case kMQ: ApplyCubeMQ(inColour, ioGrey, mTable.data()); break;
    case kHQ: ApplyCubeHQ(inColour, ioGrey, mTable.data()); break;
    default: break;
  }
}

}  // namespace vek::gfx
