// A soft-binned colour histogram of the whole picture that learns, per bin, how much foreground and
// background weight its colours got from the pixels a matte is sure about, and replaces every
// uncertain matte value (1 to 254) by one derived from its colour's foreground share.
#pragma once

#include "unit_webcam_service/playtime/matte/background/RGBSubProcess.h"

namespace vek::gfx {

class MaskedGlobalHistogram : public RGBSubProcess {
public:
  // levels^3 bins; a count outside 1..64 takes the default 20. Another bin count clears what was
  // learned, the same one keeps it.
  virtual void SetLevels(int inLevels) = 0;
  // As Process, with a balance view (one byte per pixel, at least the picture's size) in place
  // of the blurred matte that weighs the two classes.
  virtual void ProcessWithBalance(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte,
                                  const ImageView<vekA>& inBalance) = 0;
  // As Process, learning only when inLearn is set; the refinement always runs.
  virtual void ProcessLearn(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte, bool inLearn) = 0;
};

inline constexpr int kDefaultHistogramLevels = 20;

// Variant 1 forgets old frames by 1 / (frames + 1) up to the tenth and by 0.1 after; any other
// variant halves them. The size is not used. Null when memory runs out.
MaskedGlobalHistogram* CreateMaskedGlobalHistogram(int inWidth, int inHeight, int inLevels, int inVariant);

}  // namespace vek::gfx
