// A learned torso template: from the frame and a face rectangle it draws an 8-bit template the size
// of the frame, 255 person and 0 background.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/playtime/torso/landmarks/ILandmarkTracker.h"
#include "unit_webcam_service/playtime/core/PlayTimeRect.h"

#include <string>
#include <vector>

namespace vek::gfx {

class EigenTemplateBase {
public:
  virtual ~EigenTemplateBase() = default;
  // The outline of the last tracked landmarks; false when there are none to give.
  virtual bool GetLandmarkOutline(std::vector<OutlineLine>& ioLines, bool inFlag) { return false; }
  virtual bool GetLandmarkFaceBox(FaceGeometry& outGeometry) { return false; }
  // inFrame is a 3-byte-per-pixel view; the face rectangle is in its pixels.
  virtual void Apply(const ImageView<vekBGR>& inFrame, const lumora::PlayTimeRect& inFace, Image& ioOutput,
                     int inKind) = 0;
  virtual bool IsValid() const = 0;
  // Whether the model serves these tensor names; a model that does not is made again.
  virtual bool Matches(const std::string& inLibraryName, const std::string& inModelPath) const { return true; }
};

}  // namespace vek::gfx
