// The face-to-torso prior: from a face rectangle it draws an 8-bit torso template (head, neck and
// shoulders), 255 person and 0 background.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/playtime/torso/landmarks/ILandmarkTracker.h"
#include "unit_webcam_service/playtime/core/PlayTimeRect.h"

#include "vek/Variant.h"

#include <vector>

namespace vek::gfx {

class ITorsoFromFace {
public:
  virtual ~ITorsoFromFace() = default;
  // Reads every option of the "Custom" map again.
  virtual void SetOptions(const Variant& inCustom) = 0;
  // Draws the template for the face into the output (frame size, "UInt8"); false when nothing was
  // drawn. inFrame is the current image (3 bytes per pixel); inRecord is optional.
  virtual bool Apply(const ImageView<vekBGR>& inFrame, Image& ioOutput, const lumora::PlayTimeRect& inFace,
                     const void* inRecord, const Image& inFullRGB) = 0;
  virtual bool GetLandmarkOutline(std::vector<OutlineLine>& ioLines, bool inFlag) = 0;
  virtual bool GetLandmarkFaceBox(FaceGeometry& outGeometry) = 0;
};

}  // namespace vek::gfx
