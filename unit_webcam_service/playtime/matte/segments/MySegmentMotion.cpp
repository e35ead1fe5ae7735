#include "unit_webcam_service/playtime/matte/segments/MySegmentMotion.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"
#include "unit_webcam_service/playtime/core/SegmentGraph.h"
#include "vek/Atomic.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace vek::gfx {

namespace {

constexpr double kToneChangeToCompensate = 1.0;
// Boxes smaller than this are searched in full whatever the setting.
constexpr int32_t kFullSearchArea = 40;
constexpr int32_t kCoarseStep = 4;
constexpr int32_t kMaxSmoothingSweeps = 10;
constexpr int32_t kBackgroundDistanceCap = 10;
constexpr int32_t kNeighbourDistanceCap = 4;
// A pixel still counts as matched up to this much beyond maxSad.
constexpr int32_t kMatchSlack = 4;
constexpr int32_t kEmptyCost = 1000000;
constexpr float kEvidenceLimit = 1000.0f;
constexpr double kLowConfidence = 0.5;
constexpr double kLowConfidenceFactor = 0.1;
constexpr double kMinTableRatio = 0.001;

int32_t SaturatedCost(int64_t inCost) {
  return int32_t(std::min<int64_t>(inCost, std::numeric_limits<int32_t>::max()));
}

}  // namespace

std::unique_ptr<SegmentMotion> CreateSegmentMotion(int inWidth, int inHeight) {
  return std::unique_ptr<SegmentMotion>(new (std::nothrow) MySegmentMotion(inWidth, inHeight));
}

MySegmentMotion::MySegmentMotion(int inWidth, int inHeight) : mWidth(inWidth), mHeight(inHeight) {}

void MySegmentMotion::SetParams(const SegmentMotionParams& inParams) {
  mParams = inParams;
  // maxSad divides the debug picture and the confidence.
  mParams.mMaxSad = std::max<int32_t>(1, mParams.mMaxSad);
}

bool MySegmentMotion::LabelsOk(const Image& inLabels) const {
  return inLabels.IsValid() && inLabels.GetPixels() != nullptr && inLabels.GetBytesPerPixel() == 2 &&
         int64_t(inLabels.GetWidth()) == mWidth && int64_t(inLabels.GetHeight()) == mHeight;
}

void MySegmentMotion::Update(Image inImage, SegmentGraph& inGraph, const Image& inPrior,
                             const HistoTracker* inTracker) {
  ProfileScope scope("Segment Motion");
  // A frame or label image of another size would be read out of bounds: refused before anything
  // changes.
  if (mWidth <= 0 || mHeight <= 0 || !inImage.IsValid() || inImage.GetPixels() == nullptr ||
      inImage.GetBytesPerPixel() != 3 || int64_t(inImage.GetWidth()) != mWidth ||
      int64_t(inImage.GetHeight()) != mHeight) {
    return;
  }
  Image labels;
  inGraph.GetLabelImage(labels);
  if (!LabelsOk(labels)) return;

  mPrevious = mCurrent;
  mHasPrevious = mPrevious.IsValid() && mPrevious.GetPixels() != nullptr;
  mPreviousLabels = mLabels;
  // The caller's frame may live in its own buffer or in shared memory.
  mCurrent.AssignDetached(inImage);
  if (!mCurrent.IsValid() || mCurrent.GetPixels() == nullptr) {
    mCurrent.Reset();
    mHasPrevious = false;
    return;
  }
  mGraph = &inGraph;
  const bool hasPrior = inPrior.IsValid() && inPrior.GetPixels() != nullptr && inPrior.GetBytesPerPixel() == 1 &&
                        int64_t(inPrior.GetWidth()) == mWidth && int64_t(inPrior.GetHeight()) == mHeight;
  mPrior = hasPrior ? ImageView<vekA>(inPrior) : ImageView<vekA>();

  std::swap(mSearch, mPreviousSearch);
  std::swap(mInfo, mPreviousInfo);
  mLabels = labels;
  mLabelView = LabelView(mLabels);
  mPreviousLabelView = mHasPrevious && LabelsOk(mPreviousLabels) ? LabelView(mPreviousLabels) : LabelView();
  if (mPreviousLabelView.GetPixels() == nullptr) mHasPrevious = false;

  if (mHasPrevious && inTracker != nullptr && std::fabs(inTracker->GetChange()) >= kToneChangeToCompensate) {
    mGreyValid = false;
    inTracker->Apply(ImageView<vekBGR>::Writable(mPrevious));
  }

  GatherStatistics();

  if (mHasPrevious) {
    mCurrentView = ImageView<vekBGR>(mCurrent);
    mPreviousView = ImageView<vekBGR>(mPrevious);
    SearchMotion();
    FindBackgroundMotion();
    SmoothMotion();
    BuildTable();
    if (mTotalWeight != 0) {
      ProfileScope propagate("Propogate Info");
      // A segment weighs its box moved by its motion: some 1.8 ns a pixel of the box on one thread,
      // six light pixels' work.
      mJobCursor.store(0);
      RunJobOnPool(*this, &MySegmentMotion::PropagateJob, nullptr, 6 * BoxPixels());
    }
  } else {
    mGreyValid = false;
  }
  mPrior = ImageView<vekA>();
}

