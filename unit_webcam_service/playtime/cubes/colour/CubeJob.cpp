#include "unit_webcam_service/playtime/cubes/colour/CubeJob.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeModes.h"

#include <algorithm>

namespace vek::gfx {

void CubeJob::ApplyRows(int) {
  if (mColour.GetPixels() == nullptr || mGrey.GetPixels() == nullptr) return;
  const int32_t height = mColour.GetHeight();
  const int32_t width = mColour.GetWidth();
  const int32_t step = RowsPerClaim(width);
  ForEachClaimedRow(mRowCounter, height, step,
                    [&](int32_t y) { InterpolateColourTableRow(mColour.GetRow(y), mGrey.GetRow(y), width, mTable); });
}

}  // namespace vek::gfx
