#include "unit_webcam_service/output/filters/ColourRebalanceFilterImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/Atomic.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::gfx {

namespace {

constexpr float kDecay = 0.95f;

// Statistics of one channel of a working histogram.
struct ChannelStats {
  float mLow = 0;
  float mHigh = 0;
  float mMean = 0;
};

ChannelStats StatsOf(const float (&inHistogram)[256][3], int inChannel, float inTotal) {
  ChannelStats stats;
  int low = 0, high = 0;
  float sum = 0, mean = 0;
  for (int v = 0; v < 256; ++v) {
    if (double(sum) <= 0.001) low = v;
    const float f = inHistogram[v][inChannel] / inTotal;
    sum += f;
    if (double(sum) <= 0.95) high = v;
    mean += float(v) * f;
  }
  stats.mLow = float(low);
  stats.mHigh = float(high);
  stats.mMean = mean;
  return stats;
}

// The curve value for input v; entries below the foreground low point are 0, and a power that is
// not a number gives 0 rather than an undefined conversion.
uint8_t CurveValue(int inV, float inLow, float inHigh, float inBackgroundLow, float inBackgroundHigh, float inExponent) {
  if (float(inV) < inLow) return 0;
  const float x = (float(inV) - inLow) / (inHigh - inLow);
  const float out = std::pow(x, inExponent) * (inBackgroundHigh - inBackgroundLow) + inBackgroundLow;
  if (!(out >= 0)) return 0;
  if (out > 255) return 255;
  return uint8_t(out);
}

}  // namespace

template <class P, class M, class B>
bool ColourRebalanceFilterImpl<P, M, B>::Analyse(Image& ioImage, const Image& inMask, const Image& inBackground,
                                                 float inStrength, float inChannelMix, unsigned inFlags) {
  mCurvesValid = 0;
  if (!ioImage.IsValid() || ioImage.GetWidth() != inMask.GetWidth() || ioImage.GetHeight() != inMask.GetHeight() ||
      !inBackground.IsValid())
    return false;
  mImage = ImageView<P>::Writable(ioImage);
  mMask = ImageView<M>(inMask);
  mBackground = ImageView<B>(inBackground);
  if (mImage.GetPixels() == nullptr || mMask.GetPixels() == nullptr || mBackground.GetPixels() == nullptr) {
    mImage = ImageView<P>();
    mMask = ImageView<M>();
    mBackground = ImageView<B>();
    return false;
  }
  mFullSampling = (inFlags & kFull) ? 1 : 0;
  mGridSampling = (inFlags & kGrid) ? 1 : 0;
  mForegroundRow = 0;
  mBackgroundRow = (inFlags & kKeepBackground) ? mBackground.GetHeight() : 0;

  int workers = 1;
  RunJobOnPool(*this, &ColourRebalanceFilterImpl::GatherRows, &workers);
  const int gatherers = std::clamp(workers, 1, kGatherers);
  mImage = ImageView<P>();
  mMask = ImageView<M>();
  mBackground = ImageView<B>();

  const bool first = mAnalysisCount == 0;
  Merge(mForegroundHistory, mWorkerForeground, gatherers, mFullSampling || first || (inFlags & kRestartForeground));
  const bool restartBackground = mFullSampling || first || (inFlags & kRestartBackground);
  if (restartBackground || !(inFlags & kKeepBackground))
    Merge(mBackgroundHistory, mWorkerBackground, gatherers, restartBackground);
  ++mAnalysisCount;

  float foregroundTotal = 0, backgroundTotal = 0;
  for (int v = 0; v < 256; ++v) {
    foregroundTotal += mForegroundHistory[v][0];
    backgroundTotal += mBackgroundHistory[v][0];
  }
  if (foregroundTotal < 1 || backgroundTotal < 1) return false;
  BuildCurves(inStrength, inChannelMix, inFlags, foregroundTotal, backgroundTotal);
  mCurvesValid = 1;
  return true;
}

