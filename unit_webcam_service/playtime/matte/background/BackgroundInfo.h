// Background statistics: learned pixel by pixel over many frames, they tell which colours belong
// to the static scene behind the person and write a one-byte foreground level per pixel. A
// background stage drives one object once per frame.
#pragma once

#include "vek/Rect.h"

#include <memory>

namespace vek {
class Variant;
}

namespace vek::gfx {

class HistoTracker;
class Image;

class BackgroundInfo {
public:
  virtual ~BackgroundInfo() = default;
  // Marks the model fresh; the probability model also forgets what it learned (once, until the
  // next Update).
  virtual void Reset() = 0;
  // One frame. inCurrent is a 3-byte picture of the model's size, inGuide a one-byte foreground
  // estimate of that size or an empty image, ioMask a one-byte image of that size read as each
  // pixel's previous foreground level and overwritten with the new one (it may be the guide).
  // outColour is allocated and filled for the debug views 1 and 3 only. A tracker whose change
  // reaches 1 in magnitude has the stored colours re-mapped through its tables first. Pictures of
  // another size or pixel size are refused: nothing changes.
  virtual void Update(const Image& inCurrent, const Image& inGuide, bool inLearn, bool inSmoothCells,
                      const HistoTracker* inTracker, int inViewCode, Image& ioMask, Image& outColour,
                      float inDecayRate) = 0;
  virtual void Configure(const Variant& inSettings) = 0;
  // outTarget becomes an "RGBA" picture of the model's size: the background colour of each pixel
  // and how sure the model is of it.
  virtual void GetBackground(Image& outTarget) = 0;
  virtual void SetFocusRect(const Rect& inRect) = 0;
};

// Mode 1 or 2: the counter model (2 classifies by the learned mask alone); mode 3: the two-mode
// probability model; any other mode, or records that cannot be allocated: null.
std::unique_ptr<BackgroundInfo> CreateBackgroundInfo(int inWidth, int inHeight, int inMode);

}  // namespace vek::gfx
