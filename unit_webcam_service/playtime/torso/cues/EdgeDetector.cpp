#include "unit_webcam_service/playtime/torso/cues/EdgeDetector.h"

#include "unit_webcam_service/playtime/core/SegmentGraph.h"
#include "unit_webcam_service/playtime/torso/models/TorsoSettings.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>

namespace vek::gfx {

namespace {

// Directions of travel between pixel corners: right, down, left, up.
constexpr int32_t kStepX[4] = {1, 0, -1, 0};
constexpr int32_t kStepY[4] = {0, 1, 0, -1};
// The pixel owning the crack a step crosses, relative to the corner.
constexpr int32_t kCrackX[4] = {0, 0, -1, 0};
constexpr int32_t kCrackY[4] = {0, 0, 0, -1};
// The pixels on the left-hand and right-hand side of a step.
constexpr int32_t kLeftX[4] = {0, 0, -1, -1};
constexpr int32_t kLeftY[4] = {-1, 0, 0, -1};
constexpr int32_t kRightX[4] = {0, -1, -1, 0};
constexpr int32_t kRightY[4] = {0, 0, -1, -1};

constexpr uint16_t kNoLabel = 0xFFFF;
constexpr int kMinLinePoints = 15;

int Opposite(int inDirection) { return (inDirection + 2) & 3; }

uint8_t StrongBit(int inDirection) { return (inDirection & 1) ? kCrackStrongLeft : kCrackStrongTop; }
uint8_t BothBits(int inDirection) {
  return (inDirection & 1) ? uint8_t(kCrackStrongLeft | kCrackWeakLeft) : uint8_t(kCrackStrongTop | kCrackWeakTop);
}

struct Corner {
  int32_t mX;
  int32_t mY;
};

// RMS distance of the fit's points and the candidates from the line through the origin and the
// last candidate.
double FitError(const CrackLineFit& inFit, const Corner* inPoints, int inCount) {
  const Corner& last = inPoints[inCount - 1];
  double ux = double(last.mX) - inFit.mOriginX;
  double uy = double(last.mY) - inFit.mOriginY;
  const double length = std::sqrt(ux * ux + uy * uy);
  if (length == 0.0) return 100.0;
  ux /= length;
  uy /= length;
  double sum = uy * uy * inFit.mSxx - 2.0 * ux * uy * inFit.mSxy + ux * ux * inFit.mSyy;
  for (int i = 0; i < inCount; ++i) {
    const double x = double(inPoints[i].mX) - inFit.mOriginX;
    const double y = double(inPoints[i].mY) - inFit.mOriginY;
    const double d = x * uy - y * ux;
    sum += d * d;
  }
  return std::sqrt(std::max(0.0, sum) / double(inFit.mCount + inCount));
}

void ReverseFit(CrackLineFit& ioFit) {
  std::swap(ioFit.mStartX, ioFit.mEndX);
  std::swap(ioFit.mStartY, ioFit.mEndY);
  if (ioFit.mCount >= 6) ioFit.Centre();
}

int32_t PairKey(uint16_t inA, uint16_t inB) {
  const int32_t a = std::min(inA, inB), b = std::max(inA, inB);
  return (a << 16) | b;
}

// Adds a weight to a bin and a quarter of it to the neighbours within [inFirst, inLast].
void AddToBin(double* ioBins, int inBin, double inWeight, int inFirst, int inLast) {
  ioBins[inBin] += inWeight;
  if (inBin > inFirst) ioBins[inBin - 1] += inWeight * 0.25;
  if (inBin < inLast) ioBins[inBin + 1] += inWeight * 0.25;
}

// trunc(25 / r + 25.5) when it lies in 0..50, else -1.
int ReciprocalBin(double inR) {
  const double v = 25.0 / inR + 25.5;
  if (!(v > -1.0 && v < 51.0)) return -1;
  const int bin = int(v);
  return bin >= 0 && bin <= 50 ? bin : -1;
}

}  // namespace

void CrackLineFit::Add(int32_t inX, int32_t inY) {
  const double dx = double(inX) - mOriginX, dy = double(inY) - mOriginY;
  mSxx += dx * dx;
  mSxy += dx * dy;
  mSyy += dy * dy;
  mSx += dx;
  mSy += dy;
  ++mCount;
  mEndX = inX;
  mEndY = inY;
}

void CrackLineFit::Centre() {
  if (mCount <= 0) return;
  const double n = double(mCount);
  mOriginX = float(mOriginX + mSx / n);
  mOriginY = float(mOriginY + mSy / n);
  mSxx -= mSx * mSx / n;
  mSyy -= mSy * mSy / n;
  mSxy -= mSx * mSy / n;
  mSx = 0.0;
  mSy = 0.0;
}

IEdgeDetector* CreateEdgeDetector() { return new (std::nothrow) EdgeDetector(); }

void EdgeDetector::SetParams(const Variant& inParams) {
  const std::string mode = TorsoSettingText(inParams, "torsoEdgeDetect", "off");
  mClear = mode == "clear";
  mBreak = mode == "break";
  mDiscourage = mode == "discourage";
}

void EdgeDetector::DrawSegments(const ImageView<vekBGR>&) {}

void EdgeDetector::GetLines(std::vector<TorsoLine>& ioLines) {
  for (const EdgeLine& line : mLines) {
    TorsoLine out;
    out.mX0 = float(line.mStartX);
    out.mY0 = float(line.mStartY);
    out.mX1 = float(line.mEndX);
    out.mY1 = float(line.mEndY);
    switch (line.mClass) {
      case 2: out.mB = 1.0f; break;
      case 3: out.mG = out.mB = 1.0f; break;
      case 4: out.mG = 1.0f; break;
      default: out.mR = out.mG = out.mB = 0.5f; break;
    }
    ioLines.push_back(out);
  }
}

void EdgeDetector::Apply(const ImageView<vekBGR>& inFrame, SegmentGraph* inGraph, Image& ioPrior) {
  mLines.clear();
  mWidth = inFrame.GetWidth();
  mHeight = inFrame.GetHeight();
  mLabels = LabelView();
  mSegmentCount = 0;
  if (inGraph == nullptr || mWidth <= 0 || mHeight <= 0) return;
  inGraph->GetLabelView(mLabels);
  // Labels of another size than the frame would be read out of bounds: no lines then.
  if (mLabels.GetPixels() == nullptr || mLabels.GetWidth() != mWidth || mLabels.GetHeight() != mHeight) return;
  mSegmentCount = std::max(0, inGraph->GetSegmentCount());

  if (!MakeCrackFlags(inGraph)) return;
  TraceLines();
  ClassifyLines();

  if (!ioPrior.IsValid() || ioPrior.GetFormat() != PixelFormat_UInt8 || int32_t(ioPrior.GetWidth()) != mWidth ||
      int32_t(ioPrior.GetHeight()) != mHeight || ioPrior.GetPixels() == nullptr)
    return;
  if (!mClear && !mBreak && !mDiscourage) return;

  std::vector<uint8_t> values(size_t(mSegmentCount), 255);
  std::map<int32_t, int32_t> recorded;
  bool lowered = false;
  for (const EdgeLine& line : mLines) {
    if (line.mClass <= 1) continue;
    const auto priorAt = [&](int32_t inX, int32_t inY) {
      const int32_t x = std::clamp(inX, 0, mWidth - 1), y = std::clamp(inY, 0, mHeight - 1);
      return ioPrior.GetRow(y)[x];
    };
    const uint8_t e = std::min(priorAt(line.mStartX, line.mStartY), priorAt(line.mEndX, line.mEndY));
    if (mClear) {
      for (const uint16_t s : line.mSegments) {
        if (s < values.size() && e < values[s]) {
          values[s] = e;
          lowered = true;
        }
      }
    } else {
      for (const int32_t key : line.mPairs) {
        int32_t& cls = recorded[key];
        cls = std::max(cls, line.mClass);
      }
    }
  }

  if (mClear && lowered) {
    for (int32_t y = 0; y < mHeight; ++y) {
      const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabels.GetRow(y));
      uint8_t* prior = ioPrior.GetWritableRow(y);
      for (int32_t x = 0; x < mWidth; ++x) {
        const uint16_t s = labels[x];
        if (s < values.size()) prior[x] = std::min(prior[x], values[s]);
      }
    }
  }

