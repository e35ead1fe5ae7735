// Maps every pixel of an 8-bit RGB image to a bin index and reports the bins' mean colours.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <cstdint>

namespace vek::gfx {

class RGBQuantizer {
public:
  virtual ~RGBQuantizer() = default;
  // The number of bins; owners size their per-bin arrays by it.
  virtual int32_t GetBinCount() const = 0;
  // Writes every pixel's bin index and counts the pixels of each bin (GetBinCount entries).
  virtual void Quantize(const ImageView<vekBGR>& inColour, const ImageView<uint16_t>& ioIndices,
                        int32_t* outHistogram) = 0;
  // The mean R, G, B of each bin over the image (3 bytes a bin); bins without pixels keep theirs.
  virtual void GetBinColours(const ImageView<vekBGR>& inColour, uint8_t* ioColours) = 0;
  // Adapts the quantizer to the image (the template, when it has pixels, weighting its pixels).
  virtual void Build(const ImageView<vekBGR>& /*inColour*/, const ImageView<vekA>& /*inTemplate*/) {}
  // Marks the quantizer for building again.
  virtual void Invalidate() {}
  virtual bool IsValid() const = 0;
};

}  // namespace vek::gfx