template <class P, class M, class B>
void ColourRebalanceFilterImpl<P, M, B>::GatherRows(int inWorker) {
  if (inWorker >= kGatherers) return;
  const int32_t step = mFullSampling ? 1 : 4;
  const int32_t gridMask = mFullSampling ? 31 : 255;
  const bool grid = mGridSampling != 0;
  const uint8_t threshold = mMaskThreshold;

  uint32_t(&foreground)[256][3] = mWorkerForeground[inWorker];
  std::memset(foreground, 0, sizeof foreground);
  const int32_t width = mImage.GetWidth(), height = mImage.GetHeight();
  for (int32_t y = AtomicAdd(mForegroundRow, step); y < height; y = AtomicAdd(mForegroundRow, step)) {
    const uint8_t* pixel = mImage.GetRow(y);
    const uint8_t* mask = mMask.GetRow(y);
    const bool gridRow = grid && (y & gridMask) == 0;
    for (int32_t x = 0; x < width; x += step) {
      if (mask[x] > threshold || (gridRow && (x & gridMask) == 0)) {
        const uint8_t* p = pixel + int64_t(x) * int64_t(sizeof(P));
        ++foreground[p[2]][0];
        ++foreground[p[1]][1];
        ++foreground[p[0]][2];
      }
    }
  }

  uint32_t(&background)[256][3] = mWorkerBackground[inWorker];
  std::memset(background, 0, sizeof background);
  const int32_t backgroundWidth = mBackground.GetWidth(), backgroundHeight = mBackground.GetHeight();
  const int32_t half = backgroundHeight / 2;
  for (int32_t y = AtomicAdd(mBackgroundRow, step); y < backgroundHeight; y = AtomicAdd(mBackgroundRow, step)) {
    // The lower half, nearer the person's feet and the floor, counts up to 17 times more.
    const uint32_t weight = y > half ? uint32_t((int64_t(y - half) * 16) / half + 1) : 1u;
    const uint8_t* pixel = mBackground.GetRow(y);
    for (int32_t x = 0; x < backgroundWidth; x += step) {
      const uint8_t* p = pixel + int64_t(x) * int64_t(sizeof(B));
      background[p[2]][0] += weight;
      background[p[1]][1] += weight;
      background[p[0]][2] += weight;
    }
  }
}

template <class P, class M, class B>
void ColourRebalanceFilterImpl<P, M, B>::Merge(float (&ioHistory)[256][3],
                                               const uint32_t (&inWorkers)[kGatherers][256][3], int inCount,
                                               bool inRestart) {
  if (inRestart) {
    for (int v = 0; v < 256; ++v)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (int w = 0; w < inCount; ++w) sum += float(inWorkers[w][v][c]);
        ioHistory[v][c] = sum;
      }
    return;
  }
  for (int w = 0; w < inCount; ++w)
    for (int v = 0; v < 256; ++v)
      for (int c = 0; c < 3; ++c) ioHistory[v][c] = ioHistory[v][c] * kDecay + float(inWorkers[w][v][c]);
}

template <class P, class M, class B>
void ColourRebalanceFilterImpl<P, M, B>::BuildCurves(float inStrength, float inChannelMix, unsigned inFlags,
                                                     float inForegroundTotal, float inBackgroundTotal) {
  // Working copies with part of each channel's counts shared evenly among the three.
  float foreground[256][3], background[256][3];
  const float share = (1 - inChannelMix) / 3;
  for (int v = 0; v < 256; ++v) {
    const float fgSum = mForegroundHistory[v][0] + mForegroundHistory[v][1] + mForegroundHistory[v][2];
    const float bgSum = mBackgroundHistory[v][0] + mBackgroundHistory[v][1] + mBackgroundHistory[v][2];
    for (int c = 0; c < 3; ++c) {
      foreground[v][c] = inChannelMix * mForegroundHistory[v][c] + share * fgSum;
      background[v][c] = inChannelMix * mBackgroundHistory[v][c] + share * bgSum;
    }
  }

  const bool limit = !(inFlags & (kNoLimit | kClamp));
  const float s = inStrength;
  ChannelStats fg[3], bg[3];
  float exponent[3];
  for (int c = 0; c < 3; ++c) {
    fg[c] = StatsOf(foreground, c, inForegroundTotal);
    bg[c] = StatsOf(background, c, inBackgroundTotal);
    if (limit) {
      bg[c].mLow = std::min(bg[c].mLow, fg[c].mLow + 16);
      fg[c].mLow = std::min(fg[c].mLow, bg[c].mLow + 16);
      bg[c].mHigh = std::max(bg[c].mHigh, fg[c].mHigh - 16);
      fg[c].mHigh = std::max(fg[c].mHigh, bg[c].mHigh - 16);
    }
    for (ChannelStats* stats : {&fg[c], &bg[c]}) {
      stats->mLow = s * stats->mLow;
      stats->mHigh = s * stats->mHigh + (1 - s) * 255;
      if (stats->mHigh - stats->mLow <= 1) stats->mHigh = stats->mLow + 1;
    }
    float mf = (fg[c].mMean - fg[c].mLow) / (fg[c].mHigh - fg[c].mLow);
    float mb = (bg[c].mMean - bg[c].mLow) / (bg[c].mHigh - bg[c].mLow);
    if (mf <= 0) mf = 0.01f;
    if (mb <= 0) mb = 0.01f;
    const float divisor = std::log(mf);
    const float g = s * std::log(mb) / divisor + 1 - s;
    exponent[c] = divisor == 0 || !std::isfinite(g) ? 1.0f : g;
  }
  if (limit) {
    const float a = (exponent[0] + exponent[1] + exponent[2]) / 3;
    if (a < 0.36f)
      for (float& g : exponent) g = g / a * 0.36f;
    else if (a > 2.66f)
      for (float& g : exponent) g = g / a * 2.66f;
  }
  for (int c = 0; c < 3; ++c) {
    float e = s * exponent[c] + 1 - s;
    if (!std::isfinite(e)) e = 1;
    if (inFlags & kClamp) {
      bg[c].mLow = std::min(bg[c].mLow, 16.0f);
      e = std::clamp(e, 0.3f, 1.5f);
    }
    for (int v = 0; v < 256; ++v)
      mCurves[v][c] = CurveValue(v, fg[c].mLow, fg[c].mHigh, bg[c].mLow, bg[c].mHigh, e);
  }
}

