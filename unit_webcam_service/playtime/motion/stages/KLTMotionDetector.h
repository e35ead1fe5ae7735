// The motion stage of modes 8, 9 and 16: corners followed by the corner tracker; each track keeps
// the motion left after the median (camera) motion is taken out, accumulated over frames, and is
// painted as a disc of that brightness (the upper half in modes 8 and 9, whole in mode 16) filled
// down the columns. Mode 9 blends the painting into the result image, mode 16 adds its excess, and
// mode 8 replaces the result image with it and the tracks' motion lines.
#pragma once

#include "unit_webcam_service/playtime/motion/stages/MotionDetectorBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vek::gfx {
class Image;
class KLTracker;
struct KLTFeatureInfo;
}  // namespace vek::gfx

namespace lumora {

class KLTMotionDetector : public MotionDetectorBase {
public:
  struct TrackMotion {
    int32_t mX = 0;
    int32_t mY = 0;
    // Motion since the previous frame less the median motion, truncated.
    int32_t mDx = 0;
    int32_t mDy = 0;
    float mAccumulated = 0.0f;
    // This frame's motion, 0 to 255.
    float mStrength = 0.0f;
    int32_t mLastFrame = 0;
  };

  explicit KLTMotionDetector(const PlayTimeParams& inParams);
  ~KLTMotionDetector() override;

  int GetInputType(int inPixelType) override;
  bool AcceptsMode(int inMode) override;
  void Initialise(int inWidth, int inHeight) override;
  void ReuseCurrentAsReference(PlayTimeContext& ioContext) override;
  void SetReference(PlayTimeContext& ioContext) override;
  void SetCurrent(PlayTimeContext& ioContext) override;
  void CalcMotion(PlayTimeContext& ioContext, bool inUnchanged) override;

  void UpdateTracks(const std::vector<vek::gfx::KLTFeatureInfo>& inFeatures);
  // The painting of the tracks before it meets the result image: discs filled down, and in mode 8
  // the motion lines.
  vek::gfx::Image PaintTracks(int inMode) const;

  const std::map<int, TrackMotion>& GetTracks() const { return mTracks; }
  // For tests: the size the detector paints at.
  void SetSize(int inWidth, int inHeight) {
    mWidth = inWidth;
    mHeight = inHeight;
  }

private:
  std::unique_ptr<vek::gfx::KLTracker> mTracker;
  std::map<int, TrackMotion> mTracks;
  int32_t mFrameCounter = 1;
  // Half-width of the disc in row offset d, at index d + radius.
  std::vector<int32_t> mHalfWidths;
  int32_t mRadius;
  bool mFullDisc;
};

}  // namespace lumora
