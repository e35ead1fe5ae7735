// The stage that rates how natural the frame is. Flat areas of almost identical neighbours mark
// a drawn or generated picture, a camera picture has noise and texture: the share of such
// neighbour pairs in the frame's centre gives a weight from 0 (not natural) to 1 (natural), which
// the stage publishes and by which it pulls the frame's grey result towards mid grey.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

namespace vek::gfx {
class Image;
}

namespace lumora {

class NonNaturalDetector : public PlayTimeProcess {
public:
  explicit NonNaturalDetector(const PlayTimeParams& inParams);

  // 3- and 4-byte colour is kept, anything else asks for "RGB".
  int GetInputType(int inPixelType) override;
  // Kept while non-natural detection is on, whatever the size.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;

  // The naturalness of a 3- or 4-byte colour image; 1 for frames too small to rate.
  static double Rate(const vek::gfx::Image& inFrame);

private:
  PlayTimeParams mParams;
};

// Every pixel v of a grey image moves to mid grey by the factor: 128 + ((k (v - 128)) >> 8) with
// k = trunc(x 256) in 8 bits, 32768 + ((k (v - 32768)) >> 8) in 16 bits. Other images: unchanged.
void ScaleAroundMidGrey(vek::gfx::Image& ioImage, double inFactor);

}  // namespace lumora
