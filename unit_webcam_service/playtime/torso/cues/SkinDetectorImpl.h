// The skin detector: learned cube histogram, per-byte level and weight tables, and the moving
// means of the reference chromaticity.
#pragma once

#include "unit_webcam_service/playtime/torso/cues/MovingWindowMean.h"
#include "unit_webcam_service/playtime/torso/cues/SkinDetector.h"
#include "unit_webcam_service/playtime/torso/cues/SkinPrior.h"

#include <array>
#include <vector>

namespace vek::gfx {

class SkinDetectorImpl : public SkinDetector {
 public:
  SkinDetectorImpl();

  bool LearnRegion(const Image& inImage, const Rect& inRect) override;
  bool GetHistogramMap(const Image& inImage, bool inUseLearned, Image& outMap) override;
  bool GetChromaMap(const Image& inImage, const Rect& inRect, Image& outMap) override;

  // The reference chromaticity now used (channel 0, channel 1).
  double GetReferenceR() const { return mChromaRMean.GetMean(); }
  double GetReferenceG() const { return mChromaGMean.GetMean(); }

 private:
  static constexpr int kWeightOne = 64;  // 6-bit fixed point

  std::vector<double> mHistogram;  // kSkinCubeCells weights
  double mNormaliser = 0.0;
  std::array<int, 256> mLowerLevel{};
  std::array<int, 256> mUpperLevel{};
  std::array<int, 256> mUpperWeight{};
  std::array<int, 256> mLowerWeight{};
  MovingWindowMean mChromaRMean{200};
  MovingWindowMean mChromaGMean{200};
  std::vector<float> mChroma;  // two floats per pixel, reused between frames
};

}  // namespace vek::gfx
