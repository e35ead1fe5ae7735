// Shrinking 8-bit images: block statistics by whole factors, span means to any smaller size and the
// fixed two-thirds reduction. None allocates the caller's destination except ResizeRGB_2_3, which
// returns a new image; each returns when its result is complete.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// ResizeHQ statistics: per-channel median, mean colour of the median-brightness pixels, plain mean
// (any other value).
enum ResizeHQMode : int {
  ResizeHQMode_Mean = 0,
  ResizeHQMode_MedianChannels = 1,
  ResizeHQMode_MedianBrightness = 2,
};

// Shrinks an "RGB", "BGR", "RGBA", "BGRA" or "YUV" source into an "RGB" destination (or one of the
// source's own 3-byte type) by k x k blocks, k the common factor of both axes. Sizes that are not
// such a reduction by 2 or more, and other type pairs, are drawn with BlitImage (area filter) and
// its result is returned. False for an empty destination.
bool ResizeHQ(const Image& inSource, Image& ioDest, int inMode);

// Block means with separate factors (source size / destination size, truncated); source columns
// and rows past factor x destination size are never read. Both images "RGB", "RGBA" or "UInt8"
// respectively, the destination not empty and not larger than the source, else false and the
// destination is untouched. DownscaleRGB runs pictures far larger than 720p on the worker pool, the
// others on the calling thread.
bool DownscaleRGB(const Image& inSource, Image& ioDest);
bool DownscaleRGBA(const Image& inSource, Image& ioDest);
bool DownscaleGrey(const Image& inSource, Image& ioDest);

// Bit 0 of WeightedResize's flags: a mask (255 where any pixel of the span reaches 115, in the
// first channel only) instead of the mean.
inline constexpr int kWeightedResizeThreshold = 1;

// Shrinks "RGBA", "BGRA", "RGB", "BGR", "UInt8" (into the same type) or "YUY2" (into "YUV", even
// widths) to the destination's size, each destination pixel the mean of a span of whole source
// pixels. False, destination untouched, for an empty or larger destination, a destination of
// another pixel size, or an unhandled type.
bool WeightedResize(const Image& inSource, Image& ioDest, int inFlags);

// A new "RGB" image of 2/3 the size of a 3-byte source, every 3 x 3 source pixels giving 2 x 2
// through fixed 8-bit weights; bytes keep their order. The empty image for an invalid source or
// one too small to give a pixel. A source of another pixel size is a programming error.
Image ResizeRGB_2_3(const Image& inSource);

}  // namespace vek::gfx
