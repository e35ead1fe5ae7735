#include "unit_webcam_service/playtime/matte/segments/SegmentedBackground.h"
#include "unit_webcam_service/playtime/matte/background/ModelImageCheck.h"

#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"
#include "unit_webcam_service/playtime/core/SegmentGraph.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/Variant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

constexpr double kToneChangeToRemap = 1.0;
// Store thinning: at most trunc((kKeepBase - k) x maxFrames) frames are kept.
constexpr double kKeepBase = 1.1;
// A frame whose mean novelty R passes (kNewBase - R) x maxFrames < stored loses the oldest frame.
constexpr double kNewBase = 1.3;
constexpr int32_t kRebalanceReach = 100;
constexpr int32_t kRebalanceMinChange = 3;
constexpr double kRatioFloor = 0.01;
constexpr int32_t kNoveltyCentre = 128;

uint8_t ClampByte(double inValue) {
  if (!(inValue > 0.0)) return 0;
  if (inValue >= 255.0) return 255;
  return uint8_t(int32_t(inValue));
}

}  // namespace

std::unique_ptr<BackgroundInfo> CreateSegmentedBackground(int inWidth, int inHeight, SegmentGraph* inGraph) {
  std::unique_ptr<SegmentedBackground> model(new (std::nothrow) SegmentedBackground(inWidth, inHeight, inGraph));
  if (!model || !model->IsValid()) return nullptr;
  return model;
}

SegmentedBackground::SegmentedBackground(int inWidth, int inHeight, SegmentGraph* inGraph)
    : mWidth(inWidth), mHeight(inHeight), mSegmentGraph(inGraph) {
  if (inWidth > 0 && inHeight > 0) {
    mNoveltyHistory.Allocate(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_Int32);
    if (mNoveltyHistory.IsValid()) mNoveltyHistory.Clear();
  }
  Configure(Variant());
}

void SegmentedBackground::Configure(const Variant& inSettings) {
  mXyWeight = inSettings["sbgXyWeight"].AsInt(50) / 100.0;
  const int32_t dRgb = inSettings["sbgDRgb"].AsInt(16);
  const int32_t rgbWeight = inSettings["sbgRgbWeight"].AsInt(50);
  mRgbCoeff = (dRgb == 0 ? 100.0 : 1.0 / (double(dRgb) * double(dRgb))) * rgbWeight / 100.0;
  mRebalance = inSettings["rgbTrack"].AsString("rgb") == "rebalance";
  // Read for the settings' sake; this model has no use for them.
  (void)inSettings["sbgTextureWeight"].AsInt(0);
  (void)inSettings["sbgTrack"].AsString("RGBXY");
  (void)inSettings["sbgKeepalive"].AsInt(50);
  (void)inSettings["sbgNewSegment"].AsInt(15);
}

bool SegmentedBackground::Accepts(const Image& inImage, int inBytesPerPixel) const {
  return AcceptsModelImage(inImage, inBytesPerPixel, mWidth, mHeight);
}

void SegmentedBackground::DropOldest() {
  if (mFrames.empty()) return;
  AccumulateNovelty(*mFrames.back(), -1);
  mFrames.pop_back();
}

