#include "unit_webcam_service/playtime/cubes/colour/CubeJob.h"

#include "unit_webcam_service/playtime/cubes/colour/ColourCubeModes.h"

namespace vek::gfx {

void CubeJob::ApplyRows(int inBand) {
  if (mColour.GetPixels() == nullptr || mGrey.GetPixels() == nullptr || mBandCount < 1) return;
  const int32_t height = mColour.GetHeight();
  const int32_t width = mColour.GetWidth();
  const int32_t y0 = int32_t(inBand) * height / mBandCount;
  const int32_t y1 = (int32_t(inBand) + 1) * height / mBandCount;
  for (int32_t y = y0; y < y1; ++y) InterpolateColourTableRow(mColour.GetRow(y), mGrey.GetRow(y), width, mTable);
}

}  // namespace vek::gfx
