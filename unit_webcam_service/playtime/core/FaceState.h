// The face part of the per-frame context: at most one face per frame from a detector or a tracker,
// a short history of recent faces and a face smoothed over the ones whose centres stayed put.
// GetFace works at most once per frame and hands every later caller of that frame the same state.
#pragma once

#include "unit_webcam_service/playtime/core/FaceDetector.h"
#include "unit_webcam_service/playtime/core/PlayTimeRect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

class PlayTimeContext;
class PlayTimeParams;

class FaceState {
public:
  enum Mode : int32_t { kOff = 0, kBest = 1, kTracked = 2 };
  // Centres that moved this far or more in x or y break the run of consistent faces.
  static constexpr int kMoveLimit = 10;
  // The consistent faces kept besides the newest.
  static constexpr size_t kHistoryKept = 10;
  // Debug colours, alpha red green blue from the top byte.
  static constexpr uint32_t kHistoryColour = 0xFF008080;
  static constexpr uint32_t kSmoothedColour = 0xFF00FFFF;
  static constexpr uint32_t kFaceColour = 0xFF0000FF;

  FaceState();
  ~FaceState();
  FaceState(const FaceState&) = delete;
  FaceState& operator=(const FaceState&) = delete;

  // Reads "faceDebug", "withoutFace" and "faceProcess" and makes or drops the detector and tracker.
  void Configure(const PlayTimeParams& inParams);
  // The per-frame reset; history, smoothed face and settings stay.
  void NewFrame();
  FaceState& GetFace(PlayTimeContext& ioContext, bool inRequest);

  PlayTimeRect mFace;
  PlayTimeRect mSmoothedFace;
  std::vector<vek::gfx::FaceCandidate> mCandidates;
  bool mFound = false;
  // Degrees: the yaw of the tracker's best face while a tracker runs, else 0.
  double mAngle = 0.0;
  bool mDone = false;
  bool mSeen = false;
  bool mDrawFaces = false;
  bool mDrawHistory = false;
  bool mTemporal = false;
  int32_t mTryHarder = 0;
  std::vector<PlayTimeRect> mHistory;
  std::unique_ptr<vek::gfx::FaceDetector> mDetector;
  // The tracker as the stage that writes this state, and as the tracker it configures.
  std::unique_ptr<PlayTimeProcess> mTracker;
  vek::gfx::FaceRectTracker* mTrackerSettings = nullptr;
  int32_t mMode = kOff;

private:
  void Detect(PlayTimeContext& ioContext, bool inRequest, int inWidth, int inHeight);
  void Smooth();
  void Draw(PlayTimeContext& ioContext, int inWidth, int inHeight) const;
};

}  // namespace lumora