void SegmentedBackground::Update(const Image& inCurrent, const Image&, bool, bool, const HistoTracker* inTracker,
                                 int inViewCode, Image& ioMask, Image& outColour, float inDecayRate) {
  ProfileScope scope("SegmentedBackground");
  if (!IsValid() || mSegmentGraph == nullptr || !Accepts(inCurrent, 3) || !Accepts(ioMask, 1)) return;

  // NaN keeps everything (no comparison holds).
  const double keep = (kKeepBase - double(inDecayRate)) * mMaxFrames;
  while (!mFrames.empty() && double(mFrames.size()) > std::trunc(keep)) DropOldest();

  const int32_t segments = mSegmentGraph->GetSegmentCount();
  SegmentRecord** records = mSegmentGraph->GetSegments();
  if (segments < 2 || records == nullptr) return;
  LabelView labels;
  mSegmentGraph->GetLabelView(labels);
  if (labels.GetPixels() == nullptr || labels.GetWidth() != mWidth || labels.GetHeight() != mHeight) return;

  const ImageView<vekA> mask = ImageView<vekA>::Writable(ioMask);
  if (mask.GetPixels() == nullptr) return;
  mXyCoeff = double(segments) * mXyWeight / (double(mHeight) * double(mWidth));
  auto candidate = std::make_unique<SegmentFrame>();
  candidate->mIndex = mFrameCount;

  const ImageView<vekBGR> current(inCurrent);
  if (inTracker != nullptr && std::fabs(inTracker->GetChange()) >= kToneChangeToRemap) {
    RemapStoredFrames(*inTracker);
  } else if (mRebalance) {
    Rebalance(current);
  }

  GatherSegmentStats(*candidate, current, labels, mask, records, segments);
  const double novelty = ScoreSegments(*candidate);

  if ((kNewBase - novelty) * mMaxFrames < double(mFrames.size())) DropOldest();

  const int32_t stored = int32_t(mFrames.size());
  const bool store = stored == 0 || mFrameGap * stored / mMaxFrames <= mFrameCount - mFrames.front()->mIndex;
  if (store) {
    candidate->mMask.AssignDetached(ioMask);
    BuildNoveltyImage(*candidate, labels);
    AccumulateNovelty(*candidate, 1);
  }

  WriteLevels(*candidate, labels, mask);
  if (inViewCode == 1) DrawStoredFrames(outColour);
  if (inViewCode == 3) DrawShares(*candidate, labels, outColour);

  mLastStats = candidate->mStats;
  if (store) {
    const int32_t radius = int32_t(2.0 * std::sqrt(double(mWidth) * double(mHeight) / double(segments)));
    BuildGrid(*candidate, mWidth, mHeight, radius);
    candidate->mColour.AssignDetached(inCurrent);
    mFrames.push_front(std::move(candidate));
    if (int32_t(mFrames.size()) > mMaxFrames) DropOldest();
  }

  if (inViewCode == 8 && !mFrames.empty()) {
    const int32_t count = int32_t(mFrames.size());
    for (int32_t y = 0; y < mHeight; ++y) {
      const int32_t* history = reinterpret_cast<const int32_t*>(mNoveltyHistory.GetRow(y));
      uint8_t* row = mask.GetRow(y);
      for (int32_t x = 0; x < mWidth; ++x) row[x] = uint8_t(history[x] / count);
    }
  }
  ++mFrameCount;
}

void SegmentedBackground::RemapStoredFrames(const HistoTracker& inTracker) {
  ProfileScope scope("Rebalance");
  for (auto& frame : mFrames) {
    if (frame->mColour.IsValid()) inTracker.Apply(ImageView<vekBGR>::Writable(frame->mColour));
  }
}

void SegmentedBackground::Rebalance(const ImageView<vekBGR>& inCurrent) {
  ProfileScope scope("Rebalance");
  for (auto& frame : mFrames) {
    const ImageView<vekBGR> colour(frame->mColour);
    if (colour.GetPixels() == nullptr) continue;
    // 64-bit sums: weight x difference over a large frame passes 2^31.
    int64_t sums[3] = {0, 0, 0};
    int64_t weights = 0;
    for (int32_t y = 0; y < mHeight; ++y) {
      const uint8_t* c = inCurrent.GetRow(y);
      const uint8_t* s = colour.GetRow(y);
      for (int32_t x = 0; x < 3 * mWidth; x += 3) {
        const int32_t w = kRebalanceReach - (std::abs(c[x] - s[x]) + std::abs(c[x + 1] - s[x + 1]) + std::abs(c[x + 2] - s[x + 2]));
        if (w <= 0) continue;
        for (int k = 0; k < 3; ++k) sums[k] += int64_t(w) * (c[x + k] - s[x + k]);
        weights += w;
      }
    }
    if (weights <= 0) continue;
    int32_t offsets[3];
    int32_t change = 0;
    for (int k = 0; k < 3; ++k) {
      offsets[k] = int32_t(sums[k] / weights);
      change += std::abs(offsets[k] - frame->mOffsets[k]);
    }
    if (change <= kRebalanceMinChange) continue;
    std::memcpy(frame->mOffsets, offsets, sizeof(offsets));
    frame->mShifted.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGB);
    const ImageView<vekBGR> shifted = ImageView<vekBGR>::Writable(frame->mShifted);
    if (shifted.GetPixels() == nullptr) continue;
    for (int32_t y = 0; y < mHeight; ++y) {
      const uint8_t* s = colour.GetRow(y);
      uint8_t* d = shifted.GetRow(y);
      for (int32_t x = 0; x < 3 * mWidth; x += 3)
        for (int k = 0; k < 3; ++k) d[x + k] = uint8_t(std::clamp(s[x + k] + offsets[k], 0, 255));
    }
  }
}

