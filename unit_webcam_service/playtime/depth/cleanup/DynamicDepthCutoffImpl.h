#pragma once

#include "unit_webcam_service/playtime/depth/cleanup/DynamicDepthCutoff.h"

#include <array>

namespace vek::gfx {

class DynamicDepthCutoffImpl : public DynamicDepthCutoff {
public:
  bool Update(const Rect& inFace, const Image& inDepth, bool inDrawChart, Image& outChart, uint8_t& outCutoff) override;
  bool Reset() override;

private:
  void UpdateFaceMean(const Rect& inFace, const Image& inDepth);
  void UpdateHistogram(const Image& inDepth);
  Image DrawChart() const;

  bool mInitialised = false;
  float mFaceMean = 32.0f;
  int32_t mFramesSinceMean = 0;
  int32_t mFramesSinceHistogram = 0;
  std::array<float, 256> mHistogram{};
  uint8_t mCutoff = 140;
};

}  // namespace vek::gfx
