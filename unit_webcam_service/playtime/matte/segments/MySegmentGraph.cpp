#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"

#include "unit_webcam_service/playtime/core/Weighter.h"
#include "unit_webcam_service/playtime/core/BgDebugView.h"
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"

#include "vek/ProfileScope.h"
#include "vek/Variant.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>

namespace vek::gfx {

namespace {

// "all" makes K(K-1)/2 edges: beyond this many segments the graph would not fit in memory (nor its
// edge indices in 32 bits), so larger counts keep the adjacent pairs only.
constexpr int32_t kMaxFullNeighbourhoodSegments = 4096;

struct RangeName {
  const char* mName;
  int32_t mMode;
};

constexpr RangeName kRangeNames[] = {
    {"all", Neighbourhood_All},
    {"2dos", Neighbourhood_SecondOrder},
};

int32_t ParseRange(const std::string& inText) {
  for (const RangeName& entry : kRangeNames) {
    if (inText == entry.mName) return entry.mMode;
  }
  return Neighbourhood_Adjacent;
}

// The position of inB in a sorted neighbour array, or -1: the ends first, then a binary search.
int32_t FindNeighbour(const std::vector<SegmentNeighbour>& inArray, int32_t inB, size_t& outInsert) {
  outInsert = 0;
  if (inArray.empty()) return -1;
  if (inArray.front().mNeighbour >= inB) {
    return inArray.front().mNeighbour == inB ? 0 : -1;
  }
  if (inArray.back().mNeighbour <= inB) {
    outInsert = inArray.size();
    return inArray.back().mNeighbour == inB ? int32_t(inArray.size() - 1) : -1;
  }
  const auto found = std::lower_bound(inArray.begin(), inArray.end(), inB,
                                      [](const SegmentNeighbour& inEntry, int32_t inValue) { return inEntry.mNeighbour < inValue; });
  outInsert = size_t(found - inArray.begin());
  return found->mNeighbour == inB ? int32_t(outInsert) : -1;
}

}  // namespace

MySegmentGraph::MySegmentGraph(Segmentation* inSegmentation, bool inOwns)
    : mSegmentation(inSegmentation), mOwns(inOwns) {}

MySegmentGraph::~MySegmentGraph() {
  if (mOwns) delete mSegmentation;
}

void MySegmentGraph::SetParams(const Variant& inSettings) {
  mSegmentation->SetParams(inSettings);
  mDebugViewCode = ParseBgDebug(inSettings["bgDebug"].AsString(""));
  mNormalized = inSettings["segmentXYNormalized"].AsBool(false);
  mNeighbourhoodMode = ParseRange(inSettings["segWeightRange"].AsString(""));
  mHardFilter = inSettings["segHardFilter"].AsDouble(1.0);
  mPoints.clear();
  const Variant& points = inSettings["points"];
  if (points.GetType() == Variant::kArray) {
    for (int i = 0; i < points.GetCount(); ++i) {
      const Variant& point = points[i];
      mPoints.push_back(PointConstraint{point["x"].AsDouble(0.0), point["y"].AsDouble(0.0), point["val"].AsInt(0)});
    }
  }
}

void MySegmentGraph::Segment(const ImageView<vekBGR>& inImage, int inCount, bool inContinuous) {
  const ImageView<vekBGR> view = inImage;
  mSegmentation->Segment(view, inCount, inContinuous);
  ClearEdgeWeights();
  if (mNeighbourhoodMode == Neighbourhood_All && GetSegmentCount() <= kMaxFullNeighbourhoodSegments) {
    CalcFullNeighbourhood();
  } else {
    CalcNeighbourhood();
    if (mNeighbourhoodMode == Neighbourhood_SecondOrder) AddSecondOrderNeighbours();
  }
}

void MySegmentGraph::ClearEdgeWeights() {
  for (auto& weights : mWeights) weights.second.clear();
  mEdges.clear();
}

void MySegmentGraph::CalcNeighbourhood() {
  vek::ProfileScope scope("CalcNeighbourhood");
  const int32_t count = GetSegmentCount();
  mNeighbours.resize(size_t(count));
  for (std::vector<SegmentNeighbour>& neighbours : mNeighbours) neighbours.clear();
  LabelView labels;
  GetLabelView(labels);
  if (labels.GetPixels() == nullptr) return;
  const int32_t w = labels.GetWidth();
  const int32_t h = labels.GetHeight();
  for (int32_t y = 0; y < h; ++y) {
    const uint16_t* row = reinterpret_cast<const uint16_t*>(labels.GetRow(y));
    // The row above row 0 is row 0 itself.
    const uint16_t* above = reinterpret_cast<const uint16_t*>(labels.GetRow(y > 0 ? y - 1 : 0));
    if (row[0] != above[0]) ConnectSegments(row[0], above[0]);
    for (int32_t x = 1; x < w; ++x) {
      const uint16_t c = row[x];
      if (row[x - 1] != c) ConnectSegments(c, row[x - 1]);
      if (above[x] != c) ConnectSegments(c, above[x]);
    }
  }
}

void MySegmentGraph::ConnectSegments(int32_t inA, int32_t inB) {
  // Labels always lie below the count after a Segment; anything else is left out of the graph.
  if (inA >= int32_t(mNeighbours.size()) || inB >= int32_t(mNeighbours.size())) return;
  int32_t edge = -1;
  if (AddNeighbour(inA, inB, edge)) AddNeighbour(inB, inA, edge);
}

bool MySegmentGraph::AddNeighbour(int32_t inA, int32_t inB, int32_t& ioEdge) {
  std::vector<SegmentNeighbour>& neighbours = mNeighbours[size_t(inA)];
  size_t insert = 0;
  const int32_t found = FindNeighbour(neighbours, inB, insert);
  if (found >= 0) {
    ioEdge = neighbours[size_t(found)].mEdge;
    return false;
  }
  if (ioEdge == -1) {
    ioEdge = int32_t(mEdges.size());
    mEdges.push_back(SegmentEdge{inA, inB});
  }
  neighbours.insert(neighbours.begin() + int64_t(insert), SegmentNeighbour{inB, ioEdge});
  return true;
}

int32_t MySegmentGraph::FindEdge(int32_t inA, int32_t inB) const {
  if (inA < 0 || inA >= int32_t(mNeighbours.size())) return -1;
  const std::vector<SegmentNeighbour>& neighbours = mNeighbours[size_t(inA)];
  size_t insert = 0;
  const int32_t found = FindNeighbour(neighbours, inB, insert);
  return found >= 0 ? neighbours[size_t(found)].mEdge : -1;
}

void MySegmentGraph::CalcFullNeighbourhood() {
  vek::ProfileScope scope("CalcNeighbourhood");
  const int32_t count = GetSegmentCount();
  mNeighbours.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    mNeighbours[size_t(i)].clear();
    mNeighbours[size_t(i)].reserve(size_t(count > 0 ? count - 1 : 0));
  }
  mEdges.reserve(size_t(int64_t(count) * (count - 1) / 2));
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t j = i + 1; j < count; ++j) {
      const int32_t edge = int32_t(mEdges.size());
      mEdges.push_back(SegmentEdge{i, j});
      mNeighbours[size_t(i)].push_back(SegmentNeighbour{j, edge});
      mNeighbours[size_t(j)].push_back(SegmentNeighbour{i, edge});
    }
  }
}