void SegmentedBackground::GatherSegmentStats(SegmentFrame& ioCandidate, const ImageView<vekBGR>& inCurrent,
                                             const LabelView& inLabels, const ImageView<vekA>& inMask,
                                             SegmentRecord* const* inRecords, int32_t inCount) {
  std::vector<SegmentStats>& stats = ioCandidate.mStats;
  stats.assign(size_t(inCount), SegmentStats{});
  for (int32_t s = 0; s < inCount; ++s) {
    const SegmentRecord& record = *inRecords[s];
    std::memcpy(stats[size_t(s)].mColour, record.mColour, 3);
    stats[size_t(s)].mPixelCount = record.mPixelCount;
    stats[size_t(s)].mCentreX = record.mX;
    stats[size_t(s)].mCentreY = record.mY;
  }
  const int32_t n = int32_t(mFrames.size());
  ImageView<vekBGR> stored[kSegmentedMaxFrames];
  ImageView<vekA> masks[kSegmentedMaxFrames];
  for (int32_t j = 0; j < n; ++j) {
    const SegmentFrame& frame = *mFrames[size_t(j)];
    stored[j] = ImageView<vekBGR>(frame.mShifted.IsValid() ? frame.mShifted : frame.mColour);
    masks[j] = ImageView<vekA>(frame.mMask);
  }
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(inLabels.GetRow(y));
    const uint8_t* mask = inMask.GetRow(y);
    const uint8_t* current = inCurrent.GetRow(y);
    const int32_t* history = reinterpret_cast<const int32_t*>(mNoveltyHistory.GetRow(y));
    for (int32_t x = 0; x < mWidth; ++x) {
      const int32_t s = labels[x];
      if (s >= inCount) continue;  // unclaimed
      SegmentStats& st = stats[size_t(s)];
      st.mMaskSum += mask[x];
      if (history[x] > 0) st.mHistorySum += history[x];
      const uint8_t* c = current + 3 * x;
      for (int32_t j = 0; j < n; ++j) {
        if (masks[j].GetPixels() != nullptr) st.mFrameMaskSum[j] += masks[j].GetRow(y)[x];
        if (stored[j].GetPixels() == nullptr) continue;
        const uint8_t* p = stored[j].GetRow(y) + 3 * x;
        const int32_t d0 = c[0] - p[0], d1 = c[1] - p[1], d2 = c[2] - p[2];
        st.mFrameDiffSum[j] += std::min((d0 * d0 + d1 * d1 + d2 * d2) >> 2, 255);
      }
    }
  }
  for (SegmentStats& st : stats) {
    const int32_t p = st.mPixelCount;
    if (p <= 0) continue;
    st.mLevel = float(double(st.mMaskSum) / (double(p) * 255.0));
    if (n > 0) st.mHistoryMean = float(double(st.mHistorySum) / (double(p) * n * 255.0));
  }
}

