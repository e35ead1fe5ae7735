#include "unit_webcam_service/playtime/torso/models/TorsoAdjustModel.h"

#include "unit_webcam_service/gfx/filters/EdgeGrowing.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

constexpr int kLevels = 10;
constexpr int kTextureLevels = 5;
constexpr int kBodyRows = 8;
constexpr int kBandSteps = 3;
// Penalty outside the outer limit: 64 next to it, 12 more for every further column.
constexpr int kLimitPenalty = 64;
constexpr int kLimitPenaltyStep = 12;

bool Matches(const Image& inImage, int inBytesPerPixel, int inWidth, int inHeight) {
  return inImage.IsValid() && inImage.GetBytesPerPixel() == inBytesPerPixel && int(inImage.GetWidth()) == inWidth &&
         int(inImage.GetHeight()) == inHeight && inImage.GetPixels() != nullptr;
}

}  // namespace

std::unique_ptr<TorsoAdjust> CreateTorsoAdjustModel() {
  return std::unique_ptr<TorsoAdjust>(new (std::nothrow) TorsoAdjustModel());
}

TorsoAdjustModel::TorsoAdjustModel()
    : mQuantizer(kLevels, kTextureLevels, TorsoQuantizer::Kind_RGB), mForeground(&mQuantizer), mBackground(&mQuantizer) {}

void TorsoAdjustModel::SetGuide(const Image& inGuide) {
  if (inGuide.IsValid()) mGuide = inGuide;
}

void TorsoAdjustModel::RunRows(void (TorsoAdjustModel::*inRoutine)(int), int64_t inPixelWork) {
  mRowCounter.store(0);
  RunJobOnPool(*this, inRoutine, nullptr, inPixelWork * mWidth * mHeight);
}

bool TorsoAdjustModel::Adjust(const Image& inImage, bool inResizeHead, const Rect& inFaceBox, const Image& inEdges,
                              const Image& inMask, Image& ioOutput) {
  ProfileScope scope("Torso Adjust");
  const int W = int(ioOutput.GetWidth()), H = int(ioOutput.GetHeight());
  if (!Matches(ioOutput, 1, W, H) || W < 1 || H < 1 || !Matches(inImage, 3, W, H)) {
    mGuide.Reset();
    return true;
  }
  mWidth = W;
  mHeight = H;
  mCentreX = std::clamp((inFaceBox.x0 + inFaceBox.x1) / 2, 0, W - 1);
  mCentreY = std::clamp((inFaceBox.y0 + inFaceBox.y1) / 2, 0, H - 1);
  if (inResizeHead) {
    mHalfWidth = (inFaceBox.x1 - inFaceBox.x0) / 2;
    mHalfHeight = (inFaceBox.y1 - inFaceBox.y0) / 2;
  }
  mImage = &inImage;
  // Edges, guide or mask of another size than the output are left out rather than read past.
  mEdges = Matches(inEdges, 1, W, H) ? &inEdges : nullptr;
  if (mGuide.IsValid() && !Matches(mGuide, 1, W, H)) mGuide.Reset();
  const bool haveMask = Matches(inMask, 1, W, H);

  // The mask may be the output itself: everything taken from it is taken before the output is written.
  if (haveMask) LearnColours(inImage, inMask);
  if (mForeground.GetTotal() == 0 || mBackground.GetTotal() == 0) SeedFromTemplates(inImage);

  mProbability.Allocate(uint32_t(W), uint32_t(H), PixelFormat_UInt8);
  mScore.Allocate(uint32_t(W), uint32_t(H), PixelFormat_Int32);
  if (mProbability.GetPixels() == nullptr || mScore.GetPixels() == nullptr ||
      !mRowScratch.Allocate(size_t(2) * size_t(W + 1))) {
    mGuide.Reset();
    return true;
  }
  mProbabilityRows = mProbability.GetWritablePixels();
  mProbabilityStride = mProbability.GetStride();
  mScoreRows = mScore.GetWritablePixels();
  mScoreStride = mScore.GetStride();

  // The probability depends on the bin alone: worked out once per bin.
  const int32_t* fg = mForeground.GetCounts();
  const int32_t* bg = mBackground.GetCounts();
  const double fgTotal = mForeground.GetTotal(), bgTotal = mBackground.GetTotal();
  mBinProbability.assign(size_t(mQuantizer.GetBinCount()), 0);
  if (fgTotal > 0 && bgTotal > 0) {
    for (int b = 0; b < mQuantizer.GetBinCount(); ++b) {
      if (fg[b] == 0 && bg[b] == 0) continue;
      const double pf = fg[b] / fgTotal, pb = bg[b] / bgTotal;
      mBinProbability[size_t(b)] = uint8_t(pf * 255.0 / (pb + pf));
    }
  }
  // Each pass's work a pixel in light pixels' work, from its time on one thread at 320x180: the
  // probabilities some 1.4 ns (a bin and a table), the scores some 9 ns (prefix sums, the edge
  // scans both ways and the row's costs); the guide and the mask add to the scores, light rows.
  RunRows(&TorsoAdjustModel::ProbabilityRows, 4);
  RunRows(&TorsoAdjustModel::ScoreRows, 30);
  if (mGuide.IsValid()) RunRows(&TorsoAdjustModel::GuideRows, 1);
  mMaskRunCount = 0;
  if (haveMask) {
    mMask = &inMask;
    mMaskPenalty.resize(size_t(W) + 1);
    for (int d = 0; d <= W; ++d) mMaskPenalty[size_t(d)] = int32_t(std::pow(double(d), 1.5));
    mMaskRuns.resize(size_t(H));
    RunRows(&TorsoAdjustModel::MaskRows, 1);
    mMaskRunCount = H;
  }

  FindShoulder(false);
  FindShoulder(true);
  ApplyLimits();
  FindHeadTop(haveMask);
  mMask = nullptr;
  TraceOutline(mScore, mCentreX, mHeadTop, int(0.75 * mHalfWidth), mPositionWeight, mBottomUp, mOutline, mTraceWork);

  uint8_t* out = ioOutput.GetWritablePixels();
  const int stride = ioOutput.GetStride();
  for (int y = 0; y < H; ++y) {
    uint8_t* row = out + int64_t(y) * stride;
    std::memset(row, 0, size_t(W));
    const int left = std::clamp(mOutline[size_t(y)].mLeft, 0, W), right = std::clamp(mOutline[size_t(y)].mRight, 0, W);
    if (right > left) std::memset(row + left, 255, size_t(right - left));
  }
  mPreviousOutline = mOutline;
  AddEdge(ioOutput, 255, 0, 128, kBandSteps);
  AddEdge(ioOutput, 128, 255, 128, kBandSteps);
  if (!haveMask) LearnColours(inImage, ioOutput);

  mGuide.Reset();
  mImage = nullptr;
  mEdges = nullptr;
  mAdjusted = true;
  return true;
}