  if ((mBreak || mDiscourage) && !recorded.empty()) {
    float* weights = mDiscourage ? inGraph->CopyEdgeWeights("filter", "edgemodified")
                                 : inGraph->GetEdgeWeights("filter", true);
    const SegmentEdge* edges = inGraph->GetEdges();
    const int count = inGraph->GetEdgeCount();
    if (weights == nullptr || edges == nullptr) return;
    for (int i = 0; i < count; ++i) {
      const SegmentEdge& edge = edges[i];
      if (edge.mA < 0 || edge.mB < 0 || edge.mA > 0xFFFF || edge.mB > 0xFFFF) continue;
      const auto found = recorded.find(PairKey(uint16_t(edge.mA), uint16_t(edge.mB)));
      if (found == recorded.end()) continue;
      weights[i] = found->second == 4 ? 1.0f : 1.0f - (1.0f - weights[i]) * 0.5f;
    }
  }
}

bool EdgeDetector::MakeCrackFlags(SegmentGraph* inGraph) {
  mCrackFlags.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  if (!mCrackFlags.IsValid() || mCrackFlags.GetPixels() == nullptr) return false;
  SegmentRecord** records = inGraph->GetSegments();
  const int32_t count = records ? mSegmentCount : 0;
  // Similarity exp(-d^2 / 1024) below 0.1 is strong, below 0.2 weak.
  const auto flag = [&](uint16_t inA, uint16_t inB, uint8_t inStrong, uint8_t inWeak) -> uint8_t {
    if (inA == inB || inA >= count || inB >= count || !records[inA] || !records[inB]) return 0;
    int32_t d2 = 0;
    for (int c = 0; c < 3; ++c) {
      const int32_t d = int32_t(records[inA]->mColour[c]) - int32_t(records[inB]->mColour[c]);
      d2 += d * d;
    }
    const float similarity = std::exp(-float(d2) / 1024.0f);
    if (similarity < 0.1) return inStrong;
    if (similarity < 0.2) return inWeak;
    return 0;
  };
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabels.GetRow(y));
    const uint16_t* above = y > 0 ? reinterpret_cast<const uint16_t*>(mLabels.GetRow(y - 1)) : nullptr;
    uint8_t* flags = mCrackFlags.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x) {
      uint8_t bits = 0;
      if (above) bits |= flag(labels[x], above[x], kCrackStrongTop, kCrackWeakTop);
      if (x > 0) bits |= flag(labels[x], labels[x - 1], kCrackStrongLeft, kCrackWeakLeft);
      flags[x] = bits;
    }
  }
  return true;
}

