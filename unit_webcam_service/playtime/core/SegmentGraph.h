// The graph of a superpixel segmentation: one node per segment, one edge per pair of neighbouring
// segments, and named per-edge weights computed on demand by registered weighters. The graph is a
// segmentation itself: it wraps one and forwards the segmentation's operations to it.
#pragma once

#include "unit_webcam_service/playtime/core/Segmentation.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

class Weighter;

struct SegmentEdge {
  int32_t mA;
  int32_t mB;
};

// One neighbour of a segment and the edge joining them.
struct SegmentNeighbour {
  int32_t mNeighbour;
  int32_t mEdge;
};

using SegmentNeighbours = std::vector<std::vector<SegmentNeighbour>>;

// A pixel whose segment keeps a given side in the cut and the neighbourhood filters.
struct SegmentSeed {
  int32_t mX;
  int32_t mY;
  int32_t mValue;  // not read by the graph
  bool mForeground;
};

// A point of the "points" setting: fractions of the width and height, and 1 or more for foreground.
struct PointConstraint {
  double mX;
  double mY;
  int32_t mVal;
};

class SegmentGraph : public Segmentation {
public:
  // One array per segment, sorted by neighbour.
  virtual const SegmentNeighbours& GetNeighbours() = 0;
  virtual int GetEdgeCount() = 0;
  // The first edge, or null without edges.
  virtual const SegmentEdge* GetEdges() = 0;
  // Registers (or replaces) the weighter of a name; it stays the caller's and must outlive the graph.
  virtual void SetEdgeWeighter(const char* inName, Weighter* inWeighter) = 0;
  // The named weights, one per edge, or null when the array is empty. With inCompute an array of
  // another length is refilled from the name's weighter (zeros without one).
  virtual float* GetEdgeWeights(const char* inName, bool inCompute) = 0;
  // The weights of inFrom (computed when needed) copied under inTo; the copy, or null without edges.
  virtual float* CopyEdgeWeights(const char* inFrom, const char* inTo) = 0;
  // An 8-bit image of the label image's size: every segment boundary as the strength of its edge.
  virtual void DrawEdgeImage(const ImageView<vekA>& ioView, const char* inName) = 0;
  // The filters refine an 8-bit foreground prior of the label image's size (0 background, 255
  // foreground, 128 unknown) per segment and paint the result back, one value per segment.
  // Mode 0 averages per segment, 1 relaxes along the named weights, 2 passes messages, 3 and
  // above cut. False when the image was left unchanged for want of input or memory.
  virtual bool FilterBySegments(Image& ioImage, const char* inName, int inMode, int inPasses) = 0;
  // Splits the segments into foreground and background by a minimum cut over the named weights:
  // 0 or 64 on the background side, 192 or 255 on the foreground side.
  virtual bool GraphCut(Image& ioImage, const char* inName, const SegmentSeed* inSeeds, int inSeedCount) = 0;
  virtual bool FilterNeighbourhood(Image& ioImage, const char* inName, int inPasses, bool inBelief,
                                   const SegmentSeed* inSeeds, int inSeedCount) = 0;
  virtual Segmentation* GetSegmentation() = 0;
};

// The context's graph is made by the matte family, which builds on this library: the engine installs
// the family's maker before it runs a frame. The maker gives a graph over its own segmentation of
// that size with the weighters of "filter" and "segmentCut" registered (they stay the caller's).
using SegmentGraphFactory = SegmentGraph* (*)(int inWidth, int inHeight, Weighter* inFilter, Weighter* inCut);
void SetSegmentGraphFactory(SegmentGraphFactory inFactory);
// A graph from the installed maker; null without one or when it cannot be made.
SegmentGraph* MakeSegmentGraph(int inWidth, int inHeight, Weighter* inFilter, Weighter* inCut);

}  // namespace vek::gfx
