// The cost of a torso shape: how well two colour histograms, one inside and one outside the shape,
// explain the frame, with the background prior, the template and depth bonuses and the cost of the
// superpixel boundaries the shape cuts.
#include "unit_webcam_service/playtime/core/SegmentGraph.h"
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"

#include "vek/AutoLock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::gfx {

namespace {

constexpr double kNoShapeCost = 1e40;

}  // namespace

template <class Modeller>
void TorsoImpl<Modeller>::BuildSegmentTables() {
  mSegmentsInUse = false;
  if (mSegmentation == nullptr) return;
  const int32_t n = mSegmentation->GetSegmentCount();
  if (n <= 1) return;
  LabelView labels;
  mSegmentation->GetLabelView(labels);
  SegmentRecord** records = mSegmentation->GetSegments();
  const int32_t width = mLabelView.GetWidth(), height = mLabelView.GetHeight();
  // The segment labels must cover the frame's cells pixel for pixel.
  if (records == nullptr || labels.GetFirstPixel() == nullptr || labels.GetWidth() != width ||
      labels.GetHeight() != height || width < 1 || height < 1)
    return;

  // Slices of the cell buffer, one per segment, as long as its pixel count.
  size_t cellTotal = 0;
  for (int32_t i = 0; i < n; ++i) cellTotal += size_t(std::max(records[i]->mPixelCount, 0));
  mSegmentCells.resize(std::max(cellTotal, size_t(width) * size_t(height)));
  mSegments.assign(size_t(n), SegmentEntry());
  std::vector<size_t> start(size_t(n) + 1);
  for (int32_t i = 0; i < n; ++i) {
    SegmentEntry& entry = mSegments[size_t(i)];
    entry.mIndex = i;
    entry.mCells = mSegmentCells.data() + start[size_t(i)];
    start[size_t(i) + 1] = start[size_t(i)] + size_t(std::max(records[i]->mPixelCount, 0));
  }

  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* segmentRow = reinterpret_cast<const uint16_t*>(labels.GetRow(y));
    const uint16_t* cellRow = reinterpret_cast<const uint16_t*>(mLabelView.GetRow(y));
    if (segmentRow[0] < n) mSegments[segmentRow[0]].mLeftBorder = records[segmentRow[0]]->mPixelCount;
    if (segmentRow[width - 1] < n)
      mSegments[segmentRow[width - 1]].mRightBorder = records[segmentRow[width - 1]]->mPixelCount;
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t segment = segmentRow[x];
      if (segment >= n) continue;  // unclaimed pixel
      SegmentEntry& entry = mSegments[segment];
      // A record that undercounts its pixels keeps the slice it was given.
      const size_t at = start[segment] + size_t(entry.mLength);
      if (at < start[size_t(segment) + 1]) {
        mSegmentCells[at] = cellRow[x];
        ++entry.mLength;
      }
    }
  }

  mSegmentRows.resize(size_t(height));
  for (auto& row : mSegmentRows) row.clear();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t centreY = records[i]->mY;
    if (centreY < 0 || centreY >= height) continue;
    mSegments[size_t(i)].mCentreX = records[i]->mX;
    mSegmentRows[size_t(centreY)].push_back(mSegments[size_t(i)]);
  }

  if (mEdgeWeight > 0) {
    const double area = double(width) * height / n;
    const int32_t edgeCount = mSegmentation->GetEdgeCount();
    const SegmentEdge* edges = mSegmentation->GetEdges();
    mEdgeWeights.assign(size_t(std::max(edgeCount, 0)), 0.0f);
    // The template's say per segment, at its centre.
    std::vector<double> templateValue;
    if (mTemplateWeight > 0 && mTemplateEdgeCondition > 0 && mTemplateImage.IsValid() &&
        int32_t(mTemplateImage.GetWidth()) == width && int32_t(mTemplateImage.GetHeight()) == height &&
        mTemplateImage.GetBytesPerPixel() == 1) {
      templateValue.resize(size_t(n));
      const double scale = 2000.0 / (double(mTemplateEdgeCondition) * 255.0);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t cx = std::clamp(records[i]->mX, 0, width - 1), cy = std::clamp(records[i]->mY, 0, height - 1);
        templateValue[size_t(i)] = mTemplateImage.GetRow(cy)[cx] * scale;
      }
    }
    float* h = mSegmentation->GetEdgeWeights("edgemodified", false);
    if (h == nullptr) h = mSegmentation->GetEdgeWeights("filter", true);
    if (h != nullptr && edges != nullptr) {
      for (int32_t j = 0; j < edgeCount; ++j) {
        const int32_t a = edges[j].mA, b = edges[j].mB;
        if (a < 0 || a >= n || b < 0 || b >= n) continue;
        const double size = double(records[a]->mPixelCount) + records[b]->mPixelCount;
        if (!templateValue.empty()) {
          const double dx = double(records[a]->mX) - records[b]->mX, dy = double(records[a]->mY) - records[b]->mY;
          const double t = std::sqrt((dx * dx + dy * dy) / area) * (templateValue[size_t(a)] - templateValue[size_t(b)]);
          h[j] = float(std::min(h[j] + std::exp(-t * t), 1.0));
        }
        mEdgeWeights[size_t(j)] = float((h[j] - mEdgeOffset) * size);
      }
    }
  }
  mSegmentsInUse = true;
}

