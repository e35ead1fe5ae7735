// The corner point source: the minimum-eigenvalue corner measure on central-difference gradients;
// the tracker's points found again by matching their 7 x 7 patches against the corners of similar
// strength near them; every strict local maximum of the measure reported as a new point.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/matte/cues/Convolver.h"
#include "unit_webcam_service/playtime/motion/points/PatchSAD.h"
#include "unit_webcam_service/playtime/motion/points/PointSource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class KLTPointSource : public PointSource {
public:
  // Half-width of the gradient kernel (sigma 0.5: central differences).
  static constexpr int kGradientRadius = 1;

  KLTPointSource();
  ~KLTPointSource() override;
  KLTPointSource(const KLTPointSource&) = delete;
  KLTPointSource& operator=(const KLTPointSource&) = delete;

  // False when the convolver cannot be had.
  bool Initialise();

  // inImage must be 3 bytes per pixel; any other image empties ioFound and loses every previous
  // point (which must be points of this source).
  void FindPoints(const Image& inImage, const std::vector<FeaturePoint*>& inPrevious,
                  std::vector<FeaturePoint*>& outTracked, std::vector<FeaturePoint*>& ioFound,
                  void* inAuxiliary) override;
  bool UsesProcessingImage() const override { return false; }

  // The last frame's corner measure ("Float32"): values above the threshold, 0 elsewhere.
  const Image& GetCornerImage() const { return mCornerImage; }

  // The worker jobs: a share's band of corner strengths; then its points found again and its band's maxima.
  void CornerJob(int inWorker);
  void SearchJob(int inWorker);

private:
  FeaturePoint* FindAgain(const FeaturePoint& inPrevious) const;
  void FindMaxima(int inWorker, int inRowBegin, int inRowEnd);

  Image mAnalysis;
  Image mGradientX;
  Image mGradientY;
  // The corner image's pixels while the job runs.
  float* mCornerPixels = nullptr;
  int32_t mCornerWidth = 0;
  int32_t mCornerHeight = 0;
  int64_t mCornerStride = 0;
  std::vector<std::vector<FeaturePoint*>> mFound;
  // The caller's lists while a call runs.
  const std::vector<FeaturePoint*>* mPrevious = nullptr;
  std::vector<FeaturePoint*>* mTracked = nullptr;
  const PatchImageView* mColour = nullptr;
  Image mCornerImage;
  std::unique_ptr<Convolver> mConvolver;
  const double mCornerThreshold = 0.002;
  int32_t mWorkerCount = 1;
};

// A new source owned by the caller; null when memory runs out. Every frame brings its own size.
std::unique_ptr<KLTPointSource> CreateKLTPointSource(int inWidth, int inHeight);

}  // namespace vek::gfx
