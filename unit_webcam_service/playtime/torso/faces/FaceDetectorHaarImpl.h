// The first Haar face detector: a soft cascade of rectangle features (a rejection threshold after
// every feature) on the integral image of the frame's grey values, scanned at 32 window sizes
// from 20 x 20 upwards in steps of 2^(1/7), on the worker pool. An incremental mode scans one
// interleaved phase per call and re-checks the faces found lately around where they were.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/FaceDetector.h"
#include "unit_webcam_service/playtime/torso/faces/HaarFaceModel.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx::fdetector {

// The model file CreateFaceDetector reads from the service's folder.
inline constexpr const char* kFaceModelFileName = "FaceModel.vekhfd";

class FaceDetectorHaarImpl : public FaceDetector {
public:
  // Flag bits of GetFaceCandidates.
  static constexpr int kIncremental = 1;    // one interleaved phase per call, and the re-check
  static constexpr int kWideInterleave = 2;  // with kIncremental: 4 x 4 phases, no re-check
  static constexpr int kBestOnly = 4;
  static constexpr int kLevelCount = 32;
  static constexpr size_t kRememberedLimit = 100;

  // The window every feature of a level lies in, relative to the window's origin.
  struct LevelBox {
    int32_t mMinX = 0, mMinY = 0, mMaxX = 0, mMaxY = 0;
  };

  // A detector of the block's model. An unusable block gives a detector that finds no face.
  FaceDetectorHaarImpl(const uint8_t* inModel, size_t inLength);
  ~FaceDetectorHaarImpl() override;
  FaceDetectorHaarImpl(const FaceDetectorHaarImpl&) = delete;
  FaceDetectorHaarImpl& operator=(const FaceDetectorHaarImpl&) = delete;

  bool GetFaceCandidates(const Image& inImage, std::vector<FaceCandidate>& outCandidates, int inFlags,
                         float inGate) override;
  bool Query() override;
  int GetCascadeCount() override;
  bool GetCascadeInfo(int inIndex, FaceCascadeInfo& outInfo) override;
  // Prepares the images of the frame as a scan does, on this thread, and hands back the grey
  // value of every pixel read back from the integral image ("UInt8", W x H). False, with nothing
  // changed, for a frame that is neither "RGB" nor "YUV".
  virtual bool PrepareImages(const Image& inImage, Image& ioGrey);
  // The preparation alone as a scan runs it, the grey rows shared among the pool's workers; false
  // when the frame cannot be prepared.
  bool PrepareOnPool(const Image& inImage);

  // The model's colour table for frames of the format: the 64 x 64 x 64 form for "YUV" (made on
  // first use and kept), the stored 32 x 32 x 32 table for any other.
  const std::vector<uint8_t>& ColourTableForInput(int32_t inFormat);

  HaarModelFault GetLoadFault() const { return mLoadFault; }
  bool IsUsable() const { return mLoadFault == HaarModelFault::kNone; }
  float GetLevelScale(int inLevel) const { return mLevelScales[size_t(inLevel)]; }
  const LevelBox& GetLevelBox(int inLevel) const { return mLevelBoxes[size_t(inLevel)]; }
  int32_t GetLevelStride(int inLevel) const { return mLevelStrides[size_t(inLevel)]; }
  const std::vector<HaarFeature>& GetLevelFeatures(int inLevel) const { return mLevels[size_t(inLevel)]; }
  const std::vector<FaceCandidate>& GetRemembered() const { return mRemembered; }

private:
  // Where a scan of a level starts and how far it steps.
  struct LevelScan {
    int32_t mStep = 1, mStartX = 0, mStartY = 0;
  };

  HaarModelFault Load(const uint8_t* inModel, size_t inLength);
  void BuildLevels();
  static int64_t NumeratorBound(const HaarFeature& inFeature);
  static int64_t Divisor(const HaarFeature& inFeature);
  bool Prepare(const Image& inImage, int inWorkers);
  void GreyRows(int inWorker);
  void IntegralJob(int inWorker);
  void PlanScan(int inWidth, int inHeight);
  void ScanWorker(int inWorker);
  // The sum of a window whose integral-image origin is inOrigin; false when rejected.
  bool Evaluate(int inLevel, const uint32_t* inOrigin, int32_t& outSum) const;
  FaceCandidate Accepted(int32_t inX, int32_t inY, int32_t inWidth, int32_t inHeight, int inLevel,
                         int32_t inSum) const;
  void Recheck(std::vector<FaceCandidate>& ioCandidates);
  void Remember(const std::vector<FaceCandidate>& inCandidates);
  void KeepBest(std::vector<FaceCandidate>& ioCandidates) const;

  HaarModelFault mLoadFault = HaarModelFault::kMissing;
  std::vector<uint8_t> mColourTable;
  std::vector<uint8_t> mYUVColourTable;
  std::array<std::vector<HaarFeature>, kLevelCount> mLevels;
  std::array<float, kLevelCount> mLevelScales{};
  std::array<LevelBox, kLevelCount> mLevelBoxes{};
  std::array<int32_t, kLevelCount> mLevelStrides{};
  std::array<int32_t, kLevelCount> mOffsetsWidth{};  // the row length the offsets are for
  std::array<LevelScan, kLevelCount> mLevelScans{};
  int mScanLevels = 0;  // levels of this call's frame, from level 0

  Image mFrame;
  Image mGrey;
  Image mIntegral;
  uint8_t* mGreyPixels = nullptr;
  int64_t mGreyStride = 0;
  int32_t mFlags = 0;
  int32_t mCallCount = 0;
  int mWorkers = 1;
  bool mIntegralMade = false;
  std::atomic<int32_t> mGreyRow{0};
  std::array<std::atomic<int32_t>, kLevelCount> mLevelRows{};
  std::vector<std::vector<FaceCandidate>> mWorkerCandidates;
  std::vector<FaceCandidate> mRemembered;
  std::vector<uint32_t> mMarks;
};

}  // namespace vek::gfx::fdetector

namespace vek::gfx {

// A new Haar detector (never null: without a usable model it finds no face).
FaceDetector* CreateFaceDetector();

}  // namespace vek::gfx