void TorsoAdjustModel::LearnColours(const Image& inImage, const Image& inMask) {
  mQuantizer.Accumulate(inImage, false);
  mQuantizer.Equalise();
  const int W = mWidth, H = mHeight;
  KeepHistogramsInRange(mForeground, mBackground, int64_t(W) * H, mTotalLimit);
  for (int y = 0; y < H; ++y) {
    const uint8_t* pixel = inImage.GetRow(y);
    const uint8_t* mask = inMask.GetRow(y);
    for (int x = 0; x < W; ++x, pixel += 3) {
      if (mask[x] == 0) {
        mBackground.Add(BinOf(pixel));
      } else if (mask[x] == 255) {
        mForeground.Add(BinOf(pixel));
      }
    }
  }
  if (mGuide.IsValid()) {
    int64_t s = 0, t = 0;
    for (int y = 0; y < H; ++y) {
      const uint8_t* mask = inMask.GetRow(y);
      const uint8_t* guide = mGuide.GetRow(y);
      for (int x = 0; x < W; ++x) {
        s += mask[x];
        t += int64_t(mask[x]) * guide[x];
      }
    }
    mGuideWeight = s == 0 ? 0.0f : float(std::clamp((double(t) / double(s) - 128.0) * 0.5 / 127.0, 0.0, 0.5));
  }
  int64_t n = 0, c = 0;
  for (int y = std::max(0, H - kBodyRows); y < H; ++y) {
    const uint8_t* mask = inMask.GetRow(y);
    for (int x = 0; x < W; ++x) {
      if (mask[x] != 255) continue;
      ++n;
      c += x;
    }
  }
  if (mBodyCentreX < 0.0f) {
    mBodyCentreX = float(mCentreX);
  } else if (n > 0) {
    mBodyCentreX = float(0.2 * double(c / n) + 0.8 * double(mBodyCentreX));
  }
}

