// The second Haar face detector: cascades of the 25 feature kinds, optionally split by pose (a
// gate, then cascades for ranges of the turn out of the plane, each also as its mirror image), at
// 32 scales on the worker pool. Tracking searches near the last face first and spreads the full
// scan over nine frames.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/FaceDetector.h"
#include "unit_webcam_service/playtime/torso/faces/HaarCascade.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx::fdetector2 {

// The block files beside the service, by detector kind (0: one frontal cascade; 1: split by pose).
inline constexpr const char* kCascadeFileNames[2] = {"FaceCascades2.vekhfd", "FaceCascades2.1.vekhfd"};
inline constexpr int kScaleCount = 32;

struct ScaledCascade {
  int32_t mFlags = 0;
  int32_t mParent = -1;
  float mAngleAMin = -90.0f, mAngleAMax = 90.0f, mAngleBMin = -90.0f, mAngleBMax = 90.0f;
  std::array<std::vector<HaarFeature>, kScaleCount> mFeatures;
  std::array<int32_t, kScaleCount> mWidth{}, mHeight{}, mStep{};
};

class FaceDetectorHaarImpl : public FaceDetector {
public:
  static constexpr int kRefine = 1;
  static constexpr int kBestOnly = 4;
  static constexpr int kTracking = 8;
  static constexpr size_t kEarlierLimit = 100;

  // A detector of the block; one that cannot be read gives a detector whose calls all fail.
  FaceDetectorHaarImpl(int inKind, const uint8_t* inBlock, size_t inLength);
  ~FaceDetectorHaarImpl() override;
  FaceDetectorHaarImpl(const FaceDetectorHaarImpl&) = delete;
  FaceDetectorHaarImpl& operator=(const FaceDetectorHaarImpl&) = delete;

  bool GetFaceCandidates(const Image& inImage, std::vector<FaceCandidate>& outCandidates, int inFlags,
                         float inLevel) override;
  int GetCascadeCount() override { return int(mCascades.size()); }
  // Flags, parent and the angle ranges (A as roll, B as yaw) of one cascade after mirroring.
  bool GetCascadeInfo(int inIndex, FaceCascadeInfo& outInfo) override;

  bool IsLoaded() const { return mLoaded; }
  const std::vector<ScaledCascade>& GetCascades() const { return mCascades; }
  const std::vector<FaceCandidate>& GetEarlier() const { return mEarlier; }
  int32_t GetMisses() const { return mMisses; }
  // Builds of the expanded table for "YUV" frames (at most one per detector).
  int GetYUVTableBuilds() const { return mYUVTableBuilds; }

  // The left-right mirror image of a cascade in a window inWidth wide.
  static HaarCascade MirrorCascade(const HaarCascade& inCascade, int32_t inWidth);
  // The features of a cascade scaled by inFactor for a window of inWidth x inHeight.
  static void ScaleCascade(const std::vector<HaarFeature>& inFeatures, int32_t inWidth, int32_t inHeight,
                           double inFactor, std::vector<HaarFeature>& outFeatures, int32_t& outWidth,
                           int32_t& outHeight);
  static int32_t ScanStep(int inScale);

private:
  struct Position {
    int32_t mX, mY, mScale;
  };

  void Bind();
  void GreyRows(int inWorker);
  void IntegralJob(int inWorker);
  void ScanAllPositions(int inWorker);
  void ScanListedPositions(int inWorker);
  void RunJob(void (FaceDetectorHaarImpl::*inJob)(int));
  void ScanList(std::vector<FaceCandidate>& ioOut);
  // Puts the workers' candidates at the front of out in the order one thread scanning alone finds
  // them (by their windows' scan keys), whichever worker took which rows.
  void InsertWorkerResults(std::vector<FaceCandidate>& ioOut);
  void ClearWorkerResults();
  // Evaluates every cascade at the window, appending accepted non-gate ones to the worker's list.
  void EvaluateWindow(int32_t inX, int32_t inY, int inScale, bool inTracking, std::vector<FaceCandidate>& ioFound);
  bool EvaluateCascade(const std::vector<HaarFeature>& inFeatures, int64_t inOrigin, bool inTracking,
                       float& outSum) const;
  void EstimateAngles(const ScaledCascade& inCascade, int inScale, int64_t inOrigin, float& outA, float& outB) const;

  bool mLoaded = true;
  int32_t mKind = 0;
  std::vector<uint8_t> mColourTable;
  std::vector<uint8_t> mYUVColourTable;
  std::vector<ScaledCascade> mCascades;
  std::atomic<int32_t> mShared{0};
  std::array<std::atomic<int32_t>, kScaleCount> mScaleRows{};
  int32_t mWidth = 0, mHeight = 0;
  Image mInput;
  Image mGrey;
  Image mGreyIntegral;
  Image mColourIntegral;
  int32_t mFlags = 0;
  int32_t mFrameCounter = 0;
  std::vector<std::vector<FaceCandidate>> mWorkerResults;
  // Beside each worker's candidates, the scan key of its window: (scale, row, column) in the full
  // scan, the position's index in a listed one.
  std::vector<std::vector<int64_t>> mWorkerKeys;
  std::vector<FaceCandidate> mEarlier;
  FaceCandidate mLastBest;
  int32_t mMisses = 0;
  std::vector<Position> mPositions;
  int mWorkers = 1;
  int mYUVTableBuilds = 0;
  bool mIntegralsMade = false;
  const uint32_t* mGreySums = nullptr;
  const uint32_t* mColourSums = nullptr;
};

// A new detector of the block installed for the kind (0: "Haar2", any other: "Haar2.1"); without a
// readable block it stays unusable. Never null.
FaceDetector* CreateFaceDetector2(int inKind);

}  // namespace vek::gfx::fdetector2
