// The superpixel graph the context builds on demand: a SLIC segmentation of the processing size
// and the graph of its segments, weighted by the context's edge weighters.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

namespace vek {
class Variant;
}

namespace vek::gfx {

class Image;
class Weighter;

class SLICSegmentation {
public:
  virtual ~SLICSegmentation() = default;
};

class SegmentGraph {
public:
  virtual ~SegmentGraph() = default;
  // Segments the RGB image into about inCount segments and rebuilds the graph.
  virtual void Update(const ImageView<vekBGR>& inImage, int inCount, bool inVideo) = 0;
  // Reads the graph's settings from the "Custom" map.
  virtual void Configure(const Variant& inCustom) = 0;
  // Draws the debug view selected by the graph's "bgDebug" code.
  virtual void DrawDebug(Image& ioImage) = 0;
  // The weighter stays owned by the caller.
  virtual void SetWeighter(const char* inName, Weighter* inWeighter) = 0;
};

// A new segmentation of the size, or null.
SLICSegmentation* CreateSLICSegmentation(int inWidth, int inHeight);
// A new graph owning the segmentation, or null (the segmentation is then deleted).
SegmentGraph* CreateSegmentGraph(SLICSegmentation* inSegmentation, bool inFlag);

}  // namespace vek::gfx
