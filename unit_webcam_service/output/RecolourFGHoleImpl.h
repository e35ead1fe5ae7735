// The ring-by-ring repaint behind RecolourFGHole, for pixels of N bytes (3 or 4).
#pragma once

#include "unit_webcam_service/output/RecolourFGHole.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {

template <int N>
class RecolourFGHoleImpl : public RecolourFGHole {
public:
  void Apply(Image& ioColour, Image& ioMask) override;

private:
  static constexpr int kRings = 4;
  struct Point {
    int32_t mX;
    int32_t mY;
  };

  void Reallocate(int32_t inWidth, int32_t inHeight);
  // Worker jobs: the edge scan collects ring 1 row by row; the repaint rewrites ring mRing.
  void EdgeRows(int inWorker);
  void RepaintChunks(int inWorker);

  std::atomic<int32_t> mCursor{0};
  std::atomic<int32_t> mCount{0};
  int32_t mRingEnd = 0;
  int32_t mChunk = 1;
  int32_t mRing = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  std::vector<Point> mPoints;
  int32_t mRingStart[kRings + 1] = {};
  uint8_t* mColour = nullptr;
  uint8_t* mMask = nullptr;
  std::vector<int32_t> mColumnFirst, mColumnEnd, mRowFirst, mRowEnd;
};

extern template class RecolourFGHoleImpl<3>;
extern template class RecolourFGHoleImpl<4>;

}  // namespace vek::gfx