template <class Modeller>
void TorsoImpl<Modeller>::PrepareShapeCost() {
  const size_t pixels = size_t(std::max(mFrameCounts.mTotal, 0));
  if (mLogTable.size() < pixels + 1) {
    const size_t first = mLogTable.size();
    mLogTable.resize(pixels + 1);
    for (size_t k = first; k <= pixels; ++k) mLogTable[k] = std::log(double(k));
  }
  mFrameCells.clear();
  const int32_t cells = std::min(mCellCount, mFrameCounts.mSize);
  for (int32_t c = 0; c < cells; ++c)
    if (mFrameCounts.mCounts[c] != 0) mFrameCells.push_back(c);
}

template <class Modeller>
double TorsoImpl<Modeller>::EvaluateShapeCost(const SpanList& inSpans, CellCounts& ioInside, int& outBestIndex) {
  if (mLineMode) {
    AutoLock lock(mLock);
    mKeptSpans.push_back(inSpans);
  }
  const int32_t width = mLabelView.GetWidth();
  const int32_t height = std::min(mLabelView.GetHeight(), int32_t(inSpans.size()));
  std::memset(ioInside.mCounts, 0, sizeof(int32_t) * size_t(ioInside.mSize));
  ioInside.mTotal = 0;
  int32_t* inside = ioInside.mCounts;
  const int32_t insideSize = ioInside.mSize;
  float templateSums[kTorsoMaxTemplateShifts] = {};
  const int shiftCount = std::clamp(mTemplateShiftCount, 1, kTorsoMaxTemplateShifts);
  int32_t depthSum = 0;
  int32_t borderSum = 0;
  double segmentTerm = 0.0;
  std::vector<uint8_t> segmentInside;
  const bool segments = mSegmentsInUse;
  if (segments) segmentInside.assign(mSegments.size(), 0);
  const bool countSegments = segments && mSegmentMode == 1;

  for (int32_t y = 0; y < height; ++y) {
    const int32_t left = std::max(inSpans[size_t(y)].mLeft, 0), right = std::min(inSpans[size_t(y)].mRight, width);
    if (left >= right) continue;
    if (mTemplateValid) {
      const float* sums = reinterpret_cast<const float*>(mTemplateRowSums.GetRow(y));
      for (int k = 0; k < shiftCount; ++k) {
        const int32_t s = mTemplateShifts[k];
        const int32_t hi = std::clamp(right + s, 0, width), lo = std::clamp(left + s, 0, width);
        templateSums[k] += sums[hi] - sums[lo];
      }
    }
    if (mHaveDepthRowSums) {
      const int32_t* sums = reinterpret_cast<const int32_t*>(mDepthRowSums.GetRow(y));
      depthSum += sums[right] - sums[left];
    }
    if (segments && size_t(y) < mSegmentRows.size()) {
      const std::vector<SegmentEntry>& row = mSegmentRows[size_t(y)];
      for (const SegmentEntry& entry : row) {
        if (entry.mCentreX < left || entry.mCentreX >= right) continue;
        segmentInside[size_t(entry.mIndex)] = 1;
        if (countSegments) {
          for (int32_t i = 0; i < entry.mLength; ++i)
            if (entry.mCells[i] < insideSize) ++inside[entry.mCells[i]];
          ioInside.mTotal += entry.mLength;
        }
      }
      if (!row.empty()) {
        if (segmentInside[size_t(row.front().mIndex)]) borderSum += row.front().mLeftBorder;
        if (segmentInside[size_t(row.back().mIndex)]) borderSum += row.back().mRightBorder;
      }
    }
    if (!countSegments) {
      const uint16_t* cells = reinterpret_cast<const uint16_t*>(mLabelView.GetRow(y));
      for (int32_t x = left; x < right; ++x)
        if (cells[x] < insideSize) ++inside[cells[x]];
      ioInside.mTotal += right - left;
    }
  }

  if (segments && mEdgeWeight > 0) {
    const SegmentEdge* edges = mSegmentation->GetEdges();
    const int32_t edgeCount = std::min(mSegmentation->GetEdgeCount(), int32_t(mEdgeWeights.size()));
    const int32_t n = int32_t(segmentInside.size());
    float cut = 0.0f;
    for (int32_t j = 0; j < edgeCount; ++j) {
      const int32_t a = edges[j].mA, b = edges[j].mB;
      if (a < 0 || a >= n || b < 0 || b >= n) continue;
      if (segmentInside[size_t(a)] != segmentInside[size_t(b)]) cut += mEdgeWeights[size_t(j)];
    }
    segmentTerm = mEdgeWeight * cut + mEdgeWeight * (1.0 - mEdgeOffset) * 2.0 * borderSum;
  }

  const int32_t nIn = ioInside.mTotal;
  const int32_t nOut = mFrameCounts.mTotal - nIn;
  if (nIn <= 0 || nOut <= 0) {
    outBestIndex = -1;
    return kNoShapeCost;
  }
  double prior = mTemplateLogOdds ? 0.0 : nIn * std::log((1.0 - mBackgroundPrior) / mBackgroundPrior);
  outBestIndex = -1;
  if (mTemplateValid) {
    outBestIndex = 0;
    float best = templateSums[0];
    for (int k = 1; k < shiftCount; ++k)
      if (templateSums[k] > best) {
        best = templateSums[k];
        outBestIndex = k;
      }
    if (mTemplateLogOdds) prior = -mTemplateWeight * best;
    else segmentTerm = segmentTerm - mTemplateWeight * best * 0.1;
  }
  double cost = prior + segmentTerm - (nOut * std::log(1.0 / nOut) + nIn * std::log(1.0 / nIn));
  if (mHaveDepthRowSums) cost = cost - mDepthWeight * depthSum * 0.01;

  // The histogram term, cell by cell in ascending order; only cells the frame uses contribute.
  const double* logs = mLogTable.data();
  const size_t logCount = mLogTable.size();
  auto logOf = [&](int32_t inValue) { return size_t(inValue) < logCount ? logs[inValue] : std::log(double(inValue)); };
  const int32_t* frame = mFrameCounts.mCounts;
  if (mKeepHistograms) {
    const int32_t* publishedInside = mPublishedInside.mCounts;
    const int32_t* publishedTotal = mPublishedTotal.mCounts;
    const int32_t publishedSize = std::min(mPublishedInside.mSize, mPublishedTotal.mSize);
    for (const int32_t c : mFrameCells) {
      const int32_t i = c < insideSize ? inside[c] : 0, o = frame[c] - i;
      const int32_t pIn = c < publishedSize ? publishedInside[c] : 0;
      const int32_t pOut = c < publishedSize ? publishedTotal[c] - pIn : 0;
      if (i != 0) cost -= i * logOf(std::min(i, pIn + 1));
      if (o != 0) cost -= o * logOf(std::min(o, std::max(pOut, 1)));
    }
  } else {
    for (const int32_t c : mFrameCells) {
      const int32_t i = c < insideSize ? inside[c] : 0, o = frame[c] - i;
      if (i != 0) cost -= i * logOf(i);
      if (o != 0) cost -= o * logOf(o);
    }
  }
  return cost;
}

#define VEK_TORSO_SHAPE_COST(M)                                                            \
  template void TorsoImpl<M>::BuildSegmentTables();                                        \
  template void TorsoImpl<M>::PrepareShapeCost();                                          \
  template double TorsoImpl<M>::EvaluateShapeCost(const SpanList&, CellCounts&, int&);

VEK_TORSO_SHAPE_COST(PointModeller)
VEK_TORSO_SHAPE_COST(RelaxedModeller)
VEK_TORSO_SHAPE_COST(TorsoModeller)

}  // namespace vek::gfx
