#include "unit_webcam_service/playtime/cubes/colour/ColourCubeMemory.h"

#include "unit_webcam_service/gfx/image/ChannelRules.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCube.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeCells.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeModes.h"

#include <algorithm>

namespace vek::gfx {

ColourCubeMemory::ColourCubeMemory(double inMemoryWeight)
    : mTable(kColourCubeCells, 0), mCells(kColourCubeCells, 0.0f), mMemoryWeight(inMemoryWeight) {}

ColourCubeMemory::~ColourCubeMemory() = default;

bool ColourCubeMemory::Merge(const ColourCube& inCube) {
  const uint8_t* table = inCube.GetTable();
  double added = 0.0;
  for (int32_t i = 0; i < kColourCubeCells; ++i) added += double(table[i]);
  if (added <= 0.0) return true;
  mMaximum = 0.0;
  double decay;
  if (mTotalWeight + added <= mMemoryWeight) {
    decay = 1.0;
  } else if (mTotalWeight > 0.0) {
    decay = std::max(0.0, (mMemoryWeight - added) / mTotalWeight);
  } else {
    decay = 0.0;
  }
  for (int32_t i = 0; i < kColourCubeCells; ++i) {
    const double v = double(mCells[size_t(i)]) * decay + double(table[i]);
    mMaximum = std::max(mMaximum, v);
    mCells[size_t(i)] = float(v);
  }
  mTotalWeight = decay * mTotalWeight + added;
  return true;
}

bool ColourCubeMemory::Update(const Image& inColour, const Image& inGrey) {
  if (!ColourCubeImagesFit(inColour, inGrey)) return false;
  ColourCube cube(128);
  cube.SetQualityMode(ColourCube::kLQ);
  cube.ProcessColourDepths(inColour, inGrey, 0.0f);
  return Merge(cube);
}

bool ColourCubeMemory::Apply(const Image& inColour, Image& ioGrey) {
  if (mTotalWeight > 0.0) {
    const double scale = mMaximum == 0.0 ? 1.0 : 255.0 / mMaximum;
    for (int32_t i = 0; i < kColourCubeCells; ++i)
      mTable[size_t(i)] = uint8_t(std::clamp<int64_t>(channel::TruncSat32(double(mCells[size_t(i)]) * scale), 0, 255));
  }
  return ApplyCubeHQ(inColour, ioGrey, mTable.data());
}

}  // namespace vek::gfx