void MySegmentGraph::AddSecondOrderNeighbours() {
  vek::ProfileScope scope("DOS");
  std::vector<std::vector<int32_t>> firstOrder(mNeighbours.size());
  for (size_t i = 0; i < mNeighbours.size(); ++i) {
    for (const SegmentNeighbour& entry : mNeighbours[i]) firstOrder[i].push_back(entry.mNeighbour);
  }
  for (size_t i = 0; i < firstOrder.size(); ++i) {
    for (const int32_t j : firstOrder[i]) {
      for (const int32_t k : firstOrder[size_t(j)]) {
        if (k == int32_t(i)) continue;
        // Only i's array grows: the pair gets a second edge when k reaches i in turn.
        int32_t edge = -1;
        AddNeighbour(int32_t(i), k, edge);
      }
    }
  }
}

void MySegmentGraph::SetEdgeWeighter(const char* inName, Weighter* inWeighter) {
  mWeighters[std::string(inName ? inName : "")] = inWeighter;
}

float* MySegmentGraph::GetEdgeWeights(const char* inName, bool inCompute) {
  const std::string_view name(inName ? inName : "");
  auto found = mWeights.find(name);
  if (found == mWeights.end()) found = mWeights.emplace(std::string(name), std::vector<float>()).first;
  std::vector<float>& weights = found->second;
  if (inCompute && weights.size() != mEdges.size()) {
    weights.assign(mEdges.size(), 0.0f);
    const auto weighter = mWeighters.find(name);
    SegmentRecord** records = GetSegments();
    const int32_t count = GetSegmentCount();
    if (weighter != mWeighters.end() && weighter->second != nullptr && records != nullptr) {
      for (size_t i = 0; i < mEdges.size(); ++i) {
        const SegmentEdge& edge = mEdges[i];
        if (edge.mA >= count || edge.mB >= count) continue;
        weights[i] = weighter->second->Weight(*records[edge.mA], *records[edge.mB]);
      }
    }
  }
  return weights.empty() ? nullptr : weights.data();
}

