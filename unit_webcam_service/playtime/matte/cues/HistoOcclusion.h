// Scores the pixels that changed clearly against the frame seen five calls earlier: a coarse colour
// histogram of the colours that appeared and disappeared tells, for each changed pixel, whether its
// new colour changed more one-sidedly than its old one (above the base level) or less (below).
// Unchanged pixels get the base level.
#pragma once

#include <memory>

namespace vek::gfx {

class Image;

class HistoOcclusion {
public:
  virtual ~HistoOcclusion() = default;
  virtual void SetBaseLevel(int inLevel) = 0;
  // inFrame is a 3-byte colour frame of the detector's size; outLevels becomes a "UInt8" image of
  // that size. Another frame is refused: nothing changes, the output included.
  virtual void Detect(const Image& inFrame, Image& outLevels) = 0;
};

// Null when the state cannot be allocated.
std::unique_ptr<HistoOcclusion> CreateHistoOcclusion(int inWidth, int inHeight);

}  // namespace vek::gfx