void SegmentedBackground::KernelSum(const SegmentFrame& inFrame, const SegmentStats& inQuery, KernelSums& ioSums) const {
  const int32_t rx = inFrame.mGrid.GetRadiusX();
  const int32_t ry = inFrame.mGrid.GetRadiusY();
  const int32_t count = int32_t(inFrame.mStats.size());
  inFrame.mGrid.VisitAround(inQuery.mCentreX, inQuery.mCentreY, [&](int32_t inRecord) {
    if (inRecord < 0 || inRecord >= count) return;
    const SegmentStats& s = inFrame.mStats[size_t(inRecord)];
    const int32_t dx = s.mCentreX - inQuery.mCentreX;
    const int32_t dy = s.mCentreY - inQuery.mCentreY;
    if (std::abs(dx) >= rx || std::abs(dy) >= ry) return;
    double colour = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double d = double(s.mColour[k]) - double(inQuery.mColour[k]);
      colour += d * d;
    }
    const double w = std::exp(-(mRgbCoeff * colour + mXyCoeff * (double(dx) * dx + double(dy) * dy)));
    ioSums.mLevel += double(s.mLevel) * w;
    ioSums.mHistory += double(s.mHistoryMean) * w;
    ioSums.mWeight += w;
  });
}

double SegmentedBackground::ScoreSegments(SegmentFrame& ioCandidate) const {
  const int32_t n = int32_t(mFrames.size());
  double noveltySum = 0.0;
  double pixelSum = 0.0;
  for (SegmentStats& q : ioCandidate.mStats) {
    const int32_t p = q.mPixelCount;
    if (p <= 0) continue;
    double fgMix = q.mLevel;
    double novelty = 0.0;
    double ratio = 0.0;
    if (n == 0) {
      q.mDiffByte = 0;
      q.mHistoryMix = 0.0f;
      q.mShare1 = q.mShare2 = 0.0f;
    } else {
      KernelSums sums;
      double sumD = 0.0, sumMask = 0.0;
      int64_t sumBytes = 0;
      for (int32_t j = 0; j < n; ++j) {
        KernelSum(*mFrames[size_t(j)], q, sums);
        const double dj = double(q.mFrameDiffSum[j]) / (double(p) * 255.0);
        sumD += dj;
        sumBytes += q.mFrameDiffSum[j] / p;
        sumMask += double(q.mFrameMaskSum[j] - q.mMaskSum) * dj / (double(p) * 255.0);
      }
      q.mDiffByte = uint8_t(std::clamp<int64_t>(sumBytes / n, 0, 255));
      const double meanDiff = sumD / n;
      const double maskDiff = sumMask / n;
      const double historyMix = (double(q.mHistoryMean) + sums.mHistory) / (sums.mWeight + 1.0);
      ratio = maskDiff / (meanDiff + kRatioFloor);
      novelty = std::clamp(meanDiff - 2.0 * historyMix, 0.0, 1.0);
      fgMix = (double(q.mLevel) + sums.mLevel) / (sums.mWeight + 1.0);
      q.mMaskDiff = float(maskDiff);
      q.mHistoryMix = float(historyMix);
      q.mShare2 = float((1.0 - fgMix) * novelty * ratio);
      q.mShare1 = float((1.0 - fgMix) * novelty * (1.0 - ratio));
    }
    q.mFgMix = float(fgMix);
    q.mNovelty = float(novelty);
    q.mOutputLevel = n < 2 ? ClampByte(std::trunc(fgMix * 255.0))
                           : ClampByte(std::trunc(novelty * 255.0 * (1.0 - ratio) * (1.0 - fgMix) + fgMix * 255.0));
    noveltySum += novelty * p;
    pixelSum += p;
  }
  return noveltySum / (pixelSum + 1.0);
}

void SegmentedBackground::BuildGrid(SegmentFrame& ioFrame, int32_t inWidth, int32_t inHeight, int32_t inRadius) {
  ioFrame.mGrid.Configure(inWidth, inHeight, inRadius / 2, inRadius / 2, inRadius, inRadius);
  ioFrame.mGrid.Clear(uint32_t(ioFrame.mStats.size()));
  for (size_t s = 0; s < ioFrame.mStats.size(); ++s)
    ioFrame.mGrid.Insert(ioFrame.mStats[s].mCentreX, ioFrame.mStats[s].mCentreY, int32_t(s));
}