float* MySegmentGraph::CopyEdgeWeights(const char* inFrom, const char* inTo) {
  const float* source = GetEdgeWeights(inFrom, true);
  const std::string_view name(inTo ? inTo : "");
  auto found = mWeights.find(name);
  if (found == mWeights.end()) found = mWeights.emplace(std::string(name), std::vector<float>()).first;
  std::vector<float>& weights = found->second;
  // The source array is the edge count long whenever it exists.
  if (source == nullptr) {
    weights.assign(mEdges.size(), 0.0f);
  } else if (source != weights.data()) {
    weights.assign(source, source + mEdges.size());
  }
  return weights.empty() ? nullptr : weights.data();
}

uint8_t MySegmentGraph::EdgeStrength(float inWeight) {
  // As the debug picture shades boundaries: strong for unlike segments, 0 for alike ones.
  const float t = std::trunc(255.0f - 255.0f * inWeight);
  if (!(t > 0.0f)) return 0;
  return t >= 255.0f ? 255 : uint8_t(t);
}

void MySegmentGraph::DrawEdgeImage(const ImageView<vekA>& ioView, const char* inName) {
  const float* weights = GetEdgeWeights(inName, true);
  LabelView labels;
  GetLabelView(labels);
  if (labels.GetPixels() == nullptr || ioView.GetPixels() == nullptr || ioView.GetWidth() != labels.GetWidth() ||
      ioView.GetHeight() != labels.GetHeight()) {
    return;
  }
  const int32_t w = labels.GetWidth();
  const int32_t h = labels.GetHeight();
  for (int32_t y = 0; y < h; ++y) {
    const uint16_t* row = reinterpret_cast<const uint16_t*>(labels.GetRow(y));
    const uint16_t* above = reinterpret_cast<const uint16_t*>(labels.GetRow(y > 0 ? y - 1 : 0));
    uint8_t* out = ioView.GetRow(y);
    out[0] = 1;
    for (int32_t x = 1; x < w; ++x) {
      const uint16_t c = row[x];
      uint8_t strength = 0;
      if (row[x - 1] != c) {
        const int32_t edge = FindEdge(c, row[x - 1]);
        if (edge >= 0 && weights) strength = EdgeStrength(weights[edge]);
      }
      if (above[x] != c) {
        const int32_t edge = FindEdge(c, above[x]);
        if (edge >= 0 && weights) strength = std::max(strength, EdgeStrength(weights[edge]));
      }
      out[x] = strength;
    }
  }
}