uint8_t* EdgeDetector::CrackAt(int32_t inX, int32_t inY, int inDirection) {
  const int32_t x = inX + kCrackX[inDirection], y = inY + kCrackY[inDirection];
  if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return nullptr;
  return mCrackFlags.GetWritableRow(y) + x;
}

bool EdgeDetector::Flagged(int32_t inX, int32_t inY, int inDirection, bool inStrongOnly) {
  const uint8_t* crack = CrackAt(inX, inY, inDirection);
  return crack && (*crack & (inStrongOnly ? StrongBit(inDirection) : BothBits(inDirection))) != 0;
}

void EdgeDetector::ClearCrack(uint8_t* ioCrack, int inDirection) {
  *ioCrack = uint8_t((*ioCrack & ~BothBits(inDirection)) | kCrackTraversed);
}

void EdgeDetector::SideLabels(int32_t inX, int32_t inY, int inDirection, std::vector<uint16_t>& ioLabels) const {
  const auto label = [&](int32_t inPx, int32_t inPy) {
    if (inPx < 0 || inPy < 0 || inPx >= mWidth || inPy >= mHeight) return kNoLabel;
    return reinterpret_cast<const uint16_t*>(mLabels.GetRow(inPy))[inPx];
  };
  ioLabels.push_back(label(inX + kLeftX[inDirection], inY + kLeftY[inDirection]));
  ioLabels.push_back(label(inX + kRightX[inDirection], inY + kRightY[inDirection]));
}

