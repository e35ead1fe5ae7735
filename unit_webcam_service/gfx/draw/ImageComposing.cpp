#include "unit_webcam_service/gfx/draw/ImageComposing.h"

#include "unit_webcam_service/gfx/draw/BilinearUpscaler.h"
#include "unit_webcam_service/gfx/draw/ComposeRowKernels.h"
#include "unit_webcam_service/gfx/image/PackedPixelClasses.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/CpuFeatures.h"
#include "vek/Diagnostics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vek::gfx {

void MakeIdentityCurve(uint8_t* outCurve) {
  for (int i = 0; i < 256; ++i) outCurve[i] = uint8_t(i);
}

void MakeHardEdgeCurve(uint8_t* outCurve) {
  for (int i = 0; i < 256; ++i) outCurve[i] = uint8_t(std::clamp(10 * i - 1152, 0, 255));
}

void ApplyCurveBias(uint8_t* ioCurve, double inBias) {
  if (inBias > 0.001) {
    for (int i = 0; i < 256; ++i)
      ioCurve[i] = inBias > 0.999 ? 255 : uint8_t(std::trunc(ioCurve[i] * (1.0 - inBias) + inBias * 255.0 + 0.5));
  } else if (inBias < -0.001) {
    for (int i = 0; i < 256; ++i)
      ioCurve[i] = inBias < -0.999 ? 0 : uint8_t(std::trunc(ioCurve[i] * (1.0 + inBias) + 0.5));
  }
}

namespace {

// Pixels of the class per byte count of a row (a "YUY2" pair holds two pixels in four bytes).
template <class P>
constexpr int kBytesPerPixel = std::is_same_v<P, vekYUY2> ? 2 : int(sizeof(P));

inline uint8_t MixByte(int inC, int inG, int inA) { return uint8_t(inC + ((inA * (inG - inC)) >> 8)); }

// Composites inCount foreground pixels through their matte bytes over the destination row.
template <class P>
void ComposeRow(uint8_t* ioDst, const uint8_t* inFg, const uint8_t* inMatte, int inCount, const uint8_t* inCurve);

template <>
void ComposeRow<vekRGBA8>(uint8_t* ioDst, const uint8_t* inFg, const uint8_t* inMatte, int inCount,
                          const uint8_t* inCurve) {
  for (int x = 0; x < inCount; ++x, ioDst += 4, inFg += 4) {
    const int a = inCurve[inMatte[x]];
    if (a == 0) continue;
    const int d = ioDst[3];
    if (a == 255) {
      ioDst[0] = inFg[0], ioDst[1] = inFg[1], ioDst[2] = inFg[2], ioDst[3] = 255;
    } else if (d == 255) {
      for (int c = 0; c < 3; ++c) ioDst[c] = MixByte(ioDst[c], inFg[c], a);
    } else if (d == 0) {
      ioDst[0] = inFg[0], ioDst[1] = inFg[1], ioDst[2] = inFg[2], ioDst[3] = uint8_t(a);
    } else {
      const int f = ((255 - a) * d) >> 8;
      const int n = a + f;
      for (int c = 0; c < 3; ++c) ioDst[c] = uint8_t((ioDst[c] * f + inFg[c] * a) / n);
      ioDst[3] = uint8_t(n);
    }
  }
}

template <>
void ComposeRow<vekRGB8>(uint8_t* ioDst, const uint8_t* inFg, const uint8_t* inMatte, int inCount,
                         const uint8_t* inCurve) {
  int done = 0;
#if defined(__x86_64__)
  static const bool avx2 = CpuHasAVX2();
  if (avx2) done = ComposeRowRGB8AVX2(ioDst, inFg, inMatte, inCount, inCurve);
#endif
  ComposeRowRGB8Plain(ioDst + 3 * done, inFg + 3 * done, inMatte + done, inCount - done, inCurve);
}

template <>
void ComposeRow<vekYUY2>(uint8_t* ioDst, const uint8_t* inFg, const uint8_t* inMatte, int inCount,
                         const uint8_t* inCurve) {
  for (int x = 0; x + 1 < inCount; x += 2, ioDst += 4, inFg += 4) {
    const int a0 = inCurve[inMatte[x]], a1 = inCurve[inMatte[x + 1]];
    if (a0 + a1 == 0) continue;
    if (a0 + a1 == 510) {
      std::memcpy(ioDst, inFg, 4);
      continue;
    }
    const int ac = (a0 + a1) >> 1;
    ioDst[0] = MixByte(ioDst[0], inFg[0], a0);
    ioDst[1] = MixByte(ioDst[1], inFg[1], ac);
    ioDst[2] = MixByte(ioDst[2], inFg[2], a1);
    ioDst[3] = MixByte(ioDst[3], inFg[3], ac);
  }
}

void BuildCurve(uint8_t* outCurve, bool inHardEdge, double inBias) {
  if (inHardEdge)
    MakeHardEdgeCurve(outCurve);
  else
    MakeIdentityCurve(outCurve);
  ApplyCurveBias(outCurve, inBias);
}

bool IsFourByte(int32_t inFormat) { return inFormat == PixelFormat_RGBA || inFormat == PixelFormat_BGRA; }
bool IsThreeByte(int32_t inFormat) { return inFormat == PixelFormat_RGB || inFormat == PixelFormat_BGR; }

}  // namespace

