// Folds the alpha channel of a 4-byte colour image (RGBA or BGRA; alpha is byte 3 in both) into
// its colour bytes, in place, one of four ways:
//   0 premultiply; 1 darken where transparent; 2 grey out where transparent;
//   3 a darkened checkerboard where transparent.
// Rows are shared out over the worker pool; what is written does not depend on how many workers
// run.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class PremultiplyAlphaImpl {
public:
  PremultiplyAlphaImpl(Image& ioImage, int inMode);

  // Runs the mode over every row (on the pool when it is free) and returns when all are done.
  void Apply();
  // The worker routine: takes rows from the shared counter until none are left.
  void ProcessRows(int inWorker);

private:
  void PremultiplyRows();
  void DarkenRows();
  void GreyRows();
  void CheckerRows();

  std::atomic<int32_t> mNextRow{0};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  ImageView<vekBGRA> mView;
  int mMode = 0;
};

// Runs PremultiplyAlphaImpl with the mode on an "RGBA" or "BGRA" image; any other format, and any
// mode other than 0 to 3, leaves the image as it is.
void PremultiplyAlpha(Image& ioImage, int inMode);

}  // namespace vek::gfx