void EdgeDetector::TraceLines() {
  std::vector<uint16_t> forward, backward;
  for (int32_t y = 0; y < mHeight; ++y) {
    for (int32_t x = 0; x < mWidth; ++x) {
      if ((mCrackFlags.GetRow(y)[x] & (kCrackStrongTop | kCrackStrongLeft)) == 0) continue;
      for (int d = 0; d < 4; ++d) {
        if (!Flagged(x, y, d, true)) continue;
        const int32_t nx = x + kStepX[d], ny = y + kStepY[d];
        if (nx < 0 || ny < 0 || nx > mWidth - 1 || ny > mHeight - 1) continue;
        ClearCrack(CrackAt(x, y, d), d);
        CrackLineFit fit;
        fit.mOriginX = float(x);
        fit.mOriginY = float(y);
        fit.mStartX = fit.mEndX = x;
        fit.mStartY = fit.mEndY = y;
        fit.Add(nx, ny);
        forward.clear();
        SideLabels(x, y, d, forward);
        if (!FollowCrack(fit, forward)) continue;
        CrackLineFit back = fit;
        ReverseFit(back);
        backward.clear();
        if (FollowCrack(back, backward)) {
          fit = back;
          std::reverse(backward.begin(), backward.end());
          backward.insert(backward.end(), forward.begin(), forward.end());
          forward.swap(backward);
        }
        if (fit.mCount >= kMinLinePoints) MakeLine(fit, forward);
      }
    }
  }
}

bool EdgeDetector::FollowCrack(CrackLineFit& ioFit, std::vector<uint16_t>& ioLabels) {
  CrackLineFit saved = ioFit;
  size_t savedLength = ioLabels.size();
  mUndo.clear();
  int previous = 4;  // the first step always makes a checkpoint
  for (;;) {
    const double threshold = ioFit.mCount >= 8 ? 1.1 : 0.9;
    double best = threshold;
    int bestDirection = -1;
    const auto consider = [&](const Corner* inPoints, int inCount, int inFirst) {
      const double error = FitError(ioFit, inPoints, inCount);
      if (error < best) {
        best = error;
        bestDirection = inFirst;
      }
    };
    Corner pts[4];
    const int32_t ex = ioFit.mEndX, ey = ioFit.mEndY;
    for (int i = 0; i < 4; ++i) {
      if (!Flagged(ex, ey, i, false)) continue;
      pts[0] = {ex + kStepX[i], ey + kStepY[i]};
      consider(pts, 1, i);
      for (int k = 0; k < 4 && k != Opposite(i); ++k) {
        if (!Flagged(pts[0].mX, pts[0].mY, k, false)) continue;
        pts[1] = {pts[0].mX + kStepX[k], pts[0].mY + kStepY[k]};
        consider(pts, 2, i);
        for (int m = 0; m < 4 && m != Opposite(k); ++m) {
          if (!Flagged(pts[1].mX, pts[1].mY, m, false)) continue;
          pts[2] = {pts[1].mX + kStepX[m], pts[1].mY + kStepY[m]};
          consider(pts, 3, i);
          for (int n = 0; n < 4 && n != Opposite(m); ++n) {
            if (!Flagged(pts[2].mX, pts[2].mY, n, false)) continue;
            pts[3] = {pts[2].mX + kStepX[n], pts[2].mY + kStepY[n]};
            consider(pts, 4, i);
          }
        }
      }
    }
    if (bestDirection < 0) break;
    uint8_t* crack = CrackAt(ex, ey, bestDirection);
    const uint8_t old = *crack;
    ClearCrack(crack, bestDirection);
    SideLabels(ex, ey, bestDirection, ioLabels);
    ioFit.Add(ex + kStepX[bestDirection], ey + kStepY[bestDirection]);
    if (bestDirection <= previous) {
      saved = ioFit;
      savedLength = ioLabels.size();
      mUndo.clear();
    } else {
      mUndo.push_back({ex + kCrackX[bestDirection], ey + kCrackY[bestDirection], old});
    }
    previous = bestDirection;
  }
  ioFit = saved;
  ioLabels.resize(savedLength);
  for (auto it = mUndo.rbegin(); it != mUndo.rend(); ++it) mCrackFlags.GetWritableRow(it->mY)[it->mX] = it->mOld;
  mUndo.clear();
  return ioFit.mCount > 3;
}

