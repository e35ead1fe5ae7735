#include "unit_webcam_service/playtime/engine/post/DepthAccumulator.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/cubes/smoothing/WeightedAlphaAccumulateImpl.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementModes.h"

#include "vek/Atomic.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace lumora {

namespace {

using vek::gfx::Image;

bool SameSize(const Image& inA, const Image& inB) {
  return inA.GetWidth() == inB.GetWidth() && inA.GetHeight() == inB.GetHeight();
}

bool HasLayout(const Image& inImage, const Image& inSizeOf, int inBytesPerPixel) {
  return inImage.IsValid() && SameSize(inImage, inSizeOf) && inImage.GetBytesPerPixel() == inBytesPerPixel;
}

int ColourDistance(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(int(inA[0]) - int(inB[0])) + std::abs(int(inA[1]) - int(inB[1])) +
         std::abs(int(inA[2]) - int(inB[2]));
}

const bool kHaveAVX2 = vek::CpuHasAVX2();

// Work a pixel, in light pixels' work: splitting colours and marking the mattes, and the vote over
// 25 window offsets.
constexpr int64_t kPrepareWork = 2;
constexpr int64_t kVoteWork = 16;

// One blend of the family: A := (Mul A + R + Round) >> Shift in 32-bit integers.
template <class T, int Mul, int Shift, int Round>
inline __attribute__((always_inline)) void BlendRun(T* __restrict ioA, const T* __restrict inR, int inCount) {
  for (int x = 0; x < inCount; ++x) ioA[x] = T((uint32_t(ioA[x]) * Mul + inR[x] + Round) >> Shift);
}

template <class T, int Mul, int Shift, int Round>
void BlendRunPlain(T* ioA, const T* inR, int inCount) {
  BlendRun<T, Mul, Shift, Round>(ioA, inR, inCount);
}

#if defined(__x86_64__) || defined(__i386__)
template <class T, int Mul, int Shift, int Round>
VEK_AVX2 void BlendRunAVX2(T* ioA, const T* inR, int inCount) {
  BlendRun<T, Mul, Shift, Round>(ioA, inR, inCount);
}
#endif

template <class T, int Mul, int Shift, int Round>
void BlendRows(const Image& inMatte, Image& ioAccumulation) {
  const int width = int(inMatte.GetWidth());
  const int height = int(inMatte.GetHeight());
  uint8_t* first = ioAccumulation.GetWritablePixels();
  const int64_t stride = ioAccumulation.GetStride();
  for (int y = 0; y < height; ++y) {
    T* a = reinterpret_cast<T*>(first + y * stride);
    const T* r = reinterpret_cast<const T*>(inMatte.GetRow(y));
#if defined(__x86_64__) || defined(__i386__)
    if (kHaveAVX2) {
      BlendRunAVX2<T, Mul, Shift, Round>(a, r, width);
      continue;
    }
#endif
    BlendRunPlain<T, Mul, Shift, Round>(a, r, width);
  }
}

template <class T>
bool BlendByMode(int inMode, const Image& inMatte, Image& ioAccumulation) {
  switch (inMode) {
    case DepthAccumulator::kBlend1To1: BlendRows<T, 1, 1, 0>(inMatte, ioAccumulation); return true;
    case DepthAccumulator::kBlend1To3: BlendRows<T, 3, 2, 1>(inMatte, ioAccumulation); return true;
    case DepthAccumulator::kBlend1To7: BlendRows<T, 7, 3, 3>(inMatte, ioAccumulation); return true;
    case DepthAccumulator::kBlend1To15: BlendRows<T, 15, 4, 7>(inMatte, ioAccumulation); return true;
    default: return false;
  }
}

// "iirMode" texts, the first match deciding; -1 stands for the "default" choice.
struct NamedMode {
  const char* mName;
  int mMode;
};
constexpr NamedMode kIirModes[] = {
    {"none", DepthAccumulator::kNone},       {"default", -1},
    {"1:3", DepthAccumulator::kBlend1To3},   {"1:7", DepthAccumulator::kBlend1To7},
    {"1:15", DepthAccumulator::kBlend1To15}, {"weighted", DepthAccumulator::kWeightedAlpha},
    {"smart", DepthAccumulator::kSmart},     {"weighted accumulate", DepthAccumulator::kWeightedAlpha},
};

bool ColourGuided(int inMode) { return inMode >= DepthAccumulator::kSmart && inMode <= DepthAccumulator::kWeightedAlpha; }

}  // namespace

