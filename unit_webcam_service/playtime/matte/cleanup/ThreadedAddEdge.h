// The edge scan of the fringe recolouring: every pixel of the matte is marked foreground (255),
// first ring (1: background with a foreground 4-neighbour) or plain background (0), and the
// first-ring pixels are listed. Rows are scanned on the worker pool; each row's list goes into the
// point array at an offset reserved for it, so the order of rows follows the workers.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

struct RingPoint {
  int32_t mX;
  int32_t mY;
};

template <class A>
class ThreadedAddEdge {
public:
  // The alpha and the marks are tightly packed images of one size; the point array holds at least
  // width x height points. outCount receives the number of first-ring points.
  ThreadedAddEdge(const uint8_t* inAlpha, uint8_t* outMarks, int32_t inWidth, int32_t inHeight, RingPoint* outPoints,
                  int32_t* outCount);
  ThreadedAddEdge(const ThreadedAddEdge&) = delete;
  ThreadedAddEdge& operator=(const ThreadedAddEdge&) = delete;

  // Scans every row and returns when all are done.
  void Run();
  void ScanRows(int inWorker);

private:
  std::atomic<int32_t> mRowCounter{0};
  std::atomic<int32_t> mPointCount{0};
  const uint8_t* mAlpha;
  uint8_t* mMarks;
  int32_t mWidth;
  int32_t mHeight;
  RingPoint* mPoints;
  int32_t* mOutCount;
};

extern template class ThreadedAddEdge<vekA>;

}  // namespace vek::gfx
