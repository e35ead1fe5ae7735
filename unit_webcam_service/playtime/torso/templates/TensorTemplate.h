// The torso template drawn by the outside tensor network: the frame, padded to multiples of 32, is
// segmented whole and the network's answer is the template.
#pragma once

#include "unit_webcam_service/playtime/torso/templates/EigenTemplateBase.h"
#include "unit_webcam_service/playtime/core/TensorLibraryNetwork.h"

#include <string>

namespace vek::gfx {

class TensorTemplate : public EigenTemplateBase {
public:
  TensorTemplate(const std::string& inLibraryName, const std::string& inModelPath);

  // The output is the caller's: 1 byte per pixel at the frame's size. A face right of the middle
  // puts the frame at the right of the padded picture, so the network sees it away from the padding.
  void Apply(const ImageView<vekBGR>& inFrame, const lumora::PlayTimeRect& inFace, Image& ioOutput,
             int inKind) override;
  bool IsValid() const override { return mNetwork.IsValid(); }
  bool Matches(const std::string& inLibraryName, const std::string& inModelPath) const override {
    return inLibraryName == mLibraryName && inModelPath == mModelPath;
  }

private:
  TensorLibraryNetwork mNetwork;
  Image mPadded;
  std::string mLibraryName;
  std::string mModelPath;
};

}  // namespace vek::gfx
