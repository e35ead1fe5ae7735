// Scaled copies of the images an overlay draws, kept between frames: a frame whose pictures, sizes
// and filters did not change scales nothing and only composites. A kept copy is the drawing path's
// own resampled rows (in the destination's format), so the composited bytes are those of a direct
// draw.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Rect.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

class ScaledImageCache {
public:
  // Image::DrawIntoClipped of inSource, the scaled picture taken from the cache when one was made
  // for the same pixels, source rectangle, size, destination format and filter. Draws the cache
  // cannot hold (same size, area filter, destinations other than 8-bit RGBA and BGRA, pixels that
  // may change in place) go straight through.
  bool DrawIntoClipped(const Image& inSource, const Rect& inSourceRect, Image& ioDest, const Rect& inDestRect,
                       const Rect& inClip, int inFlags);

  // Starts a frame: pictures not drawn in the last few frames are let go.
  void BeginFrame();

  // Pictures kept, and pictures scaled since the cache was made.
  size_t GetEntryCount() const { return mEntries.size(); }
  uint64_t GetScaleCount() const { return mScaleCount; }

private:
  struct Entry {
    Image source;  // holds the source's pixels: a writer elsewhere gets a copy, never these
    Rect sourceRect;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    uint32_t flags = 0;
    Image scaled;
    uint64_t lastFrame = 0;
  };

  std::vector<Entry> mEntries;
  uint64_t mFrame = 0;
  uint64_t mScaleCount = 0;
};

}  // namespace vek::gfx
