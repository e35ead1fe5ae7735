// The face rectangle tracker: each frame one of up to two face detectors is asked, overlapping
// candidates are merged and given to the faces already followed, faces not detected are followed
// by a colour-histogram search around where they were, the best face is chosen and stale faces
// are dropped. It is a processing stage and a FaceRectTracker at once.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/FaceDetector.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "unit_webcam_service/playtime/torso/cues/MovingWindowMean.h"
#include "unit_webcam_service/playtime/torso/models/TorsoHistogram.h"
#include "unit_webcam_service/playtime/torso/models/TorsoQuantizer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek::gfx {

class FaceRectTrackerImpl : public lumora::PlayTimeProcess, public FaceRectTracker {
public:
  enum Mode : int32_t { kOff = 0, kTracked = 1, kLimited = 2, kStrict = 3 };
  // Makes the detector a configured name stands for; null for a name that stands for none.
  using DetectorFactory = std::function<FaceDetector*(const std::string& inName)>;

  static constexpr int kConfidenceWindow = 180;
  static constexpr float kNewTrackCost = 10.0f;
  static constexpr float kUnsearchedCost = 1000.0f;
  // Below this cost an undetected face still counts as recent.
  static constexpr float kRecentCost = 0.8f;
  // Frames with full scans while no face is followed.
  static constexpr int32_t kFullScanFrames = 10;
  static constexpr int kDrawFaceFlag = 2;
  // Overlay colours, alpha red green blue from the top byte.
  static constexpr uint32_t kBestSeenColour = 0xFFFFFFFF;
  static constexpr uint32_t kBestUnseenColour = 0xFF0080FF;
  static constexpr uint32_t kOtherColour = 0xFFFF8000;

  struct DetectorSlot {
    std::unique_ptr<FaceDetector> mDetector;
    std::string mName;
  };

  struct FaceTrack {
    explicit FaceTrack(const TorsoQuantizer* inBinning) : mHistogram(inBinning) {}
    bool mSeen = false;
    int32_t mDetected[4] = {-1, -1, -1, -1};
    int32_t mTracked[4] = {-1, -1, -1, -1};
    float mRoll = 0.0f;
    float mYaw = 0.0f;
    TorsoHistogram mHistogram;
    float mCost = kNewTrackCost;
    MovingWindowMean mConfidence{kConfidenceWindow};
  };

  // One position of a search and its unmatched pixel count, for whoever watches a search.
  using SearchVisitor = std::function<void(int inX, int inY, int32_t inUnmatched)>;

  explicit FaceRectTrackerImpl(const lumora::PlayTimeParams& inParams, DetectorFactory inFactory = {});
  ~FaceRectTrackerImpl() override;
  FaceRectTrackerImpl(const FaceRectTrackerImpl&) = delete;
  FaceRectTrackerImpl& operator=(const FaceRectTrackerImpl&) = delete;

  // The detector of a configured name: "Haar", "Haar2", "Haar2.1"; null for any other.
  static FaceDetector* MakeDetector(const std::string& inName);

  // The stage.
  int GetInputType(int inPixelType) override;
  lumora::PlayTimeProcess* Reconfigure(const lumora::PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(lumora::PlayTimeContext& ioContext) override;
  bool NeedsHistory(int inIndex) override;
  bool Wants(int inFeature) override;
  bool GetPreferredSize(int* outWidth, int* outHeight, lumora::PlayTimeContext& ioContext) override;

  // The tracker.
  void Configure(const lumora::PlayTimeParams& inParams) override;
  bool Track(const Image& inImage, lumora::PlayTimeContext* ioContext) override;
  bool HasFace() const override;
  bool HasFaceOrRecent() const override;
  void GetFaceRect(int32_t outRect[4]) const override;
  void GetOuterRect(int32_t outRect[4]) const override;

  // Moves the window (left, top, right, bottom) to where the frame's colours best match the
  // histogram, within the radius and keeping the margin from the frame's edges; returns the cost
  // of the place found. A window that cannot move, or an empty histogram, keeps its place at cost
  // 1000.
  static float SearchWindow(const Image& inImage, const TorsoQuantizer& inBinning, const TorsoHistogram& inHistogram,
                            int32_t ioWindow[4], int32_t inMargin, int32_t inRadius,
                            const SearchVisitor* inVisitor = nullptr);

  int32_t GetMode() const { return mMode; }
  bool IsTracking() const { return mTracking; }
  int GetBestIndex() const { return mBest; }
  int32_t GetFrameCount() const { return mFrameCount; }
  const std::vector<FaceTrack>& GetTracks() const { return mTracks; }
  const std::vector<DetectorSlot>& GetSlots() const { return mSlots; }
  const TorsoQuantizer& GetBinning() const { return mBinning; }

private:
  // The frame's steps with the tracking flag as it stands; false for a frame not of 3 bytes a pixel.
  bool RunFrame(const Image& inImage, lumora::PlayTimeContext* ioContext);
  int DetectorFlags(size_t inSlot) const;
  void DetectAndAssociate(const Image& inImage, lumora::PlayTimeContext* ioContext);
  void UpdateTracks(const Image& inImage);
  void SearchTrack(const Image& inImage, FaceTrack& ioTrack) const;
  int ChooseBestTrack() const;
  void PruneTracks(int inBest);
  void DrawTrack(lumora::PlayTimeContext& ioContext, const FaceTrack& inTrack, uint32_t inColour) const;
  bool IsBestValid() const { return mBest >= 0 && size_t(mBest) < mTracks.size(); }

  DetectorFactory mFactory;
  std::vector<DetectorSlot> mSlots;
  int32_t mMode = kOff;
  bool mTracking = false;
  int32_t mWidth = -1;
  int32_t mHeight = -1;
  TorsoQuantizer mBinning;
  std::vector<FaceTrack> mTracks;
  int mBest = -1;
  int32_t mFrameCount = 0;
};

// A new tracker made for the parameters, as a stage or as a tracker; null when it cannot be had.
lumora::PlayTimeProcess* CreateFaceRectTracker(const lumora::PlayTimeParams& inParams);
FaceRectTracker* NewFaceRectTracker(const lumora::PlayTimeParams& inParams);

}  // namespace vek::gfx
