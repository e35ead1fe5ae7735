// A made head-and-shoulders video: a cut-out of an ellipse head, a neck and two shoulder ramps,
// filled with the astronaut photo's face and suit, over the coffee photo, moving a few pixels a
// frame. Each frame knows its cut-out mask and its face box.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/torso/models/Torso.h"

#include "vek/Rect.h"

namespace vek::gfx::testing {

struct HeadShouldersFrame {
  Image mFrame;   // packed RGB
  Image mCutOut;  // UInt8: 255 on the person, 0 elsewhere
  double mFaceX = 0.0;  // face box centre and size
  double mFaceY = 0.0;
  double mFaceWidth = 0.0;
  double mFaceHeight = 0.0;
  Rect mFaceBox;  // right and bottom exclusive
};

class HeadShouldersSequence {
public:
  // Loads the two photos; IsValid is false when either is missing.
  HeadShouldersSequence(int inWidth, int inHeight);
  bool IsValid() const { return mFace.IsValid() && mBackground.IsValid(); }
  // Frame inIndex of the sequence (the face moves right 3 and down 1 pixel a frame at 320 x 180).
  HeadShouldersFrame Frame(int inIndex) const;

private:
  int mWidth;
  int mHeight;
  Image mFace;
  Image mBackground;
};

// The frame's face as the torso model takes it.
TorsoFace TorsoFaceOf(const HeadShouldersFrame& inFrame);

// Intersection over union of two UInt8 masks of one size, pixels above 127 counting as set.
double MaskIoU(const Image& inA, const Image& inB);

}  // namespace vek::gfx::testing