template <class P, class M, class B>
bool ColourRebalanceFilterImpl<P, M, B>::Apply(Image& ioImage, const Image& inMask) {
  if (!mCurvesValid || !ioImage.IsValid() || ioImage.GetWidth() != inMask.GetWidth() ||
      ioImage.GetHeight() != inMask.GetHeight())
    return false;
  mForegroundRow = 0;
  mBackgroundRow = 0;
  mImage = ImageView<P>::Writable(ioImage);
  mMask = ImageView<M>(inMask);
  if (mImage.GetPixels() != nullptr && mMask.GetPixels() != nullptr)
    // Three table lookups for each pixel of the person: a light row, counted one a pixel.
    RunJobOnPool(*this, &ColourRebalanceFilterImpl::ApplyRows, nullptr,
                 int64_t(mImage.GetWidth()) * mImage.GetHeight());
  mImage = ImageView<P>();
  mMask = ImageView<M>();
  return true;
}

template <class P, class M, class B>
void ColourRebalanceFilterImpl<P, M, B>::ApplyRows(int) {
  const int32_t width = mImage.GetWidth(), height = mImage.GetHeight();
  const uint8_t threshold = mMaskThreshold;
  const int32_t step = RowsPerClaim(width);
  ForEachClaimedRow(mForegroundRow, height, step, [&](int32_t y) {
    uint8_t* p = mImage.GetRow(y);
    const uint8_t* mask = mMask.GetRow(y);
    for (int32_t x = 0; x < width; ++x, p += sizeof(P)) {
      if (mask[x] <= threshold) continue;
      p[2] = mCurves[p[2]][0];
      p[1] = mCurves[p[1]][1];
      p[0] = mCurves[p[0]][2];
    }
  });
}

template <class P, class M, class B>
bool ColourRebalanceFilterImpl<P, M, B>::GetCurves(Image& outCurves) {
  outCurves = Image(256, 1, PixelFormat_RGB);
  uint8_t* row = outCurves.GetWritableRow(0);
  if (row != nullptr)
    for (int v = 0; v < 256; ++v)
      for (int c = 0; c < 3; ++c) row[v * 3 + c] = mCurvesValid ? mCurves[v][c] : uint8_t(v);
  return mCurvesValid != 0;
}

template class ColourRebalanceFilterImpl<vekBGR, vekA, vekBGR>;
template class ColourRebalanceFilterImpl<vekBGRA, vekA, vekBGRA>;

ColourRebalanceFilter* CreateColourRebalanceFilter(int inPixelType) {
  switch (inPixelType) {
    case PixelFormat_BGR:
      return new ColourRebalanceFilterImpl<vekBGR, vekA, vekBGR>();
    case PixelFormat_BGRA:
      return new ColourRebalanceFilterImpl<vekBGRA, vekA, vekBGRA>();
    default:
      return nullptr;
  }
}

}  // namespace vek::gfx
