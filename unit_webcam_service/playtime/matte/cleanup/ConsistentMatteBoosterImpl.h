// The booster behind ConsistentMatteBooster: one signed streak counter per pixel, kept between
// calls, updated and applied row by row on the worker pool.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/matte/cleanup/ConsistentMatteBooster.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class ConsistentMatteBoosterImpl : public ConsistentMatteBooster {
public:
  void Apply(const ImageView<vekA>& inDecision, const ImageView<vekA>& ioTarget) override;

  void BoostRows(int inWorker);

private:
  std::atomic<int32_t> mRowCounter{0};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  Image mCounters;
  uint8_t* mCounterPixels = nullptr;
  ImageView<vekA> mDecision;
  ImageView<vekA> mTarget;
};

}  // namespace vek::gfx
