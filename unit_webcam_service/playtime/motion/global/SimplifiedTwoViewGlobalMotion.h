// The global motion between two consecutive frames ("UInt8" or "RGB") as one parametric model,
// fitted directly from image gradients on a sparse grid (no block search), and the probability
// that each pixel does not follow it: the previous frame is resampled through the model onto the
// current one and the two are compared.
//
// The fit is Gauss-Newton: the motion data of the current estimate (previous-frame derivatives and
// residuals at the model positions) is built on the grid, a robust increment is fitted by
// iteratively reweighted least squares with Tukey weights, added, and the loop repeats while the
// model is promoted to richer types; the candidate with the smallest residual cost wins.
//
// Every grid pass cuts the grid rows into a fixed number of bands, the pool's worker count taken
// at the first configuration; each band starts its own row sequence, so the sampled rows depend on
// that count and on nothing else. A pass granted fewer workers runs the remaining bands on the
// threads it has. One estimator serves one thread at a time.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"
#include "unit_webcam_service/playtime/motion/cues/CalcBackForegroundProb.h"
#include "unit_webcam_service/playtime/motion/global/GlobalMotionModel.h"
#include "unit_webcam_service/playtime/motion/cues/ImageGradient1D.h"
#include "vek/PixelFormat.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class SimplifiedTwoViewGlobalMotion {
public:
  SimplifiedTwoViewGlobalMotion();
  virtual ~SimplifiedTwoViewGlobalMotion();
  SimplifiedTwoViewGlobalMotion(const SimplifiedTwoViewGlobalMotion&) = delete;
  SimplifiedTwoViewGlobalMotion& operator=(const SimplifiedTwoViewGlobalMotion&) = delete;

  // The pixel format of the frames: "UInt8" or "RGB".
  int32_t mAnalysisFormat = PixelFormat_UInt8;

  // Frame size and model type. Nothing happens for the stored ones; otherwise the region becomes
  // the whole frame, the held frames are dropped and the step is chosen afresh. Always true.
  bool Configure(int32_t inWidth, int32_t inHeight, int32_t inMode);
  // Configure with the stored mode.
  bool CanAnalyse(int32_t inWidth, int32_t inHeight);
  // The model type (1..7) of the next fit; no reconfiguration.
  bool SetMode(int32_t inMode);
  // Clamped to 1..10, then adapted and the border checked; nothing before the first configuration.
  void SetStep(int32_t inStep);

  // One frame pair of the analysis format and one size; the output ("UInt8" of that size) takes
  // the probability. False, with nothing copied and the output untouched, for a wrong size or
  // format; false, output untouched, when no model could be fitted. The start selector is unused.
  bool FastAnalyse(const Image& inCurrent, const Image& inPrevious, Image& ioOutput, int32_t inStartMode);
  // Fits the model of the held frames from zero; on success it becomes the current model.
  bool MotionCalc(int32_t inStartMode);
  // The probability of the held frames under the current model into the output.
  bool OutputBackForegroundProb(Image& ioOutput);
  // Resamples the source through the current model into the destination (both of the configured
  // size, the source "UInt8" or "RGB"); a destination pixel whose position has no neighbour inside
  // the source keeps its value. False while the last analysis failed.
  bool ForwardWarp(const Image& inSource, Image& ioDestination);

  // The model fit. The model enters with its type, centre and zero coefficients and leaves, on
  // success, in absolute form.
  bool IncrementalModelEstimation(double inFinalScale, GlobalMotionModel& ioModel, double inMinimumRatio);
  // The last step of the fit: the chosen increment-form model turned into absolute form, refused
  // when its inlier ratio is below the minimum or it moves implausibly far (a translation beyond
  // 1000 pixels, another coefficient beyond 100).
  static bool FinishModel(GlobalMotionModel& ioModel, double inMinimumRatio);
  // The motion data image of an increment-form model: at each grid sample (previous-frame d/dx,
  // d/dy, residual) at the model position, (0, 0, 0) where it cannot be sampled. -1 when not
  // configured.
  int BuildMotionData(const GlobalMotionModel& inModel);
  // The largest absolute residual of the motion data inside the grid bounds (-10000000 for none).
  double EstimateResidualScale();
  // The sum of absolute residuals of an increment-form model over the textured grid samples; the
  // largest double when not configured.
  double ResidualCost(const GlobalMotionModel& inModel);

  // One robust increment fitted to the motion data. On entry the model's coefficients are 0.
  bool EstimateIrls(GlobalMotionModel& ioModel, bool inUseWeights, double inSigma);
  // Weighted distance between the coefficients of two models, over those of the type.
  double ModelChange(const GlobalMotionModel& inA, const GlobalMotionModel& inB, int32_t inType) const;
  void InitialiseWeights(bool inUseWeights, double inSigma);
  void UpdateWeights(const GlobalMotionModel& inIncrement, double inSigma);
  // One weighted least-squares solve each (ridge of 1): translation with offset, translation with
  // axis scales, affine, quadratic. False for too few inliers or a singular system.
  bool SolveTranslation(GlobalMotionModel& ioModel);
  bool SolveScale(GlobalMotionModel& ioModel);
  bool SolveAffine(GlobalMotionModel& ioModel);
  bool SolveQuadratic(GlobalMotionModel& ioModel);

  // Band routines of the passes (band index 0 .. band count - 1).
  void BuildMotionDataRows(int inBand);
  void ResidualCostRows(int inBand);
  void ResidualWeightRows(int inBand);
  void PredictedWeightRows(int inBand);
  void AccumulateTranslation(int inBand);
  void AccumulateScale(int inBand);
  void AccumulateAffine(int inBand);
  void AccumulateQuadratic(int inBand);
  void ForwardWarpRows(int inBand);

  bool IsConfigured() const { return mConfigured; }
  bool GetLastResult() const { return mLastResult; }
  int32_t GetWidth() const { return mWidth; }
  int32_t GetHeight() const { return mHeight; }
  int32_t GetMode() const { return mMode; }
  int32_t GetStep() const { return mStep; }
  int32_t GetBorder() const { return mBorder; }
  int32_t GetBandCount() const { return mBandCount; }
  // The model of the last successful analysis, in absolute form.
  const GlobalMotionModel& GetCurrentModel() const { return mCurrentModel; }
  // The scratch images of the fit: "RGB32f" motion data and "Float32" weights (tests fill them).
  Image& MotionData() {
    mDataStore = nullptr;  // whatever the caller writes is cleared before the next build
    return mMotionData;
  }
  Image& Weights() { return mWeights; }
  const Image& HeldCurrent() const { return mHeldCurrent; }
  const Image& HeldPrevious() const { return mHeldPrevious; }