void EdgeDetector::MakeLine(CrackLineFit& ioFit, const std::vector<uint16_t>& inLabels) {
  EdgeLine line;
  const double sx = ioFit.mStartX, sy = ioFit.mStartY, ex = ioFit.mEndX, ey = ioFit.mEndY;
  const double distance = std::sqrt((ex - sx) * (ex - sx) + (ey - sy) * (ey - sy));
  double x0 = sx, y0 = sy, x1 = ex, y1 = ey;
  if (distance > 0.01) {
    ioFit.Centre();
    const double ux = (ex - sx) / distance, uy = (ey - sy) / distance;
    const double r = 2.0 * ux * uy * ioFit.mSxy + ux * ux * ioFit.mSxx + uy * uy * ioFit.mSyy;
    if (r != 0.0) {
      const double e = -((ioFit.mSyy - ioFit.mSxx) * ux * uy + (ux * ux - uy * uy) * ioFit.mSxy) / r;
      double vx = ux + e * uy, vy = uy - e * ux;
      const double length = std::sqrt(vx * vx + vy * vy);
      vx /= length;
      vy /= length;
      const double half = distance * 0.5;
      x0 = ioFit.mOriginX - half * vx;
      y0 = ioFit.mOriginY - half * vy;
      x1 = ioFit.mOriginX + half * vx;
      y1 = ioFit.mOriginY + half * vy;
    }
  }
  line.mStartX = ioFit.mStartX;
  line.mStartY = ioFit.mStartY;
  line.mEndX = ioFit.mEndX;
  line.mEndY = ioFit.mEndY;
  line.mMidX = float((x0 + x1) * 0.5);
  line.mMidY = float((y0 + y1) * 0.5);
  line.mDx = float(x1 - x0);
  line.mDy = float(y1 - y0);
  line.mWeight = float(distance);

  const int length = int(inLabels.size());
  for (int i = 10; i <= length - 11; ++i) line.mSegments.push_back(inLabels[size_t(i)]);
  std::sort(line.mSegments.begin(), line.mSegments.end());
  line.mSegments.erase(std::unique(line.mSegments.begin(), line.mSegments.end()), line.mSegments.end());
  for (int i = 4; i < length - 4; i += 2) {
    const int32_t key = PairKey(inLabels[size_t(i)], inLabels[size_t(i) + 1]);
    if (line.mPairs.empty() || line.mPairs.back() != key) line.mPairs.push_back(key);
  }

  const int32_t left = mWidth / 12, right = 11 * mWidth / 12;
  if ((line.mStartX < left && line.mEndX < left) || (line.mStartX > right && line.mEndX > right)) line.mWeight *= 0.1f;
  line.mClass = 1;
  mLines.push_back(std::move(line));
}

