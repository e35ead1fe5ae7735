// The HQ painting of a colour cube table over the worker pool: the rows are cut into one band per
// worker, and each band writes only its own grey rows.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <cstdint>

namespace vek::gfx {

struct CubeJob {
  ImageView<vekBGR> mColour;
  ImageView<vekA> mGrey;
  const uint8_t* mTable = nullptr;
  int32_t mBandCount = 1;

  // Band inBand of mBandCount: rows [band x h / n, (band + 1) x h / n).
  void ApplyRows(int inBand);
};

}  // namespace vek::gfx
