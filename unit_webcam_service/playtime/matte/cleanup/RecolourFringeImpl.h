// The ring-by-ring fringe recolouring behind RecolourFringe: the first ring is found by the edge
// scan, deeper rings grow into the person one 4-neighbour step at a time.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/PackedPixelClasses.h"
#include "unit_webcam_service/playtime/matte/cleanup/RecolourFringe.h"
#include "unit_webcam_service/playtime/matte/cleanup/ThreadedAddEdge.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {

template <class C, class A>
class RecolourFringeImpl : public RecolourFringe {
public:
  void Apply(Image& ioColour, Image& ioAlpha, RecolourFringeMode inMode) override;

  // Worker job of the Mean mode: repaints the chunks of ring mRing it claims.
  void RepaintChunks(int inWorker);

private:
  static constexpr int kMaxRings = 6;
  static constexpr int kSampleReach = 6;
  static constexpr int kPixelSize = int(sizeof(C));

  struct Sample {
    int32_t mX;
    uint8_t mColour[kPixelSize];
  };
  struct RowSlice {
    int32_t mStart;
    int32_t mCount;
  };

  void Reallocate(int32_t inWidth, int32_t inHeight);
  void GrowRings(int inRings);
  void CapAlpha(uint8_t* ioAlpha) const;
  void Mean(uint8_t* ioColour);
  void Nearest(uint8_t* ioColour);

  std::atomic<int32_t> mCursor{0};
  int32_t mRingEnd = 0;
  int32_t mChunk = 1;
  int32_t mRing = 0;
  uint8_t* mColour = nullptr;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  std::vector<RingPoint> mPoints;
  // [start, end) of ring k at mRingStart[k - 1], mRingStart[k].
  int32_t mRingStart[kMaxRings + 1] = {};
  std::vector<Sample> mSamples;
  std::vector<RowSlice> mRows;
  std::vector<uint8_t> mMarks;
  std::vector<int32_t> mColumnFirst, mColumnEnd, mRowFirst, mRowEnd;
};

extern template class RecolourFringeImpl<vekRGB_T<unsigned char, int>, vekA>;

}  // namespace vek::gfx
