// The segment graph's filters of a foreground prior: per-segment means, relaxation and message
// passing along the edge weights, and the minimum cut between foreground and background.
#include "unit_webcam_service/playtime/matte/segments/MaxFlowGraph.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"

#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace vek::gfx {

namespace {

// Seeds and point constraints push a segment's value this far to its side.
constexpr float kSeedValue = 1e20f;
constexpr float kSeededLimit = 1e19f;
// The terminal weights are scaled as for a 320 x 240 picture and the normalized edge capacities
// as for 1000 segments of it.
constexpr double kReferencePixels = 76800.0;
constexpr double kReferenceSegmentArea = 125000.0;
constexpr double kTerminalScale = 0.0078125;

void IgnoreError(const char*) {}

uint8_t ClampedByte(float inValue) {
  if (!(inValue > 0.0f)) return 0;
  if (inValue >= 255.0f) return 255;
  return uint8_t(inValue);
}

float Clamp255(double inValue) { return float(std::clamp(inValue, 0.0, 255.0)); }

// Thresholded belief share of g against h.
float Share(float inG, float inH) {
  if (inG == 0.0f && inH == 0.0f) return 0.5f;
  return inG / (inG + inH);
}

void AddTerm(const SegmentMessage& inRecord, int inSlot, float& ioG, float& ioH) {
  const float o = inRecord.mSlot[inSlot];
  const float c = std::fabs(o - 0.5f) * 2.0f;
  ioG += inRecord.mWeight * o * c;
  ioH += inRecord.mWeight * (1.0f - o) * c;
}

}  // namespace

bool MySegmentGraph::FitsLabels(const Image& inImage, LabelView& outLabels) {
  GetLabelView(outLabels);
  return outLabels.GetPixels() != nullptr && inImage.IsValid() && inImage.GetBytesPerPixel() == 1 &&
         int32_t(inImage.GetWidth()) == outLabels.GetWidth() && int32_t(inImage.GetHeight()) == outLabels.GetHeight();
}

bool MySegmentGraph::SegmentMeans(const Image& inImage, std::vector<float>& outValues) {
  LabelView labels;
  SegmentRecord** records = GetSegments();
  const int32_t count = GetSegmentCount();
  if (!FitsLabels(inImage, labels) || records == nullptr || count <= 0) return false;
  // Exact integer sums: a large segment's float sum would lose the low bits.
  std::vector<uint64_t>& sums = mMeanSums;
  sums.assign(static_cast<size_t>(count), 0);
  const int32_t w = labels.GetWidth();
  for (int32_t y = 0; y < labels.GetHeight(); ++y) {
    const uint16_t* label = reinterpret_cast<const uint16_t*>(labels.GetRow(y));
    const uint8_t* pixel = inImage.GetRow(y);
    for (int32_t x = 0; x < w; ++x) {
      if (label[x] < count) sums[label[x]] += pixel[x];
    }
  }
  outValues.assign(size_t(count), 0.0f);
  for (int32_t s = 0; s < count; ++s) {
    const int32_t pixels = records[s]->mPixelCount;
    outValues[size_t(s)] = pixels != 0 ? float(sums[size_t(s)]) / float(pixels) : float(sums[size_t(s)]);
  }
  return true;
}

bool MySegmentGraph::PaintSegmentValues(Image& ioImage, const std::vector<float>& inValues) {
  std::vector<uint8_t>& bytes = mPaintBytes;
  bytes.resize(inValues.size());
  for (size_t s = 0; s < inValues.size(); ++s) bytes[s] = ClampedByte(inValues[s]);
  return PaintSegmentBytes(ioImage, bytes);
}

