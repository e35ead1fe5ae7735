// The segment graph over a wrapped segmentation: edges between neighbouring segments (adjacent ones,
// every pair, or adjacent ones plus neighbours of neighbours, as "segWeightRange" says) and named
// per-edge weights computed at most once a frame by the registered weighters.
#pragma once

#include "unit_webcam_service/playtime/core/SegmentGraph.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vek::gfx {

// "segWeightRange": which pairs of segments are edges.
enum NeighbourhoodMode : int32_t {
  Neighbourhood_Adjacent = 0,
  Neighbourhood_All = 1,
  Neighbourhood_SecondOrder = 2,
};

// A message between two segments: two slots that passes read and write in turn, and its weight.
struct SegmentMessage {
  float mSlot[2];
  float mWeight;
};

class MySegmentGraph : public SegmentGraph {
public:
  MySegmentGraph(Segmentation* inSegmentation, bool inOwns);
  ~MySegmentGraph() override;
  MySegmentGraph(const MySegmentGraph&) = delete;
  MySegmentGraph& operator=(const MySegmentGraph&) = delete;

  void Segment(const ImageView<vekBGR>& inImage, int inCount, bool inContinuous) override;
  void SetParams(const Variant& inSettings) override;
  int GetSegmentCount() override { return mSegmentation->GetSegmentCount(); }
  LabelView& GetLabelView(LabelView& outView) override { return mSegmentation->GetLabelView(outView); }
  Image& GetLabelImage(Image& outImage) override { return mSegmentation->GetLabelImage(outImage); }
  SegmentRecord** GetSegments() override { return mSegmentation->GetSegments(); }
  void DrawDebug(Image& ioImage) override;

  const SegmentNeighbours& GetNeighbours() override { return mNeighbours; }
  int GetEdgeCount() override { return int(mEdges.size()); }
  const SegmentEdge* GetEdges() override { return mEdges.empty() ? nullptr : mEdges.data(); }
  void SetEdgeWeighter(const char* inName, Weighter* inWeighter) override;
  float* GetEdgeWeights(const char* inName, bool inCompute) override;
  float* CopyEdgeWeights(const char* inFrom, const char* inTo) override;
  void DrawEdgeImage(const ImageView<vekA>& ioView, const char* inName) override;
  bool FilterBySegments(Image& ioImage, const char* inName, int inMode, int inPasses) override;
  bool GraphCut(Image& ioImage, const char* inName, const SegmentSeed* inSeeds, int inSeedCount) override;
  bool FilterNeighbourhood(Image& ioImage, const char* inName, int inPasses, bool inBelief, const SegmentSeed* inSeeds,
                           int inSeedCount) override;
  Segmentation* GetSegmentation() override { return mSegmentation; }

  // The mean of the image over each segment (0 for a segment without pixels); false when the image
  // is not an 8-bit picture of the label image's size.
  bool SegmentMeans(const Image& inImage, std::vector<float>& outValues);
  // Every pixel takes its segment's value, truncated and clamped to 0..255.
  bool PaintSegmentValues(Image& ioImage, const std::vector<float>& inValues);
  // Every pixel takes its segment's byte; pixels of no segment keep theirs.
  bool PaintSegmentBytes(Image& ioImage, const std::vector<uint8_t>& inBytes);

  // The edge between two segments as a listed by a, or -1.
  int32_t FindEdge(int32_t inA, int32_t inB) const;
  int32_t GetNeighbourhoodMode() const { return mNeighbourhoodMode; }
  double GetHardFilter() const { return mHardFilter; }
  bool IsNormalized() const { return mNormalized; }
  const std::vector<PointConstraint>& GetPoints() const { return mPoints; }

private:
  void ClearEdgeWeights();
  void CalcNeighbourhood();
  void CalcFullNeighbourhood();
  void AddSecondOrderNeighbours();
  void ConnectSegments(int32_t inA, int32_t inB);
  // Adds b to a's neighbours with ioEdge (a new edge when -1); false when b is there already, ioEdge
  // then naming its edge.
  bool AddNeighbour(int32_t inA, int32_t inB, int32_t& ioEdge);
  // The label view when ioImage is an 8-bit picture of its size.
  bool FitsLabels(const Image& inImage, LabelView& outLabels);
  void Relax(const float* inWeights, int inPasses, const std::vector<uint8_t>& inFixed, std::vector<float>& ioValues);
  void PassMessages(const float* inWeights, int inPasses, const std::vector<uint8_t>& inFixed,
                    std::vector<float>& ioValues);
  // The byte a boundary of the edge shows in the edge image.
  static uint8_t EdgeStrength(float inWeight);

  Segmentation* mSegmentation;
  bool mOwns;
  std::vector<SegmentEdge> mEdges;
  SegmentNeighbours mNeighbours;
  int32_t mDebugViewCode = 0;
  std::map<std::string, std::vector<float>, std::less<>> mWeights;
  std::map<std::string, Weighter*, std::less<>> mWeighters;
  bool mNormalized = false;
  double mHardFilter = 1.0;
  int32_t mNeighbourhoodMode = Neighbourhood_Adjacent;
  std::vector<PointConstraint> mPoints;
  // The filters' scratch, kept from frame to frame so that it keeps its capacity.
  std::vector<uint64_t> mMeanSums;
  std::vector<float> mFilterValues;
  std::vector<float> mRelaxNext;
  std::vector<uint8_t> mFixed;
  std::vector<uint8_t> mPaintBytes;
  std::vector<size_t> mInFirst;
  std::vector<size_t> mOutFirst;
  std::vector<size_t> mOutgoing;
  std::vector<size_t> mFill;
  std::vector<SegmentMessage> mMessages;
};

// A new graph over a non-null segmentation, deleting it when inOwns; null when it cannot be made (an
// owned segmentation is then deleted).
SegmentGraph* CreateSegmentGraph(Segmentation* inSegmentation, bool inOwns);
// A graph over its own SLIC segmentation of that size, with the weighters of "filter" and
// "segmentCut" registered (they stay the caller's); null when it cannot be made. The context's maker.
SegmentGraph* CreateSLICSegmentGraph(int inWidth, int inHeight, Weighter* inFilter, Weighter* inCut);

}  // namespace vek::gfx
