// The corner tracker: twice the smaller eigenvalue of the structure tensor over 3 x 3 windows of
// Gaussian-derivative gradients marks the corner candidates; each feature is found again among the
// candidates of similar strength near its last position by comparing 11 x 11 colour patches, kept
// only when its best match is good and clearly better than the second, and when enough neighbours
// move the same way; the set is topped up to 1000 with the strongest new candidates, at most one
// per 4 x 4 cell and never next to a cell already taken.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/matte/cues/Convolver.h"
#include "unit_webcam_service/playtime/motion/points/KLTracker.h"
#include "unit_webcam_service/playtime/motion/points/PatchSAD.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

// One tracked corner. Records are 16-byte aligned and the template padded to 23 whole 16-byte
// blocks, so templates are compared with vector loads.
struct alignas(16) KLTFeature {
  static constexpr int kRadius = 5;
  static constexpr int kBytes = 363;
  static constexpr int kBlocks = 23;

  // 11 x 11 pixels of 3 bytes, row after row, then 5 zero bytes.
  uint8_t mTemplate[16 * kBlocks];
  int32_t mX = 0;
  int32_t mY = 0;
  // Where the feature was before its last match (its position when new).
  int32_t mPreviousX = 0;
  int32_t mPreviousY = 0;
  // 0 new, 1 found again in this frame, 2 lost in this frame.
  int32_t mStatus = 0;
  // Drawn from a process-wide counter; kept wide so a long run never overflows it.
  int64_t mId = 0;
  // The corner measure where the feature was last found.
  double mStrength = 0.0;
};

struct KLTCandidate {
  int32_t mX;
  int32_t mY;
  double mStrength;
};

class KLT : public KLTracker {
public:
  static constexpr int kMaxFeatures = 1000;
  // Half-width of the gradient kernel (sigma 1.5).
  static constexpr int kGradientRadius = 3;

  KLT();
  ~KLT() override;
  KLT(const KLT&) = delete;
  KLT& operator=(const KLT&) = delete;

  // False when the convolver or the feature storage cannot be had.
  bool Initialise();

  bool Restart(const Image& inColour, const Image& inAnalysis) override;
  bool Track(const Image& inColour, const Image& inAnalysis) override;
  const Image& GetCornerImage() override;
  const std::vector<KLTFeatureInfo>& GetTrackedFeatures() override;
  const std::vector<KLTFeatureInfo>& GetFeatures() override;

  const std::vector<KLTFeature>& GetFeatureRecords() const { return mFeatures; }
  double GetCornerThreshold() const { return mCornerThreshold; }
  // The last frame's corner measure ("Float32"): the candidates' strengths, 0 elsewhere.
  const Image& GetCornerMeasure() const { return mCornerImage; }

  enum class Measured { kDone, kTooSmall, kFailed };
  // The gradients, the corner measure and this frame's candidates of the analysis image (steps of
  // the frame step, which tracks nothing); too small when the measure has no inner band.
  Measured MeasureCorners(const Image& inAnalysis);

  // Worker jobs of the frame step.
  void EigenJob(int inWorker);
  void TrackJob(int inWorker);

private:
  // Rows of a measure band at least; the band's scratch stays in the processor's cache.
  static constexpr int kBandRows = 16;
  static constexpr int kMostBands = 64;
  // A thread's rows of gradients and products and its ring of window sums, kept between frames.
  struct EigenScratch {
    std::vector<float> mProducts;
    std::vector<double> mSums;
  };
  static int MostBands(int inRows);
  static EigenScratch* GetEigenScratch(int inColumns);
  // Measures band inBand of mBandCount: its gradients, corner measure and candidate list.
  void MeasureBand(int inBand, EigenScratch& ioScratch);
  bool FrameStep(const Image& inColour, const Image& inAnalysis, bool inRestart);
  void TrackFeature(KLTFeature& ioFeature) const;
  void SupportTest();
  void TopUp();
  void FillInfo(bool inTrackedOnly);

  int32_t mMaxFeatures = kMaxFeatures;
  Image mAnalysis;
  Image mCornerImage;
  // Set while the jobs run.
  float* mCornerPixels = nullptr;
  int64_t mCornerStride = 0;
  PatchImageView mColour;
  Image mDisplay;
  std::unique_ptr<Convolver> mConvolver;
  std::vector<std::vector<KLTCandidate>> mCandidates;
  std::vector<KLTFeature> mFeatures;
  std::vector<KLTFeatureInfo> mInfo;
  double mCornerThreshold = 0.0;
  int32_t mBandCount = 1;
  std::atomic<int32_t> mNextBand{0};
  std::atomic<int64_t> mNextFeature{0};
  int64_t mFeaturesPerClaim = 1;
};

// A new tracker owned by the caller; null when memory runs out.
std::unique_ptr<KLT> CreateKLT();

}  // namespace vek::gfx
