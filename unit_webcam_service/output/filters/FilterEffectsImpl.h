// The effect filter for 3- and 4-byte blue-green-red frames with an 8-bit matte. The vignette's
// shading and the camera noise are cached per frame size, so a frame costs one multiply (vignette)
// or one look-up, multiply and shift (noise) per channel. Alpha bytes are never changed.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/FastGrainyBlur.h"
#include "unit_webcam_service/output/filters/ColourFilter.h"
#include "unit_webcam_service/output/filters/ColourLooks.h"
#include "unit_webcam_service/output/filters/FilterEffects.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace vek::gfx {

template <class P, class M>
class FilterEffectsImpl final : public FilterEffects {
public:
  // A matte value at or above this marks the person.
  static constexpr uint8_t kPersonThreshold = 115;
  static constexpr int kBloomRadius = 20;
  static constexpr int kGrainyRadius = 2;
  static constexpr int32_t kNoiseAmplitude = 8;

  // inRandom: non-negative pseudo-random integers for the camera noise.
  explicit FilterEffectsImpl(std::function<int()> inRandom);

  void Apply(Image& ioImage, const Image& inMask, const MBString& inEffects) override;

  // Worker routines: each takes rows from the shared counter until none are left.
  void VignetteRows(int inWorker);
  void NoiseRows(int inWorker);

private:
  void Bloom(Image& ioImage, const Image& inMask);
  void Vignette(Image& ioImage, float inStrength);
  void CameraNoise(Image& ioImage, const Image& inMask);
  void BuildVignetteMask(uint32_t inWidth, uint32_t inHeight, float inStrength);
  void BuildNoise(uint32_t inWidth, uint32_t inHeight);

  std::atomic<int32_t> mNextRow{0};
  ImageView<M> mVignetteView;
  ImageView<M> mMatteView;
  ImageView<P> mImageView;
  Image mVignetteMask;
  float mVignetteStrength = 0;
  Image mNoise;
  int32_t mNoiseAmplitude = 0;
  int32_t mNoiseRowOffset = 0;
  int32_t mNoiseWeights[256] = {};
  std::unique_ptr<FastGrainyBlur> mGrainyBlur;
  std::function<int()> mRandom;
  std::unique_ptr<ColourFilter<P>> mLooks[kColourLookCount];
};

extern template class FilterEffectsImpl<vekBGR, vekA>;
extern template class FilterEffectsImpl<vekBGRA, vekA>;

}  // namespace vek::gfx
