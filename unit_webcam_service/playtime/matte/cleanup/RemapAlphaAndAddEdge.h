// The job behind RampAlphaEdge: the matte is thresholded at 128 and its boundary pixels (128 or
// more with a 4-neighbour inside the image below 128) are listed on the worker pool; the rings
// around the boundary are then grown on the calling thread, each pixel joining at most one ring.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vek::gfx {

class RemapAlphaAndAddEdge {
public:
  // The matte is a valid "UInt8" image, 1 <= a <= 254 and b >= 0. False, with the matte unchanged,
  // when the point list cannot be had.
  static bool Run(Image& ioMatte, int inOuterRadius, int inInnerDepth);

private:
  struct Point {
    int32_t mX;
    int32_t mY;
  };

  // Lists each row's boundary pixels (which thresholding does not change: it keeps every value on
  // its side of 128), then thresholds the rows. Two passes, so no row is read while it is written.
  void FindBoundaryRows(int inWorker);
  void ThresholdRows(int inWorker);
  // Sets every pixel of value inFrom next to the points [inBegin, inEnd) to inValue and appends it;
  // returns the new end of the list.
  int64_t GrowRing(int64_t inBegin, int64_t inEnd, uint8_t inFrom, uint8_t inValue);

  std::atomic<int32_t> mRowCounter{0};
  std::unique_ptr<Point[]> mPoints;
  int64_t mCapacity = 0;
  std::atomic<int64_t> mPointCount{0};
  ImageView<vekA> mMatte;
};

}  // namespace vek::gfx