private:
  void AdaptStep();
  void ApplyBorderRule();
  bool PrepareGradients();
  bool WarpAndAnalyse(Image& ioOutput);
  // Copies a frame into held storage that shares nothing with the caller.
  void HoldFrame(const Image& inFrame, Image& ioHeld);
  // xs, ys, xe, ye from the border and the region.
  void SetGridBounds();
  // The rows [first, end) of band inBand of the grid pass (visited every step-th row from first).
  void GridBandRows(int inBand, int& outFirst, int& outEnd) const;
  // The samples of the grid pass.
  int64_t GridSamples() const;
  // Runs every band of a pass, on the pool when it is free and the pass's work (in light pixels)
  // gains from it, on the calling thread otherwise.
  void RunPass(void (SimplifiedTwoViewGlobalMotion::*inRows)(int), int64_t inWork);
  void PassRoutine(int inWorker);
  // The shared solve: accumulation pass, slot sums, ridge, inverse and the parameters written in
  // the order of inTargets.
  bool Solve(GlobalMotionModel& ioModel, int inCount, void (SimplifiedTwoViewGlobalMotion::*inAccumulate)(int));
  // The normal equations of one band: inRowOf fills J for a sample.
  template <class Row>
  void Accumulate(int inBand, bool inOffsetColumn, Row&& inRowOf);
  // The residual of the held frames at a grid sample for a model position; false when the previous
  // frame has no neighbour there.
  bool SampleResidual(int inX, int inY, double inPrevX, double inPrevY, double inOffset, double& outResidual) const;
  // Promotes the type of L and U after a phase-3 fit; true when the chain ends.
  bool Promote(GlobalMotionModel& ioEstimate, GlobalMotionModel& ioIncrement, int& ioCounter, bool& ioSlotA,
               bool& ioSlotB);

  bool mLastResult = false;
  GlobalMotionModel mCurrentModel;
  GlobalMotionModel mCandidateA;
  GlobalMotionModel mCandidateB;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mBorder = 10;
  int32_t mRegionX0 = 0;
  int32_t mRegionY0 = 0;
  int32_t mRegionX1 = 0;
  int32_t mRegionY1 = 0;
  bool mConfigured = false;
  double mWeightsX[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double mWeightsY[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  int32_t mStep = 5;
  int32_t mPhase2Iterations = 6;
  int32_t mPhase3Iterations = 17;
  int32_t mIrlsIterations = 8;
  Image mHeldCurrent;
  Image mHeldPrevious;
  Image mCurrentGradient;
  Image mPreviousGradient;
  bool mGradientsValid = false;
  int32_t mMode = 1;
  ImageGradient1D mGradientWorker;
  Image mWeights;
  Image mMotionData;
  // The grid the motion data was last written on: samples off it stay 0 from the last clear.
  int32_t mDataGrid[5] = {0, 0, 0, 0, 0};
  const void* mDataStore = nullptr;
  // Slots and bands: both the pool's worker count at the first configuration (at least 1).
  int32_t mSlotCount = 0;
  int32_t mBandCount = 1;
  int32_t mGridXs = 0;
  int32_t mGridYs = 0;
  int32_t mGridXe = 0;
  int32_t mGridYe = 0;
  std::vector<Matrix> mSlotNormal;
  std::vector<Matrix> mSlotRight;
  std::vector<Matrix> mSlotRow;
  int32_t mParameterCount = 0;
  std::vector<int32_t> mSlotInliers;
  std::vector<int32_t> mSlotCandidates;
  double mSolveCentreX = 0.0;
  double mSolveCentreY = 0.0;
  GlobalMotionModel mEvaluationModel;
  GlobalMotionModel mIncrementModel;
  std::vector<double> mSlotResidualSums;
  double mTukeyScale = 0.0;
  const Image* mWarpSource = nullptr;
  Image* mWarpDestination = nullptr;
  CalcBackForegroundProb mProbability;

  // The running pass: its band routine, the next band to claim, and row pointers taken before the
  // bands start, so no band makes an image writable while others write it.
  void (SimplifiedTwoViewGlobalMotion::*mPassRows)(int) = nullptr;
  std::atomic<int> mNextBand{0};
  uint8_t* mPassData = nullptr;
  int64_t mPassDataStride = 0;
  uint8_t* mPassWeights = nullptr;
  int64_t mPassWeightsStride = 0;
  uint8_t* mPassDestination = nullptr;
  int64_t mPassDestinationStride = 0;
};

}  // namespace vek::gfx
