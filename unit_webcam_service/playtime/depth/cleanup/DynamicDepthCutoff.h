// Follows the depth at which the person stands in front of a depth camera and returns the depth at
// and above which a pixel counts as foreground: just in front of the nearest well-populated depth
// of what lies clearly behind the face. Depth is one byte per pixel, larger is nearer, 0 is no
// measurement.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Rect.h"

#include <cstdint>
#include <memory>

namespace vek::gfx {

class DynamicDepthCutoff {
public:
  virtual ~DynamicDepthCutoff() = default;
  // inFace: columns x0..x1-1 and rows y0..y1-1, clipped to the depth image; empty when no face is
  // known. When inDrawChart is set, outChart receives a 256x100 RGB chart of the background
  // histogram with the face mean (green) and the cut-off (red). Always true.
  virtual bool Update(const Rect& inFace, const Image& inDepth, bool inDrawChart, Image& outChart,
                      uint8_t& outCutoff) = 0;
  // The next Update takes the face mean and the histogram afresh; the last cut-off is still
  // reported until then. Always true.
  virtual bool Reset() = 0;
};

// Null when memory runs out.
std::unique_ptr<DynamicDepthCutoff> CreateDynamicDepthCutoff();

}  // namespace vek::gfx
