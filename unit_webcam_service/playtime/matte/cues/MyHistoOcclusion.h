// The histogram occlusion detector. Past frames are kept as detached copies, so a frame that wraps
// a caller's buffer or shared memory cannot change under the ring.
#pragma once

#include "unit_webcam_service/playtime/matte/cues/HistoOcclusion.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

class MyHistoOcclusion : public HistoOcclusion {
public:
  static constexpr int32_t kRingSize = 5;
  static constexpr int32_t kBinCount = 32768;
  static constexpr int32_t kDefaultBaseLevel = 220;

  MyHistoOcclusion(int inWidth, int inHeight);
  bool IsAllocated() const { return mMarks.GetPixels() != nullptr && !mHistogram.empty(); }

  void SetBaseLevel(int inLevel) override { mBaseLevel = inLevel; }
  void Detect(const Image& inFrame, Image& outLevels) override;

  // Five bits of each byte.
  static int32_t Bin(const uint8_t* inColour) {
    return (inColour[0] >> 3) * 1024 + (inColour[1] >> 3) * 32 + (inColour[2] >> 3);
  }

private:
  struct Bin2 {
    int32_t mNet;
    int32_t mTotal;
  };

  int32_t mWidth;
  int32_t mHeight;
  int32_t mFrameCount = 0;
  int32_t mBaseLevel = kDefaultBaseLevel;
  Image mRing[kRingSize];
  Image mMarks;
  std::vector<Bin2> mHistogram;
};

}  // namespace vek::gfx