void TorsoAdjustModel::SeedFromTemplates(const Image& inImage) {
  mQuantizer.Accumulate(inImage, false);
  mQuantizer.Equalise();
  const int W = mWidth, H = mHeight, cx = mCentreX;
  const double cy = mCentreY, hw = mHalfWidth, hh = mHalfHeight;
  // Template offsets from the centre column, by row.
  const Point outer[] = {{0, 0},         {0, cy - 2.3 * hh},          {0.5 * hw, cy - 2.3 * hh},
                         {1.3 * hw, cy - 1.8 * hh}, {1.3 * hw, cy + 0.8 * hh}, {2.5 * hw, cy + 1.4 * hh},
                         {3 * hw, double(H)}};
  const Point inner[] = {{0, 0},          {0, cy - 1.8 * hh},          {0.5 * hw, cy - 1.3 * hh},
                         {0.5 * hw, cy + 1.2 * hh}, {1.5 * hw, cy + 1.7 * hh}, {1.6 * hw, double(H)}};
  std::vector<OutlineRow> outerRows(size_t(H), OutlineRow{cx, cx}), innerRows(size_t(H), OutlineRow{cx, cx});
  auto rasterise = [&](const Point* inOffsets, int inCount, std::vector<OutlineRow>& ioRows) {
    std::vector<Point> left(static_cast<size_t>(inCount)), right(static_cast<size_t>(inCount));
    for (int i = 0; i < inCount; ++i) {
      const double offset = std::trunc(inOffsets[i].mX);
      left[size_t(i)] = Point{cx - offset, inOffsets[i].mY};
      right[size_t(i)] = Point{cx + offset, inOffsets[i].mY};
    }
    RasterisePolyline(left.data(), inCount, ioRows, &OutlineRow::mLeft);
    RasterisePolyline(right.data(), inCount, ioRows, &OutlineRow::mRight);
  };
  rasterise(outer, int(std::size(outer)), outerRows);
  rasterise(inner, int(std::size(inner)), innerRows);
  KeepHistogramsInRange(mForeground, mBackground, int64_t(W) * H, mTotalLimit);
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = inImage.GetRow(y);
    const OutlineRow o = outerRows[size_t(y)], i = innerRows[size_t(y)];
    for (int x = 0; x < W; ++x) {
      if (x < o.mLeft || x >= o.mRight) mBackground.Add(BinOf(row + 3 * x));
      if (x >= i.mLeft && x < i.mRight) mForeground.Add(BinOf(row + 3 * x));
    }
  }
  mBodyCentreX = float(cx);
}

void TorsoAdjustModel::ProbabilityRows(int) {
  const uint8_t* table = mBinProbability.data();
  ForEachClaimedRow(mRowCounter, mHeight, 1, [&](int y) {
    const uint8_t* pixel = mImage->GetRow(y);
    uint8_t* out = mProbabilityRows + int64_t(y) * mProbabilityStride;
    for (int x = 0; x < mWidth; ++x, pixel += 3) out[x] = table[BinOf(pixel)];
  });
}

void TorsoAdjustModel::ScoreRows(int inJob) {
  const int W = mWidth, cx = mCentreX;
  const double factor = mOuterEdgeFactor;
  int32_t* prefix = mRowScratch.For(inJob).data();
  int32_t* edge = prefix + W;
  ForEachClaimedRow(mRowCounter, mHeight, 1, [&](int y) {
    const uint8_t* probability = mProbabilityRows + int64_t(y) * mProbabilityStride;
    int32_t sum = 0;
    for (int x = 0; x < W; ++x) prefix[x] = sum += probability[x];
    const uint8_t* edges = mEdges ? mEdges->GetRow(y) : nullptr;
    if (edges == nullptr) {
      std::fill(edge, edge + W, 0);
    } else if (factor == 0.0) {
      for (int x = 0; x < W; ++x) edge[x] = edges[x];
    } else {
      // A strong edge weakens the edges behind it (towards the centre), fading by half a level a column.
      auto scan = [&](int inX, double& ioRunning) {
        const int32_t term = int32_t(double(edges[inX]) - ioRunning * factor);
        ioRunning = term > ioRunning - 0.5 ? double(term) : ioRunning - 0.5;
        edge[inX] = term;
      };
      double running = 0.0;
      for (int x = 0; x < cx; ++x) scan(x, running);
      running = 0.0;
      for (int x = W - 1; x >= cx; --x) scan(x, running);
    }
    int32_t* score = ScoreRow(y);
    score[0] = 0;
    score[W - 1] = 0;
    for (int i = 1; i < W - 1; ++i) {
      const int r = std::min({i, W - 1 - i, 8});
      const int32_t e = (prefix[i + r] - prefix[i + 1] + prefix[i - r] - prefix[i - 1]) / 8;
      score[i] = (i < cx ? e : i > cx ? -e : 0) + edge[i];
    }
  });
}

