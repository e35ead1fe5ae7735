// The torso edge detector: long straight boundaries between unlike superpixels keep the torso prior
// from spreading across them, either by lowering the prior or by weakening the graph's edges.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/torso/models/Torso.h"

#include "vek/Variant.h"

#include <vector>

namespace vek::gfx {

class SegmentGraph;

class IEdgeDetector {
public:
  virtual ~IEdgeDetector() = default;
  // The frame gives the size; the graph gives labels, colours and edges; the prior (8-bit, the
  // frame's size) is lowered in place in "clear" mode.
  virtual void Apply(const ImageView<vekBGR>& inFrame, SegmentGraph* inGraph, Image& ioPrior) = 0;
  // Reads "torsoEdgeDetect".
  virtual void SetParams(const Variant& inParams) = 0;
  // Appends one line per traced line, coloured by its class.
  virtual void GetLines(std::vector<TorsoLine>& ioLines) = 0;
  virtual void DrawSegments(const ImageView<vekBGR>& ioView) = 0;
};

// Null when memory cannot be had.
IEdgeDetector* CreateEdgeDetector();

}  // namespace vek::gfx