DepthAccumulator::DepthAccumulator(const PlayTimeParams& inParams)
    : mTemplatePixelType(inParams.mTemplatePixelType), mParams(inParams) {
  ReadSettings();
}

void DepthAccumulator::ReadSettings() {
  const vek::Variant* option = FindCustomSetting(mParams, "iirMode");
  const std::string text = option ? option->AsString("") : std::string();
  mMode = mParams.mAccumulateMode;
  for (const NamedMode& entry : kIirModes) {
    if (text != entry.mName) continue;
    if (entry.mMode >= 0)
      mMode = entry.mMode;
    else
      mMode = GlobalFilterModeFromParams(mParams) == GlobalFilterMode_Cube ? 1 : kBlend1To3;
    break;
  }
}

void DepthAccumulator::ResetHistory() {
  for (Image& image : mColourHistory) image.Reset();
  for (Image& image : mMatteHistory) image.Reset();
  mHistoryCount = 0;
}

int DepthAccumulator::GetInputType(int inPixelType) {
  if (!ColourGuided(mMode)) return inPixelType;
  if (inPixelType == vek::gfx::PixelFormat_BGR || inPixelType == vek::gfx::PixelFormat_YUV) return inPixelType;
  return vek::gfx::PixelFormat_RGB;
}

PlayTimeProcess* DepthAccumulator::Reconfigure(const PlayTimeParams& inParams, int, int) {
  mTemplatePixelType = inParams.mTemplatePixelType;
  mParams = inParams;
  ReadSettings();
  ResetHistory();
  return this;
}

bool DepthAccumulator::NeedsHistory(int inIndex) {
  if (inIndex != kHistoryPreviousFullRGB || !ColourGuided(mMode)) return false;
  const vek::Variant* option = FindCustomSetting(mParams, "outputScaling");
  return (option ? option->AsString("None") : std::string("None")) != "None";
}

bool DepthAccumulator::BlendIIR(int inMode, const Image& inMatte, Image& ioAccumulation, bool inWide) {
  const int size = inWide ? 2 : 1;
  if (!HasLayout(inMatte, ioAccumulation, size) || ioAccumulation.GetBytesPerPixel() != size) return false;
  return inWide ? BlendByMode<uint16_t>(inMode, inMatte, ioAccumulation)
                : BlendByMode<uint8_t>(inMode, inMatte, ioAccumulation);
}

bool DepthAccumulator::BlendSmart(const Image& inMatte, Image& ioAccumulation, const Image& inPreviousColour,
                                  const Image& inCurrentColour) {
  if (!HasLayout(inMatte, ioAccumulation, 1) || !ioAccumulation.IsValid() || ioAccumulation.GetBytesPerPixel() != 1 ||
      !HasLayout(inPreviousColour, inMatte, 3) || !HasLayout(inCurrentColour, inMatte, 3))
    return false;
  const int width = int(inMatte.GetWidth());
  const int height = int(inMatte.GetHeight());
  uint8_t* first = ioAccumulation.GetWritablePixels();
  const int64_t stride = ioAccumulation.GetStride();
  for (int y = 0; y < height; ++y) {
    uint8_t* a = first + y * stride;
    const uint8_t* r = inMatte.GetRow(y);
    const uint8_t* c = inCurrentColour.GetRow(y);
    const uint8_t* p = inPreviousColour.GetRow(y);
    for (int x = 0; x < width; ++x) {
      const int m = ColourDistance(c + 3 * x, p + 3 * x) + 4;
      a[x] = m > 63 ? r[x] : uint8_t((m * r[x] + (64 - m) * a[x]) >> 6);
    }
  }
  return true;
}