void SegmentedBackground::BuildNoveltyImage(SegmentFrame& ioFrame, const LabelView& inLabels) const {
  ioFrame.mNovelty.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  const ImageView<vekA> novelty = ImageView<vekA>::Writable(ioFrame.mNovelty);
  if (novelty.GetPixels() == nullptr) return;
  const size_t count = ioFrame.mStats.size();
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(inLabels.GetRow(y));
    uint8_t* row = novelty.GetRow(y);
    for (int32_t x = 0; x < mWidth; ++x) row[x] = labels[x] < count ? ioFrame.mStats[labels[x]].mDiffByte : 0;
  }
}

void SegmentedBackground::AccumulateNovelty(const SegmentFrame& inFrame, int32_t inSign) {
  const ImageView<vekA> novelty(inFrame.mNovelty);
  if (novelty.GetPixels() == nullptr) return;
  const ImageView<PixelBytes<4>> history = ImageView<PixelBytes<4>>::Writable(mNoveltyHistory);
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* m = novelty.GetRow(y);
    int32_t* h = reinterpret_cast<int32_t*>(history.GetRow(y));
    for (int32_t x = 0; x < mWidth; ++x)
      if (m[x] > kNoveltyCentre) h[x] += (m[x] - kNoveltyCentre) * inSign * 2;
  }
}

void SegmentedBackground::WriteLevels(const SegmentFrame& inCandidate, const LabelView& inLabels,
                                      const ImageView<vekA>& ioMask) const {
  const size_t count = inCandidate.mStats.size();
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(inLabels.GetRow(y));
    uint8_t* row = ioMask.GetRow(y);
    for (int32_t x = 0; x < mWidth; ++x)
      if (labels[x] < count) row[x] = inCandidate.mStats[labels[x]].mOutputLevel;
  }
}

void SegmentedBackground::DrawStoredFrames(Image& outColour) const {
  outColour.Allocate(uint32_t(3 * mWidth), uint32_t(3 * mHeight), PixelFormat_RGB);  // false when it already fits
  const ImageView<vekBGR> out = ImageView<vekBGR>::Writable(outColour);
  if (out.GetPixels() == nullptr) return;
  if (int32_t(mFrames.size()) < kSegmentedMaxFrames) {
    for (int32_t y = 0; y < out.GetHeight(); ++y) std::memset(out.GetRow(y), 0, size_t(3 * out.GetWidth()));
  }
  for (size_t i = 0; i < mFrames.size() && i < size_t(kSegmentedMaxFrames); ++i) {
    const SegmentFrame& frame = *mFrames[i];
    const ImageView<vekBGR> source(frame.mShifted.IsValid() ? frame.mShifted : frame.mColour);
    if (source.GetPixels() == nullptr) continue;
    const int32_t x0 = int32_t(i % 3) * mWidth;
    const int32_t y0 = int32_t(i / 3) * mHeight;
    for (int32_t y = 0; y < mHeight; ++y) std::memcpy(out.GetRow(y0 + y) + 3 * x0, source.GetRow(y), size_t(3 * mWidth));
  }
}

void SegmentedBackground::DrawShares(const SegmentFrame& inCandidate, const LabelView& inLabels, Image& outColour) const {
  outColour.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGB);
  const ImageView<vekBGR> out = ImageView<vekBGR>::Writable(outColour);
  if (out.GetPixels() == nullptr) return;
  const size_t count = inCandidate.mStats.size();
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(inLabels.GetRow(y));
    uint8_t* row = out.GetRow(y);
    for (int32_t x = 0; x < mWidth; ++x) {
      if (labels[x] >= count) {
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 0;
        continue;
      }
      const SegmentStats& s = inCandidate.mStats[labels[x]];
      row[3 * x] = ClampByte(double(s.mFgMix) * 255.0);
      row[3 * x + 1] = ClampByte(double(s.mShare1) * 255.0);
      row[3 * x + 2] = ClampByte(double(s.mShare2) * 255.0);
    }
  }
}

}  // namespace vek::gfx
