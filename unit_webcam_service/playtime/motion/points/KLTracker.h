// The sparse corner tracker: corner features found in each frame, followed from frame to frame by
// a search for corners of similar strength whose colour patches match, without sub-pixel alignment.
#pragma once

#include <vector>

namespace vek::gfx {

class Image;

// One feature as the tracker reports it.
struct KLTFeatureInfo {
  double mX = 0.0;
  double mY = 0.0;
  double mPreviousX = 0.0;
  double mPreviousY = 0.0;
  // In the tracked lists: the feature's id. Inside the support test: its verdict.
  int mId = 0;
};

class KLTracker {
public:
  virtual ~KLTracker() = default;
  // Forgets every feature, then runs the frame step.
  virtual bool Restart(const Image& inColour, const Image& inAnalysis) = 0;
  // The frame step: the colour frame (3 bytes per pixel) and its analysis image (grey, any pixel
  // type, converted to "Float32"), of one size. False, nothing changed, for a colour image that
  // is not 3 bytes per pixel, is empty or of another size.
  virtual bool Track(const Image& inColour, const Image& inAnalysis) = 0;
  // The last frame's corner measure, scaled so that its largest value is 255 ("UInt8").
  virtual const Image& GetCornerImage() = 0;
  // The features found again in the last frame, and all features; valid until the next call of
  // either.
  virtual const std::vector<KLTFeatureInfo>& GetTrackedFeatures() = 0;
  virtual const std::vector<KLTFeatureInfo>& GetFeatures() = 0;
};

}  // namespace vek::gfx
