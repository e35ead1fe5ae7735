// The torso edge detector: adjusts the torso template to strong edges between segments.
#pragma once

#include "unit_webcam_service/playtime/torso/Torso.h"

#include "vek/Variant.h"

#include <vector>

namespace vek::gfx {

class EdgeDetector {
public:
  virtual ~EdgeDetector() = default;
  virtual void SetParams(const Variant& inParams) = 0;
  // Adjusts the template (grey, the frame's size) from the frame and the segment graph.
  virtual void Apply(const ImageView<vekBGR>& inFrame, SegmentGraph* inGraph, Image& ioTemplate) = 0;
  virtual void GetLines(std::vector<TorsoLine>& ioLines) = 0;
};

// Null when none can be made.
EdgeDetector* CreateEdgeDetector();

}  // namespace vek::gfx