void TorsoAdjustModel::GuideRows(int) {
  const float weight = mGuideWeight;
  ForEachClaimedRow(mRowCounter, mHeight, 1, [&](int y) {
    const uint8_t* guide = mGuide.GetRow(y);
    int32_t* score = ScoreRow(y);
    for (int x = 0; x < mWidth; ++x) {
      const int g = guide[x];
      if (g > 128) {
        score[x] -= 4 * (g - 128);
      } else {
        score[x] = int32_t(float(score[x]) + float(g - 128) * weight);
      }
    }
  });
}

void TorsoAdjustModel::MaskRows(int) {
  const int W = mWidth, cx = mCentreX;
  const int32_t* penalty = mMaskPenalty.data();
  ForEachClaimedRow(mRowCounter, mHeight, 1, [&](int y) {
    const uint8_t* mask = mMask->GetRow(y);
    int x = W - 1;
    while (x >= 0 && mask[x] != 255) --x;
    OutlineRow run{cx, cx};
    if (x >= 0) {
      run.mRight = x == W - 1 ? W - 1 : x + 1;
      while (x >= 0 && mask[x] == 255) --x;
      run.mLeft = x + 1;
    }
    mMaskRuns[size_t(y)] = run;
    int32_t* score = ScoreRow(y);
    for (int i = 0; i < W; ++i) score[i] -= penalty[i < cx ? std::abs(run.mLeft - i) : std::abs(i - run.mRight)];
  });
}

int TorsoAdjustModel::FindBoundaryRow(Box inBox, double inWeight, double inPrior) {
  const int W = mWidth, H = mHeight;
  inBox.mLeft = std::clamp(inBox.mLeft, 0, W);
  inBox.mRight = std::clamp(inBox.mRight, inBox.mLeft, W);
  inBox.mTop = std::clamp(inBox.mTop, 0, H);
  inBox.mBottom = std::clamp(inBox.mBottom, 0, H);
  if (inBox.mBottom <= inBox.mTop) return 0;
  // Probability sums of rows top - 10 .. bottom + 10, each row index clamped into the image.
  const int first = inBox.mTop - 10;
  std::vector<int64_t> sums(size_t(inBox.mBottom - inBox.mTop + 21));
  for (size_t k = 0; k < sums.size(); ++k) {
    const uint8_t* row = mProbabilityRows + int64_t(std::clamp(first + int(k), 0, H - 1)) * mProbabilityStride;
    int64_t sum = 0;
    for (int x = inBox.mLeft; x < inBox.mRight; ++x) sum += row[x];
    sums[k] = sum;
  }
  auto rowSum = [&](int inRow) { return sums[size_t(inRow - first)]; };
  const int boxWidth = inBox.mRight - inBox.mLeft;
  double best = -100000.0;
  int bestRow = 0;
  for (int i = inBox.mTop; i < inBox.mBottom; ++i) {
    double value = inPrior >= 0.0 ? -double(boxWidth) * std::fabs(double(i) - inPrior) : 0.0;
    if (inWeight > 0.0) {
      const int32_t* score = ScoreRow(i);
      int64_t sum = 0;
      for (int x = inBox.mLeft; x < inBox.mRight; ++x) sum += score[x];
      value += std::trunc(inWeight * 10.0 * double(sum));
    }
    int64_t below = 0, above = 0;
    for (int k = 2; k <= 10; ++k) {
      below += rowSum(i + k);
      above += rowSum(i - k);
    }
    value += double(below - above);
    if (value > best) {
      best = value;
      bestRow = i;
    }
  }
  return bestRow;
}

