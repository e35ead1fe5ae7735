// The face detectors' interface and record, shared by both Haar detectors, the face state that
// asks them for candidates and the tracker stage it runs instead in the tracked mode.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include <cstdint>
#include <vector>

namespace lumora {
class PlayTimeContext;
class PlayTimeParams;
}  // namespace lumora

namespace vek::gfx {

class Image;

// One detected face window in frame pixels; right and bottom are exclusive. Ten 32-bit words.
struct FaceCandidate {
  int32_t mLeft = 0;
  int32_t mTop = 0;
  int32_t mRight = 0;
  int32_t mBottom = 0;
  int32_t mConfidence = 0;  // 0..255
  float mRoll = 0.0f;       // in-plane turn in degrees
  float mYaw = 0.0f;        // turn out of the plane in degrees
  int32_t mLevel = 0;       // the scale that accepted the window
  float mScore = 0.0f;      // the cascade's final sum, scaled
  int32_t mSpare = 0;
};
static_assert(sizeof(FaceCandidate) == 40, "ten 32-bit words");

// What one cascade of a detector covers.
struct FaceCascadeInfo {
  int32_t mKind = 0;
  int32_t mIdentifier = -1;
  float mRollLower = -90.0f;
  float mRollUpper = 90.0f;
  float mYawLower = -90.0f;
  float mYawUpper = 90.0f;
};

class FaceDetector {
public:
  // Flag bits the face state passes to GetFaceCandidates.
  static constexpr int kTemporal = 1;
  static constexpr int kRequested = 2;

  virtual ~FaceDetector() = default;
  // Empties the list and fills it with the faces of an "RGB" or "YUV" frame; false for any other
  // pixel format. The gate is the caller's scene change: re-checks of earlier faces only below 0.5.
  virtual bool GetFaceCandidates(const Image& inImage, std::vector<FaceCandidate>& outCandidates, int inFlags,
                                 float inGate) = 0;
  // No detector of the system answers this query with true.
  virtual bool Query() { return false; }
  virtual int GetCascadeCount() { return 1; }
  // One cascade, whatever the index: true only for index 0.
  virtual bool GetCascadeInfo(int inIndex, FaceCascadeInfo& outInfo) {
    outInfo = FaceCascadeInfo();
    return inIndex == 0;
  }
};

// Follows faces from frame to frame and reports the best one. The tracker stage is at once a
// processing stage and this interface, which the
// depth family drives directly.
class FaceRectTracker {
public:
  virtual ~FaceRectTracker() = default;
  virtual void Configure(const lumora::PlayTimeParams& inParams) = 0;
  // One frame of 3 bytes per pixel; the context, when given, receives the candidates, the best
  // face's yaw and the debug overlay. Turns tracking on.
  virtual bool Track(const Image& inImage, lumora::PlayTimeContext* ioContext) = 0;
  // The best face was detected in this frame.
  virtual bool HasFace() const = 0;
  // Or it is still followed by tracking at a low cost.
  virtual bool HasFaceOrRecent() const = 0;
  // {left, top, right, bottom}; all -1 without a face.
  virtual void GetFaceRect(int32_t outRect[4]) const = 0;
  virtual void GetOuterRect(int32_t outRect[4]) const = 0;
};

// The face family builds on this library, so the face state reaches its detector and tracker through
// makers the engine installs before it runs a frame: the Haar detector (never null: without a usable
// model it finds no face) and the tracker stage made for the parameters (null when it cannot be had).
using FaceDetectorFactory = FaceDetector* (*)();
using FaceTrackerFactory = lumora::PlayTimeProcess* (*)(const lumora::PlayTimeParams& inParams);
void SetFaceFactories(FaceDetectorFactory inDetector, FaceTrackerFactory inTracker);
// New objects from the installed makers; null without one.
FaceDetector* MakeFaceDetector();
lumora::PlayTimeProcess* MakeFaceTracker(const lumora::PlayTimeParams& inParams);

}  // namespace vek::gfx