bool MySegmentGraph::PaintSegmentBytes(Image& ioImage, const std::vector<uint8_t>& inBytes) {
  LabelView labels;
  if (!FitsLabels(ioImage, labels)) return false;
  const ImageView<vekA> view = ImageView<vekA>::Writable(ioImage);
  const int32_t w = labels.GetWidth();
  const size_t count = inBytes.size();
  for (int32_t y = 0; y < labels.GetHeight(); ++y) {
    const uint16_t* label = reinterpret_cast<const uint16_t*>(labels.GetRow(y));
    uint8_t* pixel = view.GetRow(y);
    for (int32_t x = 0; x < w; ++x) {
      if (label[x] < count) pixel[x] = inBytes[label[x]];
    }
  }
  return true;
}

bool MySegmentGraph::FilterBySegments(Image& ioImage, const char* inName, int inMode, int inPasses) {
  switch (inMode) {
    case 0:
      return SegmentMeans(ioImage, mFilterValues) && PaintSegmentValues(ioImage, mFilterValues);
    case 1:
      return FilterNeighbourhood(ioImage, inName, inPasses, false, nullptr, 0);
    case 2:
      return FilterNeighbourhood(ioImage, inName, inPasses, true, nullptr, 0);
    default:
      return inMode >= 3 && GraphCut(ioImage, inName, nullptr, 0);
  }
}