void MySegmentGraph::DrawDebug(Image& ioImage) {
  LabelView labels;
  GetLabelView(labels);
  const auto fits = [&]() {
    return ioImage.IsValid() && ioImage.GetBytesPerPixel() == 3 && labels.GetPixels() != nullptr &&
           int32_t(ioImage.GetWidth()) == labels.GetWidth() && int32_t(ioImage.GetHeight()) == labels.GetHeight();
  };
  // "torso logic" draws over the picture already there.
  if (mDebugViewCode != BgDebug_TorsoLogic || !fits()) mSegmentation->DrawDebug(ioImage);
  if (!fits()) return;
  const ImageView<vekBGR> view = ImageView<vekBGR>::Writable(ioImage);
  const int32_t w = labels.GetWidth();
  const int32_t h = labels.GetHeight();

  if (mDebugViewCode == BgDebug_SegWeights || mDebugViewCode == BgDebug_TorsoLogic) {
    const float* weights = GetEdgeWeights("edgemodified", false);
    if (weights == nullptr) weights = GetEdgeWeights("filter", true);
    if (weights != nullptr) {
      const bool lighten = mDebugViewCode == BgDebug_SegWeights;
      for (int32_t y = 0; y < h; ++y) {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(labels.GetRow(y));
        const uint16_t* above = reinterpret_cast<const uint16_t*>(labels.GetRow(y > 0 ? y - 1 : 0));
        uint8_t* pixel = view.GetRow(y);
        for (int32_t x = 0; x < w; ++x, pixel += 3) {
          if (lighten) {
            for (int k = 0; k < 3; ++k) pixel[k] = uint8_t(pixel[k] / 2 + 128);
          }
          const uint16_t c = row[x];
          int32_t edge = -1;
          if (x >= 1 && row[x - 1] != c) {
            edge = FindEdge(c, row[x - 1]);
          } else if (above[x] != c) {
            edge = FindEdge(c, above[x]);
          }
          if (edge < 0) continue;
          const float t = std::trunc(255.0f - 255.0f * weights[edge]);
          if (!(t >= 2.0f)) continue;
          if (t >= 255.0f) {
            pixel[0] = 0;
            pixel[1] = 50;
            pixel[2] = 0;
          } else {
            const int shade = int(t);
            for (int k = 0; k < 3; ++k) pixel[k] = uint8_t(pixel[k] - (shade * pixel[k] >> 8));
          }
        }
      }
    }
  }

  SegmentRecord** records = GetSegments();
  const int32_t count = GetSegmentCount();
  for (int32_t s = 0; records && s < count; ++s) {
    const SegmentRecord& record = *records[s];
    if (record.mX < 0 || record.mX >= w || record.mY < 0 || record.mY >= h) continue;
    uint8_t* pixel = view.GetRow(record.mY) + 3 * record.mX;
    pixel[0] = 255;
    pixel[1] = 0;
    pixel[2] = 0;
  }
}

SegmentGraph* CreateSegmentGraph(Segmentation* inSegmentation, bool inOwns) {
  if (inSegmentation == nullptr) return nullptr;
  SegmentGraph* graph = new (std::nothrow) MySegmentGraph(inSegmentation, inOwns);
  if (graph == nullptr && inOwns) delete inSegmentation;
  return graph;
}

SegmentGraph* CreateSLICSegmentGraph(int inWidth, int inHeight, Weighter* inFilter, Weighter* inCut) {
  SegmentGraph* graph = CreateSegmentGraph(CreateSLICSegmentation(inWidth, inHeight), true);
  if (graph == nullptr) return nullptr;
  graph->SetEdgeWeighter("filter", inFilter);
  graph->SetEdgeWeighter("segmentCut", inCut);
  return graph;
}

}  // namespace vek::gfx
