// The HQ painting of a colour cube table over the worker pool: the routines claim a few rows at a
// time, and each row is written by the routine that claimed it.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

struct CubeJob {
  ImageView<vekBGR> mColour;
  ImageView<vekA> mGrey;
  const uint8_t* mTable = nullptr;
  std::atomic<int32_t> mRowCounter{0};

  // Claims rows until none is left.
  void ApplyRows(int inRoutine);
};

}  // namespace vek::gfx