bool MySegmentGraph::GraphCut(Image& ioImage, const char* inName, const SegmentSeed* inSeeds, int inSeedCount) {
  LabelView labels;
  if (!FitsLabels(ioImage, labels)) return false;
  const float* weights = GetEdgeWeights(inName, true);
  if (weights == nullptr) return false;
  std::vector<float> values;
  if (!SegmentMeans(ioImage, values)) return false;
  const int32_t count = GetSegmentCount();
  if (count < 2) return false;
  SegmentRecord** records = GetSegments();
  const int32_t w = labels.GetWidth();
  const int32_t h = labels.GetHeight();
  const auto labelAt = [&](int32_t inX, int32_t inY) {
    return int32_t(reinterpret_cast<const uint16_t*>(labels.GetRow(inY))[inX]);
  };

  for (int k = 0; inSeeds != nullptr && k < inSeedCount; ++k) {
    const SegmentSeed& seed = inSeeds[k];
    if (seed.mX < 0 || seed.mX >= w || seed.mY < 0 || seed.mY >= h) continue;
    const int32_t s = labelAt(seed.mX, seed.mY);
    // Only the first seed of a segment counts.
    if (s < count && std::fabs(values[size_t(s)]) < kSeededLimit) {
      values[size_t(s)] += seed.mForeground ? kSeedValue : -kSeedValue;
    }
  }
  for (const PointConstraint& point : mPoints) {
    const double px = std::trunc(double(w) * point.mX);
    const double py = std::trunc(double(h) * point.mY);
    if (!(px >= 0.0 && px < double(w) && py >= 0.0 && py < double(h))) continue;
    const int32_t s = labelAt(int32_t(px), int32_t(py));
    if (s < count) values[size_t(s)] += point.mVal >= 1 ? kSeedValue : -kSeedValue;
  }

  const double d = kReferencePixels / (double(w) * double(h));
  const double e = kReferenceSegmentArea / double(count);
  const int64_t edgeHint = std::min<int64_t>(2 * int64_t(GetEdgeCount()), INT32_MAX / 2);
  MaxFlowGraph* graph = new (std::nothrow) MaxFlowGraph(count, int(edgeHint), IgnoreError);
  if (graph == nullptr) return false;
  const std::unique_ptr<MaxFlowGraph> owner(graph);
  if (!graph->IsValid() || graph->AddNodes(count) < 0) return false;

  for (int32_t i = 0; i < count; ++i) {
    const double t = (double(values[size_t(i)]) - 128.0) * kTerminalScale * (double(records[i]->mPixelCount) * d);
    if (t > 0.0) {
      graph->AddTerminalWeights(i, float(t), 0.0f);
    } else if (t < 0.0) {
      graph->AddTerminalWeights(i, 0.0f, float(-t));
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    for (const SegmentNeighbour& entry : mNeighbours[size_t(i)]) {
      const int32_t j = entry.mNeighbour;
      // Each unordered pair once, from the higher index.
      if (j >= i) continue;
      const float weight = weights[entry.mEdge];
      float cap;
      float rev;
      if (mNormalized) {
        cap = rev = float((double(weight) + 0.01) * e);
      } else {
        cap = weight * float(records[i]->mPixelCount);
        rev = weight * float(records[j]->mPixelCount);
      }
      if (!graph->AddEdgePair(i, j, cap, rev)) return false;
    }
  }
  float flow = 0.0f;
  if (!graph->MaxFlow(false, nullptr, flow)) return false;

  std::vector<uint8_t> result(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const float value = values[size_t(i)];
    if (graph->GetSegment(i, MaxFlowGraph::Side_Source) == MaxFlowGraph::Side_Sink) {
      result[size_t(i)] = value <= 0.0f ? 0 : 64;
    } else {
      result[size_t(i)] = value >= 255.0f ? 255 : 192;
    }
  }
  return PaintSegmentBytes(ioImage, result);
}

bool MySegmentGraph::FilterNeighbourhood(Image& ioImage, const char* inName, int inPasses, bool inBelief,
                                         const SegmentSeed* inSeeds, int inSeedCount) {
  vek::ProfileScope scope("Filter neighbourhood");
  LabelView labels;
  if (!FitsLabels(ioImage, labels)) return false;
  const float* weights = GetEdgeWeights(inName, true);
  if (weights == nullptr) {
    // Nothing to reason with: every pixel is unknown.
    const ImageView<vekA> view = ImageView<vekA>::Writable(ioImage);
    for (int32_t y = 0; y < view.GetHeight(); ++y) std::fill_n(view.GetRow(y), view.GetWidth(), uint8_t(128));
    return true;
  }
  std::vector<float>& values = mFilterValues;
  if (!SegmentMeans(ioImage, values)) return false;
  const int32_t count = int32_t(values.size());
  std::vector<uint8_t>& fixed = mFixed;
  fixed.assign(static_cast<size_t>(count), 0);
  for (int k = 0; inSeeds != nullptr && k < inSeedCount; ++k) {
    const SegmentSeed& seed = inSeeds[k];
    if (seed.mX < 0 || seed.mX >= labels.GetWidth() || seed.mY < 0 || seed.mY >= labels.GetHeight()) continue;
    const int32_t s = reinterpret_cast<const uint16_t*>(labels.GetRow(seed.mY))[seed.mX];
    if (s >= count || fixed[size_t(s)]) continue;
    fixed[size_t(s)] = 1;
    values[size_t(s)] = seed.mForeground ? 255.0f : 0.0f;
  }
  if (mNeighbours.size() < size_t(count)) return false;
  if (inBelief) {
    PassMessages(weights, inPasses, fixed, values);
  } else {
    Relax(weights, inPasses, fixed, values);
  }
  return PaintSegmentValues(ioImage, values);
}

void MySegmentGraph::Relax(const float* inWeights, int inPasses, const std::vector<uint8_t>& inFixed,
                           std::vector<float>& ioValues) {
  const size_t count = ioValues.size();
  std::vector<float>& next = mRelaxNext;
  next.assign(count, 0.0f);
  for (int i = 0; i < inPasses; ++i) {
    const bool last = i == inPasses - 1;
    for (size_t j = 0; j < count; ++j) {
      float f = ioValues[j];
      const std::vector<SegmentNeighbour>& neighbours = mNeighbours[j];
      // Settled segments, seeds and loners keep their value.
      if ((i > 0 && !(f > 0.0f && f < 255.0f)) || inFixed[j] || neighbours.empty()) {
        next[j] = f;
        continue;
      }
      float s = 0.0f;
      float t = 0.0f;
      for (const SegmentNeighbour& entry : neighbours) {
        const float weight = inWeights[entry.mEdge];
        if (weight == 0.0f) continue;
        s += weight * ioValues[size_t(entry.mNeighbour)];
        t += weight;
      }
      if (t != 0.0f) f = f + (s / t - f) * 0.5f;
      if (mHardFilter > 1.0 && last) {
        f = Clamp255((double(f) - 128.0) * mHardFilter + 128.0);
      } else if (f < 128.0f) {
        // Drift away from the undecided middle, faster in later passes.
        f = std::max(f - float(i), 0.0f);
      } else if (f > 128.0f) {
        f = std::min(f + float(i), 255.0f);
      }
      next[j] = f;
    }
    ioValues.swap(next);
  }
}

void MySegmentGraph::PassMessages(const float* inWeights, int inPasses, const std::vector<uint8_t>& inFixed,
                                  std::vector<float>& ioValues) {
  const size_t count = ioValues.size();
  // Incoming records of j in j's neighbour order; the record of (j, n) is also n's outgoing one,
  // and each segment's outgoing records run in ascending order of the receiving segment.
  std::vector<size_t>& inFirst = mInFirst;
  std::vector<size_t>& outFirst = mOutFirst;
  inFirst.assign(count + 1, 0);
  outFirst.assign(count + 1, 0);
  for (size_t j = 0; j < count; ++j) {
    inFirst[j + 1] = inFirst[j] + mNeighbours[j].size();
    for (const SegmentNeighbour& entry : mNeighbours[j]) {
      if (size_t(entry.mNeighbour) < count) ++outFirst[size_t(entry.mNeighbour) + 1];
    }
  }
  for (size_t j = 0; j < count; ++j) outFirst[j + 1] += outFirst[j];
  std::vector<SegmentMessage>& records = mMessages;
  records.assign(inFirst[count], SegmentMessage{});
  std::vector<size_t>& outgoing = mOutgoing;
  outgoing.assign(outFirst[count], 0);
  std::vector<size_t>& fill = mFill;
  fill.assign(outFirst.begin(), outFirst.end() - 1);
  for (size_t j = 0; j < count; ++j) {
    size_t r = inFirst[j];
    for (const SegmentNeighbour& entry : mNeighbours[j]) {
      const float weight = inWeights[entry.mEdge];
      records[r] = SegmentMessage{{0.5f, 0.0f}, 10.0f * (weight > 0.01f ? weight : 0.01f)};
      if (size_t(entry.mNeighbour) < count) outgoing[fill[size_t(entry.mNeighbour)]++] = r;
      ++r;
    }
  }

  for (int i = 0; i < inPasses; ++i) {
    const int a = i % 2;
    const int b = 1 - a;
    const bool last = i == inPasses - 1;
    for (size_t j = 0; j < count; ++j) {
      if (inFixed[j]) {
        if (!last) {
          const float message = ioValues[j] > 128.0f ? 1.0f : 0.0f;
          for (size_t k = outFirst[j]; k < outFirst[j + 1]; ++k) records[outgoing[k]].mSlot[b] = message;
        }
        continue;
      }
      float g = ioValues[j] / 255.0f;
      float h = 1.0f - g;
      if (i > 0) {
        for (size_t r = inFirst[j]; r < inFirst[j + 1]; ++r) AddTerm(records[r], a, g, h);
      }
      if (last) {
        const float q = Share(g, h);
        if (mHardFilter > 1.0) {
          ioValues[j] = Clamp255(((double(q) - 0.5) * mHardFilter + 0.5) * 255.0);
        } else {
          ioValues[j] = q < 0.1 ? 0.0f : q > 0.9 ? 255.0f : q * 255.0f;
        }
        continue;
      }
      for (size_t k = outFirst[j]; k < outFirst[j + 1]; ++k) {
        SegmentMessage& record = records[outgoing[k]];
        float message = Share(g, h);
        if (message < 0.1) {
          message = 0.0f;
        } else if (message > 0.9) {
          message = 1.0f;
        }
        record.mSlot[b] = message;
        if (i > 0) AddTerm(record, a, g, h);
      }
    }
  }
}

}  // namespace vek::gfx