void EdgeDetector::ClassifyLines() {
  if (mLines.empty()) return;
  const double w2 = mWidth / 2.0, h2 = mHeight / 2.0;
  const int32_t cx = int32_t(w2), cy = int32_t(h2);

  // Where each line crosses the centre column, as the reciprocal of its height over the centre row.
  double crossings[51] = {};
  std::vector<int> bins(mLines.size(), -1);
  for (size_t i = 0; i < mLines.size(); ++i) {
    const EdgeLine& line = mLines[i];
    int bin = 25;
    if (line.mDx != 0.0f) {
      const double yc = (line.mMidY - cy) - double(line.mDy) * (line.mMidX - cx) / line.mDx;
      bin = ReciprocalBin(yc / h2);
    }
    bins[i] = bin;
    if (bin >= 0) AddToBin(crossings, bin, line.mWeight, 0, 50);
  }
  int c = 0;
  for (int b = 1; b <= 50; ++b)
    if (crossings[b] > crossings[c]) c = b;
  const double peak = crossings[c];
  if (peak > 20.0) {
    for (size_t i = 0; i < mLines.size(); ++i)
      if (bins[i] >= 0 && std::abs(bins[i] - c) <= 2) mLines[i].mClass = 4;
  } else {
    c = 25;
  }

  double g = h2 + (25 - c) * 5 * h2 / 25.0;
  if (peak != 0.0 && mMemoryWeight > 20.0) g = (peak * g + 5.0 * mMemorySum) / (5.0 * mMemoryWeight + peak);

  // Seven horizons around the estimate: where the flatter lines reach each.
  bool won = false;
  double bestScore = -1.0, bestHorizon = 0.0;
  int bestMain = -1, bestSecond = -1;
  std::vector<int> bestBins;
  std::vector<int> trialBins(mLines.size());
  for (int t = 0; t < 7; ++t) {
    const double u = g + (t - 3) * 0.1 * h2;
    double sums[61] = {};
    for (size_t i = 0; i < mLines.size(); ++i) {
      const EdgeLine& line = mLines[i];
      trialBins[i] = -1;
      if (std::fabs(line.mDy) > std::fabs(line.mDx)) continue;
      int bin = 25;
      if (line.mDy != 0.0f) {
        const double x = line.mMidX + (u - line.mMidY) * double(line.mDx) / line.mDy;
        const double xu = (x - w2) / w2;
        if (xu >= -1.0 && xu < 1.0) {
          bin = 51 + std::min(9, int((xu + 1.0) * 0.5 * 10.0));
        } else {
          const double v = 25.0 / xu + 25.5;
          bin = v <= 0.0 ? 0 : v >= 50.0 ? 50 : int(v);
        }
      }
      trialBins[i] = bin;
      if (bin <= 50) AddToBin(sums, bin, line.mWeight, 0, 50);
      else AddToBin(sums, bin, line.mWeight, 51, 60);
    }
    int v = -1;
    for (int b = 1; b <= 60; ++b)
      if (sums[b] > 40.0 && (v < 0 || sums[b] > sums[v])) v = b;
    if (v < 0) continue;
    int first, last;
    if (v == 25) first = 51, last = 60;
    else if (v > 51) first = 0, last = 50;
    else if (v > 25) first = 0, last = 25;
    else first = 25, last = 50;
    int second = first;
    for (int b = first + 1; b <= last; ++b)
      if (sums[b] > sums[second]) second = b;
    const double score = sums[second] * 0.5 + sums[v];
    if (score > bestScore) {
      won = true;
      bestScore = score;
      bestHorizon = u;
      bestMain = v;
      bestSecond = sums[second] > 40.0 ? second : -1;
      bestBins = trialBins;
    }
  }
  if (!won) return;
  mMemorySum = bestHorizon * bestScore + 0.9 * mMemorySum;
  mMemoryWeight = 0.9 * mMemoryWeight + bestScore;
  for (size_t i = 0; i < mLines.size(); ++i) {
    if (bestBins[i] < 0) continue;
    if (bestBins[i] == bestMain) mLines[i].mClass = 3;
    else if (bestBins[i] == bestSecond) mLines[i].mClass = 2;
  }
}

}  // namespace vek::gfx