// The compositing job: each claimed destination row starts as the background row; the rows the
// foreground covers then take it through the matte.
template <class P>
class ComposeImagesImpl {
public:
  ComposeImagesImpl(const Image& inForeground, const Image& inBackground, const Image& inMatte, Image& ioDest,
                    bool inHardEdge, double inBias)
      : mForeground(inForeground), mBackground(inBackground), mMatte(inMatte), mDest(ioDest) {
    BuildCurve(mCurve, inHardEdge, inBias);
    // The destination is made private on this thread, before the workers share its rows.
    mDstPixels = ioDest.GetWritableRow(0);
    mBgPixels = inBackground.GetRow(0);
    mFgPixels = inForeground.GetRow(0);
    mMattePixels = inMatte.GetRow(0);
    mDstWidth = int(ioDest.GetWidth()), mDstHeight = int(ioDest.GetHeight());
    mFgWidth = int(inForeground.GetWidth()), mFgHeight = int(inForeground.GetHeight());
    mLeft = (mDstWidth - mFgWidth) / 2;
    // "YUY2" pixel pairs: the foreground starts on a pair.
    if constexpr (std::is_same_v<P, vekYUY2>) mLeft &= ~1;
  }

  bool IsReady() const { return mDstPixels && mBgPixels && mFgPixels && mMattePixels; }

  void ComposeRows(int) {
    const size_t rowBytes = size_t(mDstWidth) * kBytesPerPixel<P>;
    const int top = mDstHeight - mFgHeight;
    const int step = RowsPerClaim(mDstWidth);
    ForEachClaimedRow(mRowCounter, mDstHeight, step, [&](int y) {
      uint8_t* dst = mDstPixels + int64_t(y) * mDest.GetStride();
      const uint8_t* bg = mBgPixels + int64_t(y) * mBackground.GetStride();
      if (dst != bg) std::memcpy(dst, bg, rowBytes);
      if (y < top) return;
      const int gy = y - top;
      ComposeRow<P>(dst + mLeft * kBytesPerPixel<P>, mFgPixels + int64_t(gy) * mForeground.GetStride(),
                    mMattePixels + int64_t(gy) * mMatte.GetStride(), mFgWidth, mCurve);
    });
  }

private:
  std::atomic<int32_t> mRowCounter{0};
  const Image& mForeground;
  const Image& mBackground;
  const Image& mMatte;
  Image& mDest;
  uint8_t mCurve[256];

  uint8_t* mDstPixels = nullptr;
  const uint8_t* mBgPixels = nullptr;
  const uint8_t* mFgPixels = nullptr;
  const uint8_t* mMattePixels = nullptr;
  int mDstWidth = 0, mDstHeight = 0, mFgWidth = 0, mFgHeight = 0, mLeft = 0;
};

// The general upscaler over the background, compositing foreground and matte into each destination
// row as soon as its enlarged background is written (the row is still in cache).
template <class F, class B, class D>
class BilinearUpscaleAndComposer : public BilinearUpscaler<B, D> {
public:
  BilinearUpscaleAndComposer(const Image& inForeground, const Image& inBackground, const Image& inMatte,
                             Image& ioDest, bool inHardEdge, double inBias)
      : BilinearUpscaler<B, D>(inBackground, ioDest), mForeground(inForeground), mMatte(inMatte) {
    BuildCurve(mCurve, inHardEdge, inBias);
    mFgPixels = inForeground.GetRow(0);
    mMattePixels = inMatte.GetRow(0);
  }