void MySegmentMotion::GatherStatistics() {
  const int32_t n = std::max(0, mGraph->GetSegmentCount());
  mSearch.resize(size_t(n));
  mInfo.resize(size_t(n));
  for (SegmentSearch& search : mSearch) search.mPixelCount = 0;
  for (SegmentMotionInfo& info : mInfo) info.mProbability = 0;
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabelView.GetRow(y));
    const uint8_t* prior = mPrior.GetPixels() != nullptr ? mPrior.GetRow(y) : nullptr;
    for (int32_t x = 0; x < mWidth; ++x) {
      const int32_t s = labels[x];
      if (s >= n) continue;  // unclaimed pixels
      SegmentSearch& search = mSearch[size_t(s)];
      if (search.mPixelCount == 0) {
        search.mX0 = search.mX1 = x;
        search.mY0 = search.mY1 = y;
        search.mBackgroundWeight = 0;
      } else {
        search.mX0 = std::min(search.mX0, x);
        search.mX1 = std::max(search.mX1, x);
        search.mY1 = y;
      }
      search.mBackgroundWeight += prior != nullptr ? 255 - prior[x] : 255;
      ++search.mPixelCount;
    }
  }
  for (int32_t s = 0; s < n; ++s) {
    SegmentSearch& search = mSearch[size_t(s)];
    mInfo[size_t(s)].mValid = search.mPixelCount > 0;
    ++search.mX1;
    ++search.mY1;
  }
}

