// The motion stage of modes 6 and 7: the FAST corners of the current frame matched to those of the
// reference frame by their colour patches. Mode 6 marks the matched corners in the frame's result;
// mode 7 teaches a colour memory how far each colour moved and blends the motion it predicts.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/ColourCubeMemory.h"
#include "unit_webcam_service/playtime/motion/points/ImageInfo.h"
#include "unit_webcam_service/playtime/motion/stages/MotionDetectorBase.h"

#include <cstdint>

namespace lumora {

class PointTrackMotionDetector : public MotionDetectorBase {
public:
  explicit PointTrackMotionDetector(const PlayTimeParams& inParams);

  int GetInputType(int inPixelType) override;
  bool AcceptsMode(int inMode) override;
  void Initialise(int inWidth, int inHeight) override;
  void ReuseCurrentAsReference(PlayTimeContext& ioContext) override;
  void SetReference(PlayTimeContext& ioContext) override;
  void SetCurrent(PlayTimeContext& ioContext) override;
  void CalcMotion(PlayTimeContext& ioContext, bool inUnchanged) override;

  const ImageInfo& GetReferenceSet() const { return mReference; }
  const ImageInfo& GetCurrentSet() const { return mCurrent; }
  const vek::gfx::ColourCubeMemory& GetCubeMemory() const { return mCubeMemory; }

private:
  // The FAST threshold.
  int32_t mCornerThreshold = 10;
  ImageInfo mReference;
  ImageInfo mCurrent;
  vek::gfx::ColourCubeMemory mCubeMemory;
};

}  // namespace lumora