  bool IsReady() const { return BilinearUpscaler<B, D>::IsReady() && mFgPixels && mMattePixels; }

protected:
  void FinishRow(int inY, uint8_t* ioRow) override {
    ComposeRow<F>(ioRow, mFgPixels + int64_t(inY) * mForeground.GetStride(),
                  mMattePixels + int64_t(inY) * mMatte.GetStride(), this->GetDestWidth(), mCurve);
  }

private:
  const Image& mForeground;
  const Image& mMatte;
  uint8_t mCurve[256];
  const uint8_t* mFgPixels = nullptr;
  const uint8_t* mMattePixels = nullptr;
};

// The cross-fade job over rows of width x N bytes.
template <class C, int N>
class ThreadedBlendImages {
public:
  ThreadedBlendImages(const Image& inA, const Image& inB, Image& ioDest, int32_t inWeight)
      : mA(inA), mB(inB), mDest(ioDest), mWeight(inWeight) {
    mDstPixels = ioDest.GetWritableRow(0);
    mAPixels = inA.GetRow(0);
    mBPixels = inB.GetRow(0);
  }

  bool IsReady() const { return mDstPixels && mAPixels && mBPixels; }

  void BlendRows(int) {
    const int height = int(mDest.GetHeight());
    const int bytes = int(mDest.GetWidth()) * N;
    const int w = mWeight;
    const int step = RowsPerClaim(mDest.GetWidth());
    ForEachClaimedRow(mRowCounter, height, step, [&](int y) {
      const C* a = mAPixels + int64_t(y) * mA.GetStride();
      const C* b = mBPixels + int64_t(y) * mB.GetStride();
      C* out = mDstPixels + int64_t(y) * mDest.GetStride();
      for (int i = 0; i < bytes; ++i) out[i] = C(a[i] + (((int(b[i]) - int(a[i])) * w) >> 8));
    });
  }

private:
  std::atomic<int32_t> mRowCounter{0};
  const Image& mA;
  const Image& mB;
  Image& mDest;
  int32_t mWeight;
  C* mDstPixels = nullptr;
  const C* mAPixels = nullptr;
  const C* mBPixels = nullptr;
};

namespace {

template <class P>
bool RunCompose(const Image& inForeground, const Image& inBackground, const Image& inMatte, Image& ioDest,
                bool inHardEdge, double inBias) {
  ComposeImagesImpl<P> job(inForeground, inBackground, inMatte, ioDest, inHardEdge, inBias);
  if (!job.IsReady()) return false;
  RunJobOnPool(job, &ComposeImagesImpl<P>::ComposeRows, nullptr, int64_t(ioDest.GetWidth()) * ioDest.GetHeight());
  return true;
}

template <class F, class B, class D>
bool RunUpscaleAndCompose(const Image& inForeground, const Image& inBackground, const Image& inMatte,
                          Image& ioDest, bool inHardEdge, double inBias) {
  BilinearUpscaleAndComposer<F, B, D> job(inForeground, inBackground, inMatte, ioDest, inHardEdge, inBias);
  if (!job.IsReady()) return false;
  job.Run();
  return true;
}

template <int N>
void RunBlend(const Image& inA, const Image& inB, Image& ioDest, int32_t inWeight) {
  ThreadedBlendImages<unsigned char, N> job(inA, inB, ioDest, inWeight);
  if (job.IsReady())
    RunJobOnPool(job, &ThreadedBlendImages<unsigned char, N>::BlendRows, nullptr,
                 int64_t(ioDest.GetWidth()) * ioDest.GetHeight());
}

}  // namespace