namespace {

// Planes of the prepared rows.
enum Plane { kPrevious0 = 0, kCurrent0 = 3, kOldDistance = 6, kOldHigh = 7, kMatteDistance = 8, kMatteHigh = 9 };

// The vote's sums of one window offset over a run of pixels: S takes every weight, U the weights
// of votes at or above the middle level (T = 255 U). All arrays are indexed by the centre pixel;
// the neighbour arrays start at the offset's column already.
struct VoteRun {
  const uint8_t* k[3];  // centre colour
  const uint8_t* p[3];  // previous colour at the neighbour
  const uint8_t* q[3];  // current colour at the neighbour
  const uint8_t* oldDistance;
  const uint8_t* oldHigh;
  const uint8_t* matteDistance;
  const uint8_t* matteHigh;
  int32_t* s;
  int32_t* u;
};

inline __attribute__((always_inline)) void VoteRunBody(const VoteRun& inRun, int32_t* __restrict s,
                                                      int32_t* __restrict u, int inCount) {
  const uint8_t *k0 = inRun.k[0], *k1 = inRun.k[1], *k2 = inRun.k[2];
  const uint8_t *p0 = inRun.p[0], *p1 = inRun.p[1], *p2 = inRun.p[2];
  const uint8_t *q0 = inRun.q[0], *q1 = inRun.q[1], *q2 = inRun.q[2];
  const uint8_t *ad = inRun.oldDistance, *ah = inRun.oldHigh, *rd = inRun.matteDistance, *rh = inRun.matteHigh;
  // Branch-free, so the loop runs on whole vectors: a weight of a colour too far away is 0, the
  // sides of the middle level are 0/1 factors.
  // 16-bit lanes: every weight is at most 215 x 128 + 1.
  for (int x = 0; x < inCount; ++x) {
    const int16_t c0 = k0[x], c1 = k1[x], c2 = k2[x];
    const int16_t d1 = int16_t(std::abs(int16_t(c0 - p0[x])) + std::abs(int16_t(c1 - p1[x])) + std::abs(int16_t(c2 - p2[x])));
    const int16_t d2 = int16_t(std::abs(int16_t(c0 - q0[x])) + std::abs(int16_t(c1 - q1[x])) + std::abs(int16_t(c2 - q2[x])));
    const int16_t h1 = std::max(int16_t(215 - d1), int16_t(0));
    const int16_t g2 = int16_t(215 - d2);
    const int16_t w1 = int16_t(h1 * int16_t(ad[x]));
    const int16_t w2 = int16_t(std::max(g2, int16_t(0)) * int16_t(rd[x]) + int16_t(g2 > 0));
    const int16_t v1 = int16_t(w1 & int16_t(-int16_t(ah[x])));
    const int16_t v2 = int16_t(w2 & int16_t(-int16_t(rh[x])));
    s[x] += int32_t(w1) + int32_t(w2);
    u[x] += int32_t(v1) + int32_t(v2);
  }
}

inline __attribute__((always_inline)) void VoteOutputBody(const int32_t* inS, const int32_t* inU, uint8_t* outRow,
                                                         int inCount) {
  // T / S in doubles: both below 2^29, so the quotient never rounds up to the next integer.
  for (int x = 0; x < inCount; ++x) outRow[x] = uint8_t(int32_t(255.0 * double(inU[x]) / double(inS[x])));
}

void VoteRunPlain(const VoteRun& inRun, int inCount) { VoteRunBody(inRun, inRun.s, inRun.u, inCount); }
void VoteOutputPlain(const int32_t* inS, const int32_t* inU, uint8_t* outRow, int inCount) {
  VoteOutputBody(inS, inU, outRow, inCount);
}

#if defined(__x86_64__) || defined(__i386__)
VEK_AVX2 void VoteRunAVX2(const VoteRun& inRun, int inCount) {
  VoteRunBody(inRun, inRun.s, inRun.u, inCount);
}
VEK_AVX2 void VoteOutputAVX2(const int32_t* inS, const int32_t* inU, uint8_t* outRow,
                             int inCount) {
  VoteOutputBody(inS, inU, outRow, inCount);
}
#else
#define VoteRunAVX2 VoteRunPlain
#define VoteOutputAVX2 VoteOutputPlain
#endif

// A row of 3-byte pixels into three planes.
void SplitColoursPlain(const uint8_t* inPixels, uint8_t* out0, uint8_t* out1, uint8_t* out2, int inFirst, int inCount) {
  for (int x = inFirst; x < inCount; ++x) {
    out0[x] = inPixels[3 * x];
    out1[x] = inPixels[3 * x + 1];
    out2[x] = inPixels[3 * x + 2];
  }
}

#if defined(__x86_64__) || defined(__i386__)
const bool kHaveSSSE3 = vek::CpuHasSSSE3();

// 16 pixels a step: each plane gathers its bytes from the three 16-byte blocks by shuffles.
VEK_SSSE3 int SplitColoursSSSE3(const uint8_t* inPixels, uint8_t* out0, uint8_t* out1,
                                uint8_t* out2, int inCount) {
  const __m128i a0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i c0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  const __m128i a1 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i c1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  const __m128i a2 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i c2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  int x = 0;
  for (; x + 16 <= inCount; x += 16) {
    const uint8_t* p = inPixels + 3 * x;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    auto gather = [&](__m128i inA, __m128i inB, __m128i inC) VEK_SSSE3 {
      return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, inA), _mm_shuffle_epi8(b, inB)), _mm_shuffle_epi8(c, inC));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + x), gather(a0, b0, c0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + x), gather(a1, b1, c1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out2 + x), gather(a2, b2, c2));
  }
  return x;
}
#endif

