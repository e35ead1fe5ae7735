// The template torso model: the person as one parametric shape (two head discs, a neck band and a
// torso polygon) fitted to each frame by a parallel random search over a colour-likelihood cost,
// optionally guided by the torso-from-face map and a depth foreground, and read back as masks.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/torso/cues/MovingWindowMean.h"
#include "unit_webcam_service/playtime/torso/models/Torso.h"
#include "unit_webcam_service/playtime/torso/models/TorsoHistogram.h"
#include "unit_webcam_service/playtime/torso/models/TorsoQuantizer.h"
#include "unit_webcam_service/playtime/torso/models/TorsoShape.h"

#include "vek/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class TorsoFromFace;

class Torso2Model : public Torso {
public:
  // The face of a fit: centre and size in processing pixels.
  struct Face {
    double mX = 0.0;
    double mY = 0.0;
    double mWidth = 0.0;
    double mHeight = 0.0;
  };

  explicit Torso2Model(int inKind);
  ~Torso2Model() override;
  Torso2Model(const Torso2Model&) = delete;
  Torso2Model& operator=(const Torso2Model&) = delete;

  bool Update(const ImageView<vekBGR>& inFrame, const TorsoFace& inFace) override;
  void GetTrimap(Image& outImage) override;
  void GetTrimap4(Image& outImage) override;
  void GetShapeMask(Image& outImage) override;
  void GetRefinedTrimap(Image& outImage, int inFlag) override;
  void GetProbabilityImage(Image& outImage, bool inUseCachedTemplate) override;
  void GetTorsoMask(Image& outImage) override;
  void GetTorsoRect(Rect& outRect) override;
  void GetHeadRect(Rect& outRect) override;
  void GetCellImage(const ImageView<vekBGR>& inFrame, Image& outImage, bool inRandomColours) override;
  void DrawOverlay(const ImageView<vekBGR>& ioFrame) override;
  void SetVideoMode(bool inVideo) override;
  void SetLineMode(bool inLines) override;
  void GetLines(std::vector<TorsoLine>& outLines) override;
  void Configure(const Variant& inParams) override;
  bool UsesEdges() override { return false; }
  void SetSegmentation(SegmentGraph* inGraph) override;
  void SetTemplateImage(const Image& inTemplate) override;
  void SetDepthForeground(const Image& inForeground, double inWeight) override;
  void SetHistogramLevels(int inLevels);
  void SetSearchPasses(int inPasses, int inCandidates);
  void SetTriMapMargins(float inShrink, float inExpand);
  void SetFlag(bool inFlag);

  // Fits the shape to a packed 3-byte frame of the processing size; false only while no face has
  // ever been fitted and none is given.
  bool Fit(const Image& inImage, const Face& inFace);
  void Refine();
  void SearchJob(int inWorker);
  // Clamps each moving parameter into its range for the shape's face, then moves it by its group's
  // scale towards a random point of the range; one draw per parameter whatever the scale.
  void Perturb(torso2::TorsoShape& ioShape, double inScale, int inPass) const;
  double Cost(torso2::TorsoShape& ioShape, TorsoHistogram& ioHistogram) const;

  // The tri-map margins grow or shrink the shape by these fractions.
  void DrawTriMap(Image& outImage);
  void GetSoftMask(Image& outImage);
  void GetMask(Image& outImage);

  bool mValid = false;
  bool mHasShape = false;
  torso2::TorsoShape mShape;
  std::unique_ptr<TorsoFromFace> mTorsoFromFace;
  MovingWindowMean mFaceXWindow{200};
  MovingWindowMean mFaceYWindow{200};
  int32_t mWidth = 32;
  int32_t mHeight = 32;
  float mShrink = 0.1f;
  float mExpand = 0.1f;
  double mDepthWeight = 0.0;
  Image mDepthImage;
  Image mDepthPrefix;  // Int32, (width + 1) x height
  bool mDepthActive = false;
  int32_t mPasses = 10;
  int32_t mCandidates = 10;
  double mFacePriorWeight = 0.0;
  double mBackgroundPrior = 0.25;
  int32_t mLevels = 24;
  Image mPriorImage;
  Image mPriorPrefix;  // Int32, (width + 1) x height
  bool mFaceActive = false;
  std::atomic<int32_t> mSearchCounter{0};
  double mBestCost = 0.0;
  int32_t mBinCount = 0;
  CriticalSection mLock;
  int32_t mWorkerCount = 1;
  int32_t mKind;
  TorsoQuantizer mQuantizer;
  TorsoHistogram mImageHistogram;
  std::vector<std::unique_ptr<TorsoHistogram>> mWorkerHistograms;
  Image mBinImage;  // Int32, processing size
  std::vector<int32_t> mBinList;
  int mBinListCount = 0;
  bool mBinColoursReady = false;
  std::vector<uint8_t> mBinColours;  // 3 bytes per bin
  int32_t mStripOffsets[11] = {};
  // n ln n for n up to the pixel count, for the cost.
  std::vector<double> mNLogN;

private:
  // The output as a cleared 8-bit image of the processing size.
  bool Prepare(Image& outImage) const;
  TorsoHistogram* WorkerHistogram(int inWorker, bool inLocking);
};

// Null when memory runs out.
Torso2Model* CreateTorso2Model(int inKind);

}  // namespace vek::gfx