void TorsoAdjustModel::FindShoulder(bool inRight) {
  const double cx = mCentreX, cy = mCentreY, hw = mHalfWidth, hh = mHalfHeight;
  float& shoulder = inRight ? mRightShoulderRow : mLeftShoulderRow;
  Box& box = inRight ? mRightShoulderBox : mLeftShoulderBox;
  box.mLeft = inRight ? mCentreX : int(cx - 2.8 * hw);
  box.mRight = inRight ? int(cx + 2.8 * hw) : mCentreX;
  box.mTop = int(cy + 0.5 * hh);
  box.mBottom = int(std::max(cy + 2.0 * hh, std::min(cy + 3.5 * hh, double(shoulder) + hh)));
  const int row = FindBoundaryRow(box, 0.2, shoulder);
  shoulder = shoulder <= 0.0f ? float(row) : float(0.2 * row + 0.8 * double(shoulder));
}

void TorsoAdjustModel::ApplyLimits() {
  const int W = mWidth, H = mHeight;
  const double cx = mCentreX, cy = mCentreY, hw = mHalfWidth, hh = mHalfHeight, bx = mBodyCentreX;
  const double higherShoulder = std::min(mLeftShoulderRow, mRightShoulderRow);
  std::vector<OutlineRow> outer(size_t(H), OutlineRow{0, W}), inner(size_t(H), OutlineRow{mCentreX, mCentreX});
  for (int k = -1; k <= 1; k += 2) {
    const double S = k < 0 ? mLeftShoulderRow : mRightShoulderRow;
    const Point outerLimit[] = {{cx, 0},
                                {cx, cy - 3 * hh},
                                {cx + k * hw, cy - 2.8 * hh},
                                {cx + 2 * k * hw, cy - 2 * hh},
                                {cx + 2 * k * hw, S - 0.8 * hh},
                                {bx + 3.5 * k * hw, S - 0.5 * hh},
                                {bx + 4.5 * k * hw, double(H)}};
    const Point innerZone[] = {{cx, 0},
                               {cx, cy - 1.8 * hh},
                               {cx + 0.5 * k * hw, cy - 1.5 * hh},
                               {cx + 0.8 * k * hw, cy - 0.9 * hh},
                               {cx + 0.8 * k * hw, cy - 0.6 * hh},
                               {cx + 0.5 * k * hw, cy + 0.2 * hh},
                               {cx, cy + 0.5 * hh},
                               {cx, higherShoulder},
                               {bx, S},
                               {bx + 1.5 * k * hw, S + 0.5 * hh},
                               {bx + 2.2 * k * hw, double(H)}};
    int32_t OutlineRow::*side = k < 0 ? &OutlineRow::mLeft : &OutlineRow::mRight;
    RasterisePolyline(outerLimit, int(std::size(outerLimit)), outer, side);
    RasterisePolyline(innerZone, int(std::size(innerZone)), inner, side);
  }
  const int32_t zone = int32_t(mInnerZoneFactor * 256.0);
  for (int y = 0; y < H; ++y) {
    int32_t* score = ScoreRow(y);
    const OutlineRow o = outer[size_t(y)], i = inner[size_t(y)];
    for (int x = o.mLeft - 1, p = kLimitPenalty; x >= 0; --x, p += kLimitPenaltyStep) score[x] -= p;
    for (int x = o.mRight, p = kLimitPenalty; x < W; ++x, p += kLimitPenaltyStep) score[x] -= p;
    for (int x = i.mLeft; x < i.mRight; ++x) score[x] -= zone;
  }
}

void TorsoAdjustModel::FindHeadTop(bool inHaveMask) {
  const double cx = mCentreX, cy = mCentreY, hw = mHalfWidth, hh = mHalfHeight;
  const Box box{int(cx - 0.5 * hw), int(cy - 3 * hh), int(cx + 0.5 * hw), int(cy - 1.5 * hh)};
  mHeadTop = FindBoundaryRow(box, 1.0, mHeadTop);
  if (!inHaveMask || mHeadTop < 0 || mHeadTop >= mMaskRunCount) return;
  auto hasRun = [&](int inRow) { return mMaskRuns[size_t(inRow)].mLeft < mMaskRuns[size_t(inRow)].mRight; };
  if (!hasRun(mHeadTop)) return;
  while (mHeadTop > 0 && hasRun(mHeadTop - 1)) --mHeadTop;
}