void SplitColours(const uint8_t* inPixels, uint8_t* out0, uint8_t* out1, uint8_t* out2, int inCount) {
  int first = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (kHaveSSSE3) first = SplitColoursSSSE3(inPixels, out0, out1, out2, inCount);
#endif
  SplitColoursPlain(inPixels, out0, out1, out2, first, inCount);
}

}  // namespace

void DepthAccumulator::PrepareRows(int) {
  const int width = mOutputView.GetWidth();
  const int height = mOutputView.GetHeight();
  const int32_t step = vek::gfx::RowsPerClaim(kPrepareWork * width);
  vek::gfx::ForEachClaimedRow(mNextRow, height, step, [&](int32_t y) { PrepareRow(y); });
}

void DepthAccumulator::PrepareRow(int32_t inY) {
  const int width = mOutputView.GetWidth();
  const size_t at = size_t(inY) * size_t(width);
  const uint8_t* p = mPreviousColourView.GetRow(inY);
  const uint8_t* q = mCurrentColourView.GetRow(inY);
  const uint8_t* a = mPreviousMatteView.GetRow(inY);
  const uint8_t* r = mMatteView.GetRow(inY);
  SplitColours(p, mPlanes[kPrevious0].data() + at, mPlanes[kPrevious0 + 1].data() + at,
               mPlanes[kPrevious0 + 2].data() + at, width);
  SplitColours(q, mPlanes[kCurrent0].data() + at, mPlanes[kCurrent0 + 1].data() + at,
               mPlanes[kCurrent0 + 2].data() + at, width);
  uint8_t* oldDistance = mPlanes[kOldDistance].data() + at;
  uint8_t* oldHigh = mPlanes[kOldHigh].data() + at;
  uint8_t* matteDistance = mPlanes[kMatteDistance].data() + at;
  uint8_t* matteHigh = mPlanes[kMatteHigh].data() + at;
  for (int x = 0; x < width; ++x) {
    oldDistance[x] = uint8_t(std::abs(int(a[x]) - 128));
    oldHigh[x] = a[x] >= 128;
    matteDistance[x] = uint8_t(std::abs(int(r[x]) - 128));
    matteHigh[x] = r[x] >= 128;
  }
}