bool ComposeImages(const Image& inForeground, const Image& inBackground, const Image& inMatte, bool inHardEdge,
                   Image& ioDest, double inBias) {
  if (inBias >= 0.9999 && inForeground.GetDescriptor() == ioDest.GetDescriptor()) {
    ioDest = inForeground;
    return true;
  }
  if (inBias <= -0.9999 && inBackground.GetDescriptor() == ioDest.GetDescriptor()) {
    ioDest = inBackground;
    return true;
  }
  // Backgrounds come from user files and mattes from other stages: nothing is read or written
  // outside an image.
  const ImageDescriptor& g = inForeground.GetDescriptor();
  const ImageDescriptor& b = inBackground.GetDescriptor();
  const ImageDescriptor& m = inMatte.GetDescriptor();
  const ImageDescriptor& d = ioDest.GetDescriptor();
  const bool fits = g.IsValid() && b.IsValid() && m.IsValid() && d.IsValid() && b.mWidth == d.mWidth &&
                    b.mHeight == d.mHeight && b.mFormat == d.mFormat && b.mStride == d.mStride &&
                    m.mFormat == PixelFormat_UInt8 && m.mWidth == g.mWidth && m.mHeight == g.mHeight &&
                    g.mFormat == d.mFormat && g.mWidth <= d.mWidth && g.mHeight <= d.mHeight;
  if (!fits) {
    DebugPrint("ComposeImages: foreground %ux%u, background %ux%u, matte %ux%u and destination %ux%u do not fit\n",
               g.mWidth, g.mHeight, b.mWidth, b.mHeight, m.mWidth, m.mHeight, d.mWidth, d.mHeight);
    return false;
  }

  if (IsFourByte(g.mFormat)) return RunCompose<vekRGBA8>(inForeground, inBackground, inMatte, ioDest, inHardEdge, inBias);
  if (IsThreeByte(g.mFormat)) return RunCompose<vekRGB8>(inForeground, inBackground, inMatte, ioDest, inHardEdge, inBias);
  if (g.mFormat == PixelFormat_YUY2)
    return RunCompose<vekYUY2>(inForeground, inBackground, inMatte, ioDest, inHardEdge, inBias);
  return false;
}

bool BilinearUpscaleAndCompose(const Image& inForeground, const Image& inBackground, const Image& inMatte,
                               bool inHardEdge, Image& ioDest, double inBias) {
  if (ioDest.GetWidth() == inBackground.GetWidth() && ioDest.GetHeight() == inBackground.GetHeight())
    return ComposeImages(inForeground, inBackground, inMatte, inHardEdge, ioDest, inBias);
  const ImageDescriptor& g = inForeground.GetDescriptor();
  const ImageDescriptor& b = inBackground.GetDescriptor();
  const ImageDescriptor& m = inMatte.GetDescriptor();
  const ImageDescriptor& d = ioDest.GetDescriptor();
  if (!g.IsValid() || !b.IsValid() || !m.IsValid() || !d.IsValid()) return false;
  if (g.mWidth != d.mWidth || g.mHeight != d.mHeight || g.mFormat != d.mFormat) return false;
  if (m.mWidth != d.mWidth || m.mHeight != d.mHeight || m.mFormat != PixelFormat_UInt8) return false;
  const int32_t wanted = g.mFormat == PixelFormat_YUY2 ? PixelFormat_YUV : g.mFormat;
  if (b.mFormat != wanted || b.mWidth >= d.mWidth || b.mHeight >= d.mHeight) return false;

  if (IsFourByte(g.mFormat))
    return RunUpscaleAndCompose<vekRGBA8, vekRGBA8, vekRGBA8>(inForeground, inBackground, inMatte, ioDest, inHardEdge,
                                                              inBias);
  if (IsThreeByte(g.mFormat))
    return RunUpscaleAndCompose<vekRGB8, vekRGB8, vekRGB8>(inForeground, inBackground, inMatte, ioDest, inHardEdge,
                                                           inBias);
  if (g.mFormat == PixelFormat_YUY2)
    return RunUpscaleAndCompose<vekYUY2, vekYUV, vekYUY2>(inForeground, inBackground, inMatte, ioDest, inHardEdge,
                                                          inBias);
  return false;
}

void BlendImages(const Image& inA, const Image& inB, double inWeight, Image& ioDest) {
  const ImageDescriptor& a = inA.GetDescriptor();
  if (!a.IsValid() || !inB.GetDescriptor().Matches(a.mWidth, a.mHeight, a.mFormat) ||
      !ioDest.GetDescriptor().Matches(a.mWidth, a.mHeight, a.mFormat) || a.mFormat == PixelFormat_Unknown)
    return;
  const double scaled = inWeight * 256.0;
  if (!(scaled >= 1.0)) {  // w <= 0, and a weight that is no number
    ioDest = inA;
    return;
  }
  if (scaled >= 256.0) {
    ioDest = inB;
    return;
  }
  const int32_t w = int32_t(scaled);
  switch (a.mFormat) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA: RunBlend<4>(inA, inB, ioDest, w); break;
    case PixelFormat_RGB:
    case PixelFormat_BGR:
    case PixelFormat_YUV: RunBlend<3>(inA, inB, ioDest, w); break;
    case PixelFormat_YUY2: RunBlend<2>(inA, inB, ioDest, w); break;
    default: break;
  }
}

}  // namespace vek::gfx
