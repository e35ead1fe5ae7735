// Gives one depth to each small region of similar colour: compact colour segments seeded on a
// raster and refined from frame to frame, their mean depths, optionally smoothed among similar
// segments, painted back hard (one value per segment) or soft (a distance-weighted blend).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace vek::gfx {

class SegmentBlobber {
public:
  virtual ~SegmentBlobber() = default;
  // Rebuilds the segments for a 3-byte frame: seeded anew when inChange >= 0.5 or there are none
  // yet, else updated from the current ones.
  virtual bool GetSegments(const Image& inFrame, float inChange) = 0;
  // Each segment's depth becomes the mean of its pixels in the "UInt8" depth image.
  virtual bool UpdateSegmentDepths(const Image& inDepth) = 0;
  // Smooths the segment depths among segments close in position and colour.
  virtual bool UltraSmoothDepths() = 0;
  // Paints each pixel's segment depth into the caller's one-byte image of the frame's size.
  virtual bool GetHardDepthImage(const Image& inFrame, Image& ioOut) = 0;
  // Paints a blend of nearby segment depths weighted by the frame's colours.
  virtual bool GetSoftDepthImage(const Image& inFrame, Image& ioOut) = 0;
};

// A new blobber owned by the caller, or null when memory runs out.
SegmentBlobber* CreateSegmentBlobber();

}  // namespace vek::gfx