void DepthAccumulator::WeightedAccumulateRows(int) {
  const int width = mOutputView.GetWidth();
  const int height = mOutputView.GetHeight();
  auto plane = [&](int inPlane, int inY) { return mPlanes[inPlane].data() + size_t(inY) * size_t(width); };
  // Per row: the vote's sums for every pixel, gathered one window offset at a time so the inner
  // loop runs over whole rows.
  std::vector<int32_t> sums(2 * size_t(width));
  int32_t* s = sums.data();
  int32_t* u = s + width;
  const bool vector = kHaveAVX2;
  const int32_t step = vek::gfx::RowsPerClaim(kVoteWork * width);
  vek::gfx::ForEachClaimedRow(mNextRow, height, step, [&](int32_t y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int v = std::max(y - 2, 0); v <= std::min(y + 2, height - 1); ++v) {
      for (int du = -2; du <= 2; ++du) {
        const int x0 = std::max(0, -du);
        const int x1 = std::min(width, width - du);
        if (x1 <= x0) continue;
        VoteRun run;
        for (int c = 0; c < 3; ++c) {
          run.k[c] = plane(kCurrent0 + c, y) + x0;
          run.p[c] = plane(kPrevious0 + c, v) + x0 + du;
          run.q[c] = plane(kCurrent0 + c, v) + x0 + du;
        }
        run.oldDistance = plane(kOldDistance, v) + x0 + du;
        run.oldHigh = plane(kOldHigh, v) + x0 + du;
        run.matteDistance = plane(kMatteDistance, v) + x0 + du;
        run.matteHigh = plane(kMatteHigh, v) + x0 + du;
        run.s = s + x0;
        run.u = u + x0;
        if (vector)
          VoteRunAVX2(run, x1 - x0);
        else
          VoteRunPlain(run, x1 - x0);
      }
    }
    // The pixel's own current-frame term keeps every sum of weights at 1 or more.
    uint8_t* out = mOutputView.GetRow(y);
    if (vector)
      VoteOutputAVX2(s, u, out, width);
    else
      VoteOutputPlain(s, u, out, width);
  });
}

void DepthAccumulator::WeightedAccumulate(PlayTimeContext& ioContext, const Image& inPrevious, const Image& inCurrent) {
  Image& accumulation = ioContext.mPreviousMatte;
  const Image& matte = ioContext.mMatte;
  if (!HasLayout(matte, accumulation, 1) || accumulation.GetBytesPerPixel() != 1 || !HasLayout(inPrevious, matte, 3) ||
      !HasLayout(inCurrent, matte, 3))
    return;
  // The new accumulation starts as a copy; its writable pixels detach it, so the workers read the
  // old accumulation through the previous matte.
  Image output = accumulation;
  mOutputView = vek::gfx::ImageView<vek::gfx::vekA>::Writable(output);
  mPreviousMatteView = vek::gfx::ImageView<vek::gfx::vekA>(accumulation);
  mMatteView = vek::gfx::ImageView<vek::gfx::vekA>(matte);
  mPreviousColourView = vek::gfx::ImageView<vek::gfx::vekBGR>(inPrevious);
  mCurrentColourView = vek::gfx::ImageView<vek::gfx::vekBGR>(inCurrent);
  const size_t pixels = size_t(matte.GetWidth()) * size_t(matte.GetHeight());
  for (std::vector<uint8_t>& plane : mPlanes) plane.resize(pixels);
  if (mOutputView.GetPixels() != nullptr) {
    mNextRow.store(0);
    vek::gfx::RunJobOnPool(*this, &DepthAccumulator::PrepareRows, nullptr, kPrepareWork * int64_t(pixels));
    mNextRow.store(0);
    vek::gfx::RunJobOnPool(*this, &DepthAccumulator::WeightedAccumulateRows, &mWorkerCount, kVoteWork * int64_t(pixels));
    accumulation = output;
  }
  mOutputView = {};
  mPreviousMatteView = {};
  mMatteView = {};
  mPreviousColourView = {};
  mCurrentColourView = {};
}