void MySegmentMotion::SearchMotion() {
  ProfileScope scope("Motion Search");
  if (!mParams.mColourMatch) {
    if (mGreyValid && mGrey.IsValid()) {
      mPreviousGrey = mGrey;
    } else {
      mPreviousGrey.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
      mPrevious.CopyRegion(mPreviousGrey, 0, 0, 0, 1);
    }
    Image grey(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
    mCurrent.CopyRegion(grey, 0, 0, 0, 1);
    mGrey = grey;
    mGreyView = ImageView<vekA>(mGrey);
    mPreviousGreyView = ImageView<vekA>(mPreviousGrey);
    mGreyValid = mGreyView.GetPixels() != nullptr && mPreviousGreyView.GetPixels() != nullptr;
    if (!mGreyValid) return;  // no storage: the searches keep their last state
  } else {
    mGreyValid = false;
  }
  // A segment weighs its box's differences at each shift it tries: every shift of the range for a
  // small box, some 25 of the coarse-to-fine walk otherwise.
  int64_t work = 0;
  for (const SegmentSearch& search : mSearch) {
    if (search.mPixelCount == 0) continue;
    const int64_t box = int64_t(search.mX1 - search.mX0) * (search.mY1 - search.mY0);
    work += box * (mParams.mFullSearch || box < kFullSearchArea ? kMotionCells : 25);
  }
  mJobCursor.store(0);
  RunJobOnPool(*this, &MySegmentMotion::SearchJob, nullptr, work);
}

int64_t MySegmentMotion::BoxPixels() const {
  int64_t pixels = 0;
  for (const SegmentSearch& search : mSearch)
    if (search.mPixelCount > 0) pixels += int64_t(search.mX1 - search.mX0) * (search.mY1 - search.mY0);
  return pixels;
}

void MySegmentMotion::SearchJob(int) {
  std::vector<int32_t> visits;
  visits.reserve(kMotionCells);
  const int32_t n = int32_t(mSearch.size());
  for (int32_t s = AtomicIncrement(mJobCursor); s < n; s = AtomicIncrement(mJobCursor)) SearchSegment(s, visits);
}

int32_t MySegmentMotion::Cost(const SegmentSearch& inSearch, int32_t inDx, int32_t inDy) const {
  int64_t cost = inDx == 0 && inDy == 0 ? 0 : int64_t(double(inSearch.mPixelCount) * mParams.mStationary);
  const int32_t maxSad = mParams.mMaxSad;
  const int32_t w = inSearch.mX1 - inSearch.mX0;
  for (int32_t y = inSearch.mY0; y < inSearch.mY1; ++y) {
    int32_t sum = 0;
    if (mParams.mColourMatch) {
      const uint8_t* cur = mCurrentView.GetRow(y) + 3 * inSearch.mX0;
      const uint8_t* prev = mPreviousView.GetRow(y + inDy) + 3 * (inSearch.mX0 + inDx);
      for (int32_t i = 0; i < w; ++i, cur += 3, prev += 3) {
        const int32_t d = std::abs(cur[0] - prev[0]) + std::abs(cur[1] - prev[1]) + std::abs(cur[2] - prev[2]);
        sum += std::min(maxSad, d);
      }
    } else {
      const uint8_t* cur = mGreyView.GetRow(y) + inSearch.mX0;
      const uint8_t* prev = mPreviousGreyView.GetRow(y + inDy) + inSearch.mX0 + inDx;
      for (int32_t i = 0; i < w; ++i) sum += std::min(maxSad, 3 * std::abs(cur[i] - prev[i]));
    }
    cost += sum;
  }
  return SaturatedCost(cost);
}

void MySegmentMotion::SearchSegment(int32_t inSegment, std::vector<int32_t>& ioVisits) {
  SegmentSearch& search = mSearch[size_t(inSegment)];
  if (search.mPixelCount == 0) {
    search.mBestCost = kEmptyCost;
    search.mBestDx = search.mBestDy = 0;
    return;
  }
  std::fill(std::begin(search.mCost), std::end(search.mCost), -1);
  // The shifted box stays inside the previous frame.
  const int32_t minDx = std::max(-kMotionRange, -search.mX0);
  const int32_t maxDx = std::min(kMotionRange, mWidth - search.mX1);
  const int32_t minDy = std::max(-kMotionRange, -search.mY0);
  const int32_t maxDy = std::min(kMotionRange, mHeight - search.mY1);
  const bool full = mParams.mFullSearch || int64_t(search.mX1 - search.mX0) * (search.mY1 - search.mY0) < kFullSearchArea;
  int32_t step = full ? 1 : kCoarseStep;
  int32_t cdx = 0;
  int32_t cdy = 0;
  int32_t bestCost = std::numeric_limits<int32_t>::max();
  int32_t bestDx = 0;
  int32_t bestDy = 0;
  ioVisits.clear();
  while (step > 0) {
    const int32_t radius = full ? kMotionRange : step;
    for (int32_t dy = cdy - radius; dy <= cdy + radius; dy += step) {
      if (dy < minDy || dy > maxDy) continue;
      for (int32_t dx = cdx - radius; dx <= cdx + radius; dx += step) {
        if (dx < minDx || dx > maxDx) continue;
        const int32_t cell = MotionCell(dx, dy);
        if (search.mCost[cell] != -1) continue;
        const int32_t cost = Cost(search, dx, dy);
        search.mCost[cell] = cost;
        ioVisits.push_back(cell);
        if (cost < bestCost) {
          bestCost = cost;
          bestDx = dx;
          bestDy = dy;
        }
      }
    }
    cdx = bestDx;
    cdy = bestDy;
    step /= 2;
  }
  search.mBestCost = bestCost;
  search.mBestDx = bestDx;
  search.mBestDy = bestDy;
  if (int32_t(ioVisits.size()) < kMotionCells) FillGrid(search.mCost, ioVisits);
}

void MySegmentMotion::FillGrid(int32_t* ioCost, std::vector<int32_t>& ioVisits) {
  const auto reach = [&](int32_t inCell) {
    const int32_t dx = inCell % kMotionSide - kMotionRange;
    const int32_t dy = inCell / kMotionSide - kMotionRange;
    const int32_t steps[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
    const int64_t next = int64_t(ioCost[inCell]) * 5 / 4 + 1;
    for (const auto& step : steps) {
      const int32_t ndx = dx + step[0];
      const int32_t ndy = dy + step[1];
      if (ndx < -kMotionRange || ndx > kMotionRange || ndy < -kMotionRange || ndy > kMotionRange) continue;
      const int32_t cell = MotionCell(ndx, ndy);
      if (ioCost[cell] != -1) continue;
      ioCost[cell] = SaturatedCost(next);
      ioVisits.push_back(cell);
    }
  };
  const size_t computed = ioVisits.size();
  for (size_t i = computed; i-- > 0;) reach(ioVisits[i]);
  for (size_t i = computed; i < ioVisits.size(); ++i) reach(ioVisits[i]);
}

void MySegmentMotion::FindBackgroundMotion() {
  std::fill(std::begin(mHistogramA), std::end(mHistogramA), 0);
  std::fill(std::begin(mHistogramB), std::end(mHistogramB), 0);
  mForegroundTotal = 0;
  mTotalWeight = 0;
  mBackgroundDx = mBackgroundDy = 0;
  for (const SegmentSearch& search : mSearch) {
    if (search.mPixelCount == 0) continue;
    const int64_t w = int64_t(search.mPixelCount) * 255;
    const int64_t f = w - search.mBackgroundWeight;
    mTotalWeight += w;
    mForegroundTotal += f;
    const int32_t cell = MotionCell(search.mBestDx, search.mBestDy);
    mHistogramA[cell] += f;
    mHistogramB[cell] += w;
  }
  int64_t best = 0;
  for (int32_t dy = -kMotionRange; dy <= kMotionRange; ++dy) {
    for (int32_t dx = -kMotionRange; dx <= kMotionRange; ++dx) {
      const int32_t cell = MotionCell(dx, dy);
      const int64_t background = mHistogramB[cell] - mHistogramA[cell];
      if (background > best) {
        best = background;
        mBackgroundDx = dx;
        mBackgroundDy = dy;
      }
    }
  }
}

void MySegmentMotion::SmoothMotion() {
  ProfileScope scope("Motion Smooth");
  mSmoothingSweeps = 0;
  const SegmentNeighbours& neighbours = mGraph->GetNeighbours();
  const float* weights = mGraph->GetEdgeWeights("filter", true);
  const int32_t edgeCount = mGraph->GetEdgeCount();
  const int32_t n = int32_t(mSearch.size());
  std::vector<std::pair<int32_t, int32_t>> candidates;
  for (int32_t sweep = 0; sweep < kMaxSmoothingSweeps; ++sweep) {
    ++mSmoothingSweeps;
    bool changed = false;
    for (int32_t s = 0; s < n; ++s) {
      SegmentSearch& search = mSearch[size_t(s)];
      if (search.mPixelCount == 0 || size_t(s) >= neighbours.size()) continue;
      const auto inside = [&](int32_t inDx, int32_t inDy) {
        return search.mX0 + inDx >= 0 && search.mY0 + inDy >= 0 && search.mX1 + inDx <= mWidth &&
               search.mY1 + inDy <= mHeight;
      };
      candidates.clear();
      candidates.emplace_back(search.mBestDx, search.mBestDy);
      for (const SegmentNeighbour& neighbour : neighbours[size_t(s)]) {
        if (neighbour.mNeighbour < 0 || neighbour.mNeighbour >= n) continue;
        const SegmentSearch& other = mSearch[size_t(neighbour.mNeighbour)];
        const std::pair<int32_t, int32_t> motion(other.mBestDx, other.mBestDy);
        if (!inside(motion.first, motion.second)) continue;
        if (std::find(candidates.begin(), candidates.end(), motion) == candidates.end()) candidates.push_back(motion);
      }
      if (candidates.size() < 2) continue;
      double bestEnergy = 0.0;
      for (size_t c = 0; c < candidates.size(); ++c) {
        const int32_t cdx = candidates[c].first;
        const int32_t cdy = candidates[c].second;
        double energy = double(search.mCost[MotionCell(cdx, cdy)]) +
                        double(search.mBackgroundWeight) *
                            double(std::min(kBackgroundDistanceCap, std::abs(mBackgroundDx - cdx) + std::abs(mBackgroundDy - cdy))) *
                            mParams.mBackgroundWeight / 255.0;
        for (const SegmentNeighbour& neighbour : neighbours[size_t(s)]) {
          if (neighbour.mNeighbour < 0 || neighbour.mNeighbour >= n) continue;
          const SegmentSearch& other = mSearch[size_t(neighbour.mNeighbour)];
          if (!inside(other.mBestDx, other.mBestDy)) continue;
          const float edge = weights != nullptr && neighbour.mEdge >= 0 && neighbour.mEdge < edgeCount ? weights[neighbour.mEdge] : 0.0f;
          const float distance =
              float(std::min(kNeighbourDistanceCap, std::abs(other.mBestDx - cdx) + std::abs(other.mBestDy - cdy)));
          energy += double(distance * edge * float(other.mPixelCount)) * mParams.mNeighbourWeight;
        }
        if (c == 0) {
          bestEnergy = energy;
        } else if (energy < bestEnergy) {
          bestEnergy = energy;
          search.mBestDx = cdx;
          search.mBestDy = cdy;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
}

void MySegmentMotion::BuildTable() {
  mTableValid = false;
  if (mTotalWeight == 0) return;
  const double p = double(mForegroundTotal) / double(mTotalWeight);
  if (!(p > 0.0)) return;
  mTableValid = true;
  for (int32_t cell = 0; cell < kMotionCells; ++cell) {
    const double b = double(mHistogramB[cell]);
    mTable[cell] = b != 0.0 ? float(std::log(std::max(kMinTableRatio, double(mHistogramA[cell]) / (b * p)))) : 0.0f;
  }
}

void MySegmentMotion::PropagateJob(int) {
  std::vector<std::pair<int32_t, int32_t>> weights;
  const int32_t n = int32_t(mSearch.size());
  for (int32_t s = AtomicIncrement(mJobCursor); s < n; s = AtomicIncrement(mJobCursor)) PropagateSegment(s, weights);
}

void MySegmentMotion::PropagateSegment(int32_t inSegment, std::vector<std::pair<int32_t, int32_t>>& ioWeights) {
  SegmentMotionInfo& info = mInfo[size_t(inSegment)];
  if (!info.mValid) return;
  const SegmentSearch& search = mSearch[size_t(inSegment)];
  const int32_t dx = search.mBestDx;
  const int32_t dy = search.mBestDy;
  const int32_t n = search.mPixelCount;
  info.mDx = dx;
  info.mDy = dy;
  const int32_t x0 = std::clamp(search.mX0 + dx, 0, mWidth);
  const int32_t x1 = std::clamp(search.mX1 + dx, 0, mWidth);
  const int32_t y0 = std::clamp(search.mY0 + dy, 0, mHeight);
  const int32_t y1 = std::clamp(search.mY1 + dy, 0, mHeight);
  const int32_t maxSad = mParams.mMaxSad;
  const int32_t previousCount = int32_t(mPreviousInfo.size());
  ioWeights.clear();
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t sy = y - dy;
    if (sy < 0 || sy >= mHeight) continue;
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabelView.GetRow(sy));
    const uint16_t* previousLabels = reinterpret_cast<const uint16_t*>(mPreviousLabelView.GetRow(y));
    const uint8_t* cur = mCurrentView.GetRow(sy);
    const uint8_t* prev = mPreviousView.GetRow(y);
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t sx = x - dx;
      if (sx < 0 || sx >= mWidth || labels[sx] != inSegment) continue;
      const uint8_t* c = cur + 3 * sx;
      const uint8_t* p = prev + 3 * x;
      const int32_t d = std::abs(c[0] - p[0]) + std::abs(c[1] - p[1]) + std::abs(c[2] - p[2]);
      const int32_t m = std::min(maxSad, maxSad + kMatchSlack - d);
      if (m <= 0) continue;
      const int32_t previous = previousLabels[x];
      if (previous >= previousCount) continue;
      auto found = std::find_if(ioWeights.begin(), ioWeights.end(), [&](const auto& e) { return e.first == previous; });
      if (found == ioWeights.end()) {
        ioWeights.emplace_back(previous, m);
      } else {
        found->second += m;
      }
    }
  }
  int64_t total = 0;
  for (const auto& entry : ioWeights) total += entry.second;
  info.mConfidence = float(double(total) / (double(n) * double(maxSad)));
  if (total > 0) {
    double torso = 0.0;
    double motion = 0.0;
    for (const auto& entry : ioWeights) {
      torso += double(entry.second) * double(mPreviousInfo[size_t(entry.first)].mTorsoEvidence);
      motion += double(entry.second) * double(mPreviousInfo[size_t(entry.first)].mMotionEvidence);
    }
    info.mTorsoEvidence = float(double(info.mConfidence) * torso / double(total));
    info.mMotionEvidence = float(double(info.mConfidence) * motion / double(total));
  } else {
    info.mConfidence = 0.0f;
    info.mDx = info.mDy = 0;
    info.mTorsoEvidence = info.mMotionEvidence = 0.0f;
    info.mProbability = 0;
  }
  if (mTableValid) {
    double motion = double(info.mMotionEvidence) +
                    double(n) * double(info.mConfidence) * double(mTable[MotionCell(dx, dy)]);
    if (double(info.mConfidence) < kLowConfidence) motion += ((double(info.mConfidence) - kLowConfidence) * kLowConfidenceFactor) * double(n);
    info.mMotionEvidence = float(motion);
  }
}

void MySegmentMotion::GetForegroundProbability(Image& ioOut, bool inAddMask) {
  const bool outFits = ioOut.IsValid() && ioOut.GetPixels() != nullptr && ioOut.GetFormat() == PixelFormat_UInt8 &&
                       int64_t(ioOut.GetWidth()) == mWidth && int64_t(ioOut.GetHeight()) == mHeight;
  const bool hasLabels = mLabelView.GetPixels() != nullptr;
  const int32_t n = int32_t(mInfo.size());
  if (inAddMask && outFits && hasLabels) {
    const ImageView<vekA> mask(ioOut);
    for (int32_t y = 0; y < mHeight; ++y) {
      const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabelView.GetRow(y));
      const uint8_t* row = mask.GetRow(y);
      for (int32_t x = 0; x < mWidth; ++x) {
        if (labels[x] < n) mInfo[labels[x]].mTorsoEvidence += (float(row[x]) - 128.0f) / 128.0f;
      }
    }
  }
  for (SegmentMotionInfo& info : mInfo) {
    info.mTorsoEvidence = std::clamp(info.mTorsoEvidence, -kEvidenceLimit, kEvidenceLimit);
    info.mMotionEvidence = std::clamp(info.mMotionEvidence, -kEvidenceLimit, kEvidenceLimit);
    const double energy = double(info.mMotionEvidence) * mParams.mMotionEnergy +
                          double(info.mTorsoEvidence) * mParams.mTorsoEnergy;
    info.mProbability = int32_t(255.0 / (std::exp(-energy) + 1.0));
  }
  if (!outFits) {
    ioOut.Allocate(uint32_t(std::max(0, mWidth)), uint32_t(std::max(0, mHeight)), PixelFormat_UInt8);
    if (!ioOut.IsValid()) return;
  }
  const ImageView<vekA> out = ImageView<vekA>::Writable(ioOut);
  if (out.GetPixels() == nullptr) return;
  for (int32_t y = 0; y < mHeight; ++y) {
    uint8_t* row = out.GetRow(y);
    if (!hasLabels) {
      std::fill(row, row + mWidth, uint8_t(0));
      continue;
    }
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabelView.GetRow(y));
    for (int32_t x = 0; x < mWidth; ++x) row[x] = labels[x] < n ? uint8_t(mInfo[labels[x]].mProbability) : 0;
  }
}

void MySegmentMotion::DrawDebug(Image& outImage) {
  if (!mCurrent.IsValid() || mPreviousLabelView.GetPixels() == nullptr || mLabelView.GetPixels() == nullptr) return;
  outImage.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGB);
  const ImageView<vekBGR> out = ImageView<vekBGR>::Writable(outImage);
  if (out.GetPixels() == nullptr) return;
  const bool difference = mGreyValid && mPreviousGreyView.GetPixels() != nullptr && mGreyView.GetPixels() != nullptr;
  const int32_t maxSad = mParams.mMaxSad;
  const int32_t n = int32_t(mInfo.size());
  for (int32_t y = 0; y < mHeight; ++y) {
    uint8_t* row = out.GetRow(y);
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabelView.GetRow(y));
    for (int32_t x = 0; x < mWidth; ++x) {
      int32_t g;
      if (difference) {
        g = 255 - std::min(maxSad, 3 * std::abs(mGreyView.GetRow(y)[x] - mPreviousGreyView.GetRow(y)[x])) * 255 / maxSad;
      } else {
        g = labels[x] < n ? int32_t(mInfo[labels[x]].mConfidence * 255.0f) : 0;
      }
      const uint8_t v = uint8_t(std::clamp(g, 0, 255));
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
}

void MySegmentMotion::GetMotionLines(std::vector<MotionLine>& ioLines) {
  if (mGraph == nullptr) return;
  SegmentRecord** records = mGraph->GetSegments();
  const int32_t count = std::min<int32_t>(int32_t(mSearch.size()), std::min<int32_t>(int32_t(mInfo.size()), mGraph->GetSegmentCount()));
  if (records == nullptr) return;
  for (int32_t s = 0; s < count; ++s) {
    const SegmentMotionInfo& info = mInfo[size_t(s)];
    if (!info.mValid) continue;
    const float cx = float(records[s]->mX);
    const float cy = float(records[s]->mY);
    ioLines.push_back(MotionLine{cx, cy, 0.5f, cx + 4.0f * float(info.mDx), cy + 4.0f * float(info.mDy), 0.5f, 0.0f, 0.0f, 1.0f});
  }
}

}  // namespace vek::gfx
