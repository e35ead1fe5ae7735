// The stage that finds overlaid text, above all subtitles, in the current frame. Pixels in a
// horizontal stretch of strong colour changes are marked, bands of rows with enough of them are
// kept and boxed by column runs, and each box is refined with an automatic brightness threshold and
// a shape test. The mask (255 text pixels, 192 the rest of a text box, 64 the rest of a rejected
// box, 0 background; times 257 in 16 bits) becomes the frame's text image and grey result.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include <cstdint>

namespace lumora {

class TextDetector : public PlayTimeProcess {
public:
  explicit TextDetector(const PlayTimeParams& inParams);

  // 3- and 4-byte colour is kept, anything else asks for "RGB".
  int GetInputType(int inPixelType) override;
  // Kept for the size of its first frame while text detection stays on with the same result type.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;

private:
  int32_t mWidth = -1;
  int32_t mHeight = -1;
  // "Int32": the horizontal colour difference of each pixel.
  vek::gfx::Image mGradient;
  PlayTimeParams mParams;
};

// The threshold of a 256-bin histogram that best splits it in two (the first of equal best ones);
// 0 for an empty histogram.
int OtsuThreshold(const uint32_t* inHistogram);

}  // namespace lumora