void TorsoAdjustModel::RasteriseSegment(int inX0, int inY0, int inX1, int inY1, std::vector<OutlineRow>& ioRows,
                                        int32_t OutlineRow::*inSide) const {
  if (inY0 > inY1) {
    std::swap(inX0, inX1);
    std::swap(inY0, inY1);
  }
  if (inY0 == inY1) return;
  const float step = float(inX1 - inX0) / float(inY1 - inY0);
  const int first = std::max(inY0, 0), end = std::min(inY1, mHeight);
  float x = float(inX0) + step * float(first - inY0);
  for (int y = first; y < end; ++y, x += step) ioRows[size_t(y)].*inSide = std::clamp(int32_t(x), 0, mWidth);
}

void TorsoAdjustModel::RasterisePolyline(const Point* inPoints, int inCount, std::vector<OutlineRow>& ioRows,
                                         int32_t OutlineRow::*inSide) const {
  for (int i = 0; i + 1 < inCount; ++i) {
    RasteriseSegment(int(inPoints[i].mX), int(inPoints[i].mY), int(inPoints[i + 1].mX), int(inPoints[i + 1].mY), ioRows,
                     inSide);
  }
}

void TorsoAdjustModel::DrawDebugView(Image& outView) {
  if (!mAdjusted) return;
  const int W = mWidth, H = mHeight;
  outView.Allocate(uint32_t(W), uint32_t(H), PixelFormat_RGB);
  if (outView.GetPixels() == nullptr) return;
  uint8_t* pixels = outView.GetWritablePixels();
  const int stride = outView.GetStride();
  for (int y = 0; y < H; ++y) {
    const int32_t* score = reinterpret_cast<const int32_t*>(mScore.GetRow(y));
    uint8_t* row = pixels + int64_t(y) * stride;
    for (int x = 0; x < W; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = uint8_t(std::clamp(score[x], 0, 255));
  }
  auto put = [&](int inX, int inY, uint8_t inR, uint8_t inG, uint8_t inB) {
    if (inX < 0 || inX >= W || inY < 0 || inY >= H) return;
    uint8_t* p = pixels + int64_t(inY) * stride + 3 * inX;
    p[0] = inR;
    p[1] = inG;
    p[2] = inB;
  };
  auto row = [&](int inY, int inX0, int inX1, uint8_t inR, uint8_t inG, uint8_t inB) {
    for (int x = std::max(inX0, 0); x < std::min(inX1, W); ++x) put(x, inY, inR, inG, inB);
  };
  for (const Box& box : {mLeftShoulderBox, mRightShoulderBox}) {
    row(box.mTop, box.mLeft, box.mRight + 1, 255, 0, 0);
    row(box.mBottom, box.mLeft, box.mRight + 1, 255, 0, 0);
  }
  row(int(mLeftShoulderRow), mLeftShoulderBox.mLeft, mLeftShoulderBox.mRight + 1, 255, 128, 0);
  row(int(mRightShoulderRow), mRightShoulderBox.mLeft, mRightShoulderBox.mRight + 1, 255, 128, 0);
  const double cx = mCentreX, cy = mCentreY, hw = mHalfWidth, hh = mHalfHeight;
  const int headLeft = int(cx - 0.5 * hw), headRight = int(cx + 0.5 * hw);
  row(int(cy - 3 * hh), headLeft, headRight, 0, 255, 128);
  row(int(cy - 1.5 * hh), headLeft, headRight, 0, 255, 128);
  row(mHeadTop, headLeft, headRight, 255, 255, 128);
  for (int y = 0; y < mMaskRunCount; ++y) {
    put(mMaskRuns[size_t(y)].mLeft, y, 0, 255, 128);
    put(mMaskRuns[size_t(y)].mRight, y, 0, 255, 128);
  }
  const int rows = std::min(H, int(mPreviousOutline.size()));
  auto outline = [&](int32_t OutlineRow::*inSide, uint8_t inR, uint8_t inG, uint8_t inB) {
    for (int y = 0; y < rows; ++y) {
      const int x = mPreviousOutline[size_t(y)].*inSide;
      put(x, y, inR, inG, inB);
      if (!mBottomUp || y + 1 >= rows) continue;
      const int next = mPreviousOutline[size_t(y + 1)].*inSide;
      for (int between = std::min(x, next) + 1; between < std::max(x, next); ++between) put(between, y, inR, inG, inB);
    }
  };
  outline(&OutlineRow::mLeft, 255, 0, 255);
  outline(&OutlineRow::mRight, 255, 255, 0);
  for (int y = std::max(0, H - kBodyRows); y < H; ++y) put(int(mBodyCentreX), y, 0, 255, 255);
}

}  // namespace vek::gfx