void DepthAccumulator::HistoryFilter(PlayTimeContext& ioContext, const Image& inCurrent) {
  Image& accumulation = ioContext.mPreviousMatte;
  const Image& matte = ioContext.mMatte;
  if (!HasLayout(matte, accumulation, 1) || accumulation.GetBytesPerPixel() != 1 || !HasLayout(inCurrent, matte, 3))
    return;
  const int width = int(matte.GetWidth());
  const int height = int(matte.GetHeight());
  // Stored frames of another layout (none after a reset, which sizes changes cause) take no part.
  const int stored = std::min(mHistoryCount, kHistoryFrames);
  int frames[kHistoryFrames];
  int d = 0;
  for (int f = 0; f < stored; ++f) {
    if (HasLayout(mColourHistory[f], matte, 3) && HasLayout(mMatteHistory[f], matte, 1)) frames[d++] = f;
  }
  uint8_t* first = accumulation.GetWritablePixels();
  const int64_t stride = accumulation.GetStride();
  for (int y = 0; y < height; ++y) {
    uint8_t* a = first + y * stride;
    const uint8_t* r = matte.GetRow(y);
    const uint8_t* c = inCurrent.GetRow(y);
    for (int x = 0; x < width; ++x) {
      if (std::abs(int(r[x]) - int(a[x])) <= 8) continue;
      int32_t total = 32 * r[x];
      int32_t weight = 32;
      for (int i = 0; i < d; ++i) {
        const Image& colours = mColourHistory[frames[i]];
        const Image& mattes = mMatteHistory[frames[i]];
        for (int v = std::max(y - 1, 0); v <= std::min(y + 1, height - 1); ++v) {
          const uint8_t* h = colours.GetRow(v);
          const uint8_t* m = mattes.GetRow(v);
          for (int u = std::max(x - 1, 0); u <= std::min(x + 1, width - 1); ++u) {
            const int weightOf = 16 - ColourDistance(c + 3 * x, h + 3 * u);
            if (weightOf <= 0) continue;
            total += weightOf * m[u];
            weight += weightOf;
          }
        }
      }
      a[x] = uint8_t(total / weight);
    }
  }
  const int slot = mHistoryCount % kHistoryFrames;
  mColourHistory[slot].AssignDetached(inCurrent);
  mMatteHistory[slot].AssignDetached(matte);
  ++mHistoryCount;
}

void DepthAccumulator::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("Depth Accumulate");
  Image& matte = ioContext.mMatte;
  const Image* current = nullptr;
  const Image* previous = nullptr;
  if (matte.GetWidth() == ioContext.mCurrentImage.GetWidth() &&
      matte.GetHeight() == ioContext.mCurrentImage.GetHeight()) {
    current = &ioContext.mCurrentImage;
    previous = &ioContext.mReferenceImage;
  } else if (int(matte.GetWidth()) == ioContext.mInputWidth && int(matte.GetHeight()) == ioContext.mInputHeight) {
    current = &ioContext.mFullRGB;
    previous = &ioContext.mPreviousFullRGB;
  } else {
    return;
  }
  if (!current->IsValid()) return;
  if (!previous->IsValid() && ColourGuided(mMode)) return;

  Image& accumulation = ioContext.mPreviousMatte;
  if (ioContext.mPreviousMatteValid && !SameSize(accumulation, matte)) ioContext.mPreviousMatteValid = false;
  if (!ioContext.mPreviousMatteValid) {
    accumulation = matte;
    ResetHistory();
    return;
  }

  switch (mMode) {
    case kBlend1To1:
    case kBlend1To3:
    case kBlend1To7:
    case kBlend1To15:
      // Other template pixel types keep the accumulation.
      if (mTemplatePixelType == vek::gfx::PixelFormat_UInt8)
        BlendIIR(mMode, matte, accumulation, false);
      else if (mTemplatePixelType == vek::gfx::PixelFormat_UInt16)
        BlendIIR(mMode, matte, accumulation, true);
      break;
    case kSmart:
      BlendSmart(matte, accumulation, *previous, *current);
      break;
    case kWeighted:
      WeightedAccumulate(ioContext, *previous, *current);
      break;
    case kHistory:
      HistoryFilter(ioContext, *current);
      break;
    case kWeightedAlpha:
      vek::WeightedAlphaAccumulate(*previous, accumulation, *current, matte);
      // The accumulation takes the refined matte's values, row by row through its own writable
      // pixels: it may share storage with the matte, and the two strides may differ.
      if (accumulation.IsValid() && matte.IsValid() && SameSize(accumulation, matte) &&
          accumulation.GetFormat() == matte.GetFormat()) {
        const size_t rowBytes = size_t(matte.GetWidth()) * size_t(matte.GetBytesPerPixel());
        uint8_t* first = accumulation.GetWritablePixels();
        const int64_t stride = accumulation.GetStride();
        for (int y = 0; y < int(matte.GetHeight()); ++y) std::memcpy(first + y * stride, matte.GetRow(y), rowBytes);
      }
      break;
    default:
      ioContext.StoreResult();
      break;
  }
}

PlayTimeProcess* CreateDepthAccumulator(const PlayTimeParams& inParams, int, int) {
  return new (std::nothrow) DepthAccumulator(inParams);
}

}  // namespace lumora
