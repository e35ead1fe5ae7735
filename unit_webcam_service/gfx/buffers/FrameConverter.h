// The conversion thread's work for one stream buffer: the newest master frame converted and fitted
// into the stream's format and size. It keeps its scratch images from frame to frame.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <functional>

namespace vek::gfx {

class FrameConverter {
public:
  // The checkerboard for a size (the empty image when none can be made).
  using CheckerSource = std::function<Image(uint32_t inWidth, uint32_t inHeight)>;

  explicit FrameConverter(CheckerSource inChecker) : mChecker(std::move(inChecker)) {}

  // Fills inTarget (which keeps its size and format) from inSource: at equal size a conversion; in
  // one format a fit; otherwise downscaling before the conversion and upscaling after it. The fit
  // keeps the aspect and crops the excess; only downscaling smooths. False when nothing was made.
  bool Convert(const Image& inSource, Image& ioTarget);

  // The source at the target's size and format. A source with valid alpha going into a target
  // without it is first merged onto the checkerboard (into new pixels: the source is not written).
  bool ConvertSameSize(const Image& inSource, Image& ioTarget);

private:
  bool CopyConverted(const Image& inSource, Image& ioTarget);
  Image& Scratch(Image& ioSlot, uint32_t inWidth, uint32_t inHeight, int32_t inFormat);

  CheckerSource mChecker;
  Image mFitted;
  Image mConverted;
};

}  // namespace vek::gfx
