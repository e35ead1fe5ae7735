// The motion stage of modes 1 to 5: two blurred grey frames compared pixel by pixel, the temporal
// difference divided by the spatial gradient (the motion across the local edge), gathered over
// frames in a motion memory and blended into the frame's result.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/stages/MotionAccumulator.h"
#include "unit_webcam_service/playtime/motion/stages/MotionDetectorBase.h"

namespace lumora {

class FastMotionDetector : public MotionDetectorBase {
public:
  explicit FastMotionDetector(const PlayTimeParams& inParams);

  int GetInputType(int inPixelType) override;
  bool AcceptsMode(int inMode) override;
  void Initialise(int inWidth, int inHeight) override;
  void ReuseCurrentAsReference(PlayTimeContext& ioContext) override;
  void SetReference(PlayTimeContext& ioContext) override;
  void SetCurrent(PlayTimeContext& ioContext) override;
  void CalcMotion(PlayTimeContext& ioContext, bool inUnchanged) override;
  bool NeedsHistory(int inIndex) override;

  // The image as "Float32" grey blurred with sigma 6 each way.
  static vek::gfx::Image BlurFrame(const vek::gfx::Image& inImage);
  // ioMotion ("UInt8") := min(255, |A - B| x 100 x scale / |grad A|) inside the 1-pixel border, 0
  // where A is flat and on the border; A and B "Float32" of ioMotion's size. False, nothing
  // written, when the images do not fit.
  static bool CompareFrames(const vek::gfx::Image& inCurrent, const vek::gfx::Image& inReference,
                            vek::gfx::Image& ioMotion, double inScale);

  const MotionAccumulator& GetAccumulator() const { return mAccumulator; }

private:
  // The shift of the blend for the mode in the parameters.
  int BlendShift() const;

  vek::gfx::Image mCurrent;
  vek::gfx::Image mReference;
  MotionAccumulator mAccumulator;
};

}  // namespace lumora
