// The row kernels against a naive per-pixel renderer written from the rules (spans, closed-form
// positions, per-byte sampling), bit for bit, on random images and parameters that also push
// every position outside the images; and hand-computed samples.
#include "unit_webcam_service/render/SrcDepthKernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

using lumora::SrcDepthKernels;
using lumora::SrcDepthRenderFields;
using lumora::StereoPattern;

namespace {

using KernelFn = void (*)(const SrcDepthRenderFields&, lumora::SrcDepthRowAccess&, StereoPattern&);

enum Kind { kMasked, kColumns, kSingle, kSubpixel, kDepth };

struct KernelCase {
  const char* name;
  int group;  // 1 bilinear, 2 half-pixel, 3 nearest, 4 stepped; depth kernels: 3 interpolated, 4 stepped
  Kind kind;
  bool vertical;
  KernelFn fn[3];  // 4, 3 and 2 bytes
};

#define VEK_CASE(inName, inGroup, inKind, inVertical)                                          \
  KernelCase {                                                                                 \
    #inName, inGroup, inKind, inVertical, {                                                    \
      &SrcDepthKernels<4>::inName, &SrcDepthKernels<3>::inName, &SrcDepthKernels<2>::inName    \
    }                                                                                          \
  }

const KernelCase kCases[] = {
    VEK_CASE(RenderBilinearSubpixelInterleaved, 1, kSubpixel, false),
    VEK_CASE(RenderBilinearVerticalChannelMasked, 1, kMasked, true),
    VEK_CASE(RenderBilinearVerticalSingleView, 1, kSingle, true),
    VEK_CASE(RenderBilinearSingleView, 1, kSingle, false),
    VEK_CASE(RenderBilinearChannelMasked, 1, kMasked, false),
    VEK_CASE(RenderBilinearColumnInterleaved, 1, kColumns, false),
    VEK_CASE(RenderHalfPixelColumnInterleaved, 2, kColumns, false),
    VEK_CASE(RenderHalfPixelVerticalChannelMasked, 2, kMasked, true),
    VEK_CASE(RenderHalfPixelVerticalSingleView, 2, kSingle, true),
    VEK_CASE(RenderHalfPixelSingleView, 2, kSingle, false),
    VEK_CASE(RenderHalfPixelChannelMasked, 2, kMasked, false),
    VEK_CASE(RenderNearestColumnInterleaved, 3, kColumns, false),
    VEK_CASE(RenderNearestVerticalChannelMasked, 3, kMasked, true),
    VEK_CASE(RenderNearestVerticalSingleView, 3, kSingle, true),
    VEK_CASE(RenderNearestSingleView, 3, kSingle, false),
    VEK_CASE(RenderNearestChannelMasked, 3, kMasked, false),
    VEK_CASE(RenderSteppedColumnInterleaved, 4, kColumns, false),
    VEK_CASE(RenderSteppedVerticalChannelMasked, 4, kMasked, true),
    VEK_CASE(RenderSteppedVerticalSingleView, 4, kSingle, true),
    VEK_CASE(RenderSteppedSingleView, 4, kSingle, false),
    VEK_CASE(RenderSteppedChannelMasked, 4, kMasked, false),
    VEK_CASE(RenderDepthInterpolated, 3, kDepth, false),
    VEK_CASE(RenderDepthStepped, 4, kDepth, false),
};

// A source, a depth map and a target whose rows are exactly one target row long, so a write or
// read past them shows under AddressSanitizer.
struct Scene {
  int bytes = 4;
  int sourceWidth = 0, sourceHeight = 0, sourceStride = 0;
  std::vector<uint8_t> source;
  int depthWidth = 0, depthHeight = 0;
  std::vector<uint8_t> depth;
  std::vector<std::vector<uint8_t>> out;
  SrcDepthRenderFields f;

  int SourceRowOf(int inRow) const { return (inRow * 7 + 3) % sourceHeight; }
  int DepthRowOf(int inRow) const { return (inRow * 5 + 1) % depthHeight; }
  const uint8_t* SourcePixel(int inRow, int inColumn) const {
    return source.data() + inRow * sourceStride + inColumn * bytes;
  }
};

class SceneAccess : public lumora::SrcDepthRowAccess {
public:
  explicit SceneAccess(Scene& inScene) : mScene(inScene) {}
  const uint8_t* GetSourceRowBytes(int inRow, bool inWhole) override {
    return inWhole ? mScene.source.data() : mScene.SourcePixel(mScene.SourceRowOf(inRow), 0);
  }
  const uint8_t* GetDepthRow(int inRow) override {
    return mScene.depth.data() + mScene.DepthRowOf(inRow) * mScene.depthWidth;
  }
  uint8_t* GetOutputRow(int inRow) override { return mScene.out[size_t(inRow)].data(); }

private:
  Scene& mScene;
};

// ---- The reference: every quantity from its closed form, 32-bit wrapping, indices clamped. ----

uint32_t U(int64_t inValue) { return uint32_t(inValue); }
int32_t I(uint32_t inValue) { return int32_t(inValue); }
int ClampTo(int64_t inIndex, int inCount) { return int(inIndex < 0 ? 0 : (inIndex >= inCount ? inCount - 1 : inIndex)); }
int32_t AbsWrap(int32_t inValue) { return inValue < 0 ? I(0u - U(inValue)) : inValue; }

struct Span {
  int first, end, depth, toward;
  bool sloped;
};

std::vector<Span> SpansOf(const uint8_t* inRow, int inCount, int32_t inDepthX0, int32_t inSpanPerDepth, int inWidth) {
  std::vector<Span> spans;
  auto q = [&](int64_t inJ) { return int(inRow[ClampTo(inJ, inCount)]); };
  int64_t j = inDepthX0 >> 8;
  uint32_t g = 0u - U(I(U(inDepthX0 & 0xFF) * U(inSpanPerDepth)) >> 8);
  int c = 0;
  while (c < inWidth) {
    Span span{c, 0, q(j), q(j), false};
    ++j;
    g += U(inSpanPerDepth);
    if (j < inCount && q(j) != span.depth) {
      span.sloped = true;
      span.toward = q(j);
    } else if (j < inCount) {
      while (j + 1 < inCount && q(j + 1) == span.depth) {
        ++j;
        g += U(inSpanPerDepth);
      }
      if (j + 1 == inCount) {
        j = inCount;
        g += U(inSpanPerDepth);
      }
    }
    span.end = std::min(I(g) >> 16, inWidth);
    if (span.end > c) {
      spans.push_back(span);
      c = span.end;
    }
  }
  return spans;
}

uint32_t LoadPixel(const uint8_t* inPixel, int inBytes) {
  uint32_t v = 0;
  for (int i = 0; i < inBytes; ++i) v |= uint32_t(inPixel[i]) << (8 * i);
  return v;
}

// Sampling of position inPos between pixel a and its neighbour b, as bytes (or the 565 word).
uint32_t SampleRef(int inBytes, int inGroup, uint32_t inA, uint32_t inB, int32_t inPos) {
  const uint32_t f = U(inPos) & 0xFFFF;
  if (inGroup >= 3) return inA;
  if (inBytes == 2) {
    if (inGroup == 2) return (f & 0x8000) ? ((inA & 0x0821) | (((inB & 0xF7DE) + (inA & 0xF7DF)) >> 1)) : inA;
    const uint32_t shifts[3] = {0, 5, 11}, widths[3] = {0x1F, 0x3F, 0x1F};
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
      const uint32_t ca = (inA >> shifts[c]) & widths[c], cb = (inB >> shifts[c]) & widths[c];
      out |= ((ca * (0x10000 - f) + cb * f) >> 16) << shifts[c];
    }
    return out;
  }
  uint32_t out = 0;
  for (int i = 0; i < inBytes; ++i) {
    const uint32_t ba = (inA >> (8 * i)) & 0xFF, bb = (inB >> (8 * i)) & 0xFF;
    uint32_t v;
    if (inGroup == 2) v = (f & 0x8000) ? (ba + bb) >> 1 : ba;
    else v = (ba * (0x10000 - f) + bb * f) >> 16;
    out |= v << (8 * i);
  }
  return out;
}

uint32_t SampleAlongRow(const Scene& inScene, const uint8_t* inRow, int inGroup, int32_t inPos) {
  const int64_t i = inPos >> 16;
  const uint8_t* a = inRow + ClampTo(i, inScene.sourceWidth) * inScene.bytes;
  const uint8_t* b = inRow + ClampTo(i + 1, inScene.sourceWidth) * inScene.bytes;
  return SampleRef(inScene.bytes, inGroup, LoadPixel(a, inScene.bytes), LoadPixel(b, inScene.bytes), inPos);
}

uint32_t SampleDownColumn(const Scene& inScene, int inColumn, int inGroup, int32_t inPos) {
  const int64_t i = inPos >> 16;
  const uint8_t* a = inScene.SourcePixel(ClampTo(i, inScene.sourceHeight), inColumn);
  const uint8_t* b = inScene.SourcePixel(ClampTo(i + 1, inScene.sourceHeight), inColumn);
  return SampleRef(inScene.bytes, inGroup, LoadPixel(a, inScene.bytes), LoadPixel(b, inScene.bytes), inPos);
}

// Output bits from the minus sample where the mask says so: byte 0 by mask bits 16-23, byte 1 by
// 8-15, byte 2 by 0-7; RGB565 by the low 16 bits.
uint32_t Mix(int inBytes, uint32_t inMinus, uint32_t inPlus, uint32_t inMask) {
  if (inBytes == 2) return ((inMinus & inMask) | (inPlus & ~inMask)) & 0xFFFF;
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const uint32_t m = (inMask >> (16 - 8 * i)) & 0xFF;
    out |= ((((inMinus >> (8 * i)) & m) | ((inPlus >> (8 * i)) & ~m)) & 0xFF) << (8 * i);
  }
  return out;
}

void StoreRef(uint8_t* ioPixel, int inBytes, uint32_t inValue, bool inKeepFourth) {
  for (int i = 0; i < inBytes; ++i)
    if (!(inKeepFourth && i == 3)) ioPixel[i] = uint8_t(inValue >> (8 * i));
}

uint32_t Grey(int inBytes, uint32_t inDepth) {
  if (inBytes == 2) return ((inDepth >> 3) << 11) | ((inDepth >> 2) << 5) | (inDepth >> 3);
  return inDepth | (inDepth << 8) | (inDepth << 16) | 0xFF000000u;
}

void RenderReference(Scene& ioScene, const KernelCase& inCase, StereoPattern& ioPattern) {
  const SrcDepthRenderFields& f = ioScene.f;
  const int bytes = ioScene.bytes;
  for (int row = 0; row < f.mTargetHeight; ++row) {
    uint32_t rowMask = ioPattern.mMask;
    if ((inCase.kind == kColumns || inCase.kind == kSubpixel) && (f.mColumnPhase & 1)) rowMask = ~rowMask;
    if (ioPattern.mAlternateRows && ((f.mRowPhase + row) & 1)) rowMask = ~rowMask;
    ioPattern.mRowMask = rowMask;
    const uint8_t* sourceRow = ioScene.SourcePixel(ioScene.SourceRowOf(row), 0);
    const uint8_t* depthRow = ioScene.depth.data() + ioScene.DepthRowOf(row) * ioScene.depthWidth;
    const int32_t y = I(U(I(U(I(U(row) * 256u) * U(f.mSourceHeight)) / f.mTargetHeight) + U(f.mSourceTop) * 256u) * 256u);
    const bool minusView = !(ioPattern.mAlternateRows && !(rowMask & 0x100));
    for (const Span& span : SpansOf(depthRow, f.mDepthWidth, f.mDepthX0, f.mSpanPerDepth, f.mTargetWidth)) {
      const int32_t s = I(U(span.depth) * U(f.mShiftPerDepth) + U(f.mShiftBase));
      uint32_t x = U(f.mSourceX0) + U(span.first) * U(f.mSourceStep);
      bool sloped = span.sloped && inCase.group != 4;
      uint32_t d = sloped ? U(span.toward - span.depth) * U(f.mShiftSlope) : 0;
      if (inCase.kind != kDepth && !inCase.vertical && inCase.group <= 2 && I(x) < AbsWrap(s)) {
        x = U(AbsWrap(s));
        d = 0;
        sloped = false;
      }
      for (int c = span.first; c < span.end; ++c) {
        const uint32_t k = U(c - span.first);
        const uint32_t mask = ((inCase.kind == kColumns || inCase.kind == kSubpixel) && (c & 1)) ? ~rowMask : rowMask;
        uint8_t* out = ioScene.out[size_t(row)].data() + c * bytes;
        const uint32_t a = x - U(s) + k * (U(f.mSourceStep) - d);
        const uint32_t b = x + U(s) + k * (U(f.mSourceStep) + d);
        const int column = ClampTo(I(x + k * U(f.mSourceStep)) >> 16, ioScene.sourceWidth);
        if (inCase.kind == kDepth) {
          uint32_t z = U(span.depth);
          if (inCase.group == 3 && span.sloped) {
            const int32_t half = I(b - a) / 2;
            z = U(I(U(I(U(half) - U(f.mShiftBase)) >> 8) * U(f.mDepthPerShift)) >> 16) & 0xFF;
          }
          StoreRef(out, bytes, Grey(bytes, z), false);
        } else if (inCase.kind == kSingle) {
          const uint32_t t = minusView ? U(s) : 0u - U(s);
          const uint32_t dd = minusView ? d : 0u - d;
          const uint32_t v = inCase.vertical
                                 ? SampleDownColumn(ioScene, column, inCase.group, I(U(y) - t - k * dd))
                                 : SampleAlongRow(ioScene, sourceRow, inCase.group, I(x - t + k * (U(f.mSourceStep) - dd)));
          StoreRef(out, bytes, v, false);
        } else if (inCase.kind == kSubpixel && sloped) {
          const auto pair = [&](uint32_t inPos, int inByte) {
            const int64_t i = I(inPos) >> 16;
            return std::pair<uint32_t, uint32_t>{
                LoadPixel(sourceRow + ClampTo(i, ioScene.sourceWidth) * bytes, bytes),
                LoadPixel(sourceRow + ClampTo(i + 1, ioScene.sourceWidth) * bytes, bytes)};
            (void)inByte;
          };
          uint32_t v = 0;
          if (bytes == 2) {
            const uint32_t km = mask & 0xFFFF, kp = ~mask & 0xFFFF;
            const auto [am, bm] = pair(a, 0);
            const auto [ap, bp] = pair(b, 0);
            const uint32_t wm = (a >> 10) & 0x3F, wp = (b >> 10) & 0x3F;
            v = (((((am & km) * (64 - wm)) + ((bm & km) * wm)) >> 6) & km) |
                (((((ap & kp) * (64 - wp)) + ((bp & kp) * wp)) >> 6) & kp);
          } else {
            const bool outerFromMinus = (mask & 0x00FF00FF) != 0;
            for (int i = 0; i < 3; ++i) {
              const bool fromMinus = (i == 1) ? !outerFromMinus : outerFromMinus;
              const uint32_t pos = fromMinus ? a : b;
              const auto [pa, pb] = pair(pos, i);
              const uint32_t fa = pos & 0xFFFF;
              const uint32_t byte = ((((pa >> (8 * i)) & 0xFF) * (0x10000 - fa)) + (((pb >> (8 * i)) & 0xFF) * fa)) >> 16;
              v |= byte << (8 * i);
            }
          }
          StoreRef(out, bytes, v, true);
        } else {
          uint32_t minus, plus;
          if (inCase.vertical) {
            minus = SampleDownColumn(ioScene, column, inCase.group, I(U(y) - U(s) - k * d));
            plus = SampleDownColumn(ioScene, column, inCase.group, I(U(y) + U(s) + k * d));
          } else {
            minus = SampleAlongRow(ioScene, sourceRow, inCase.group, I(a));
            plus = SampleAlongRow(ioScene, sourceRow, inCase.group, I(b));
          }
          StoreRef(out, bytes, Mix(bytes, minus, plus, mask), true);
        }
      }
    }
  }
}

// The direct multi-view renderer: sub-pixel n of a row has phase rowStart + n x sub-pixel step.
void RenderDirectReference(Scene& ioScene, const lumora::SubpixelPhaseSteps& inSteps, bool inReversed) {
  const SrcDepthRenderFields& f = ioScene.f;
  const int bytes = ioScene.bytes;
  const bool dense = f.mTargetWidth < 3 * f.mDepthColumns;
  const int32_t span = std::max(1, I(U(f.mSpanPerDepth) + 65535u) >> 16);
  const int32_t ramp = I(U(f.mShiftPerDepth) * 256u) / span;
  for (int row = 0; row < f.mTargetHeight; ++row) {
    const uint8_t* sourceRow = ioScene.SourcePixel(ioScene.SourceRowOf(row), 0);
    const uint8_t* depthRow = ioScene.depth.data() + ioScene.DepthRowOf(row) * ioScene.depthWidth;
    const uint32_t rowStart = U(inSteps.mPixelStep) * U(f.mColumnPhase) + U(inSteps.mRowStep) * U(f.mRowPhase) +
                              U(inSteps.mOffset) + U(row) * U(inSteps.mRowStep);
    std::vector<std::pair<uint32_t, int32_t>> positions(size_t(f.mTargetWidth));  // x and shift per pixel
    if (dense) {
      const int32_t inc = I(U(f.mDepthColumns) * 65536u) / f.mTargetWidth;
      for (int c = 0; c < f.mTargetWidth; ++c) {
        const int z = depthRow[ClampTo(I(U(f.mDepthX0) * 256u + U(c) * U(inc)) >> 16, f.mDepthWidth)];
        positions[size_t(c)] = {U(f.mSourceX0) + U(c) * U(f.mSourceStep),
                                I(U(z) * U(f.mShiftPerDepth) + U(f.mShiftBase)) >> 8};
      }
    } else {
      for (const Span& sp : SpansOf(depthRow, f.mDepthWidth, f.mDepthX0, f.mSpanPerDepth, f.mTargetWidth)) {
        uint32_t x = U(f.mSourceX0) + U(sp.first) * U(f.mSourceStep);
        const uint32_t s16 = U(sp.depth) * U(f.mShiftPerDepth) + U(f.mShiftBase);
        bool sloped = sp.sloped;
        if ((f.mFlags & 0x48) && I(x) < AbsWrap(I(s16))) {
          x = U(AbsWrap(I(s16)));
          sloped = false;
        }
        const uint32_t inc = sloped ? U(I(U(sp.toward - sp.depth) * U(ramp)) >> 8) : 0;
        for (int c = sp.first; c < sp.end; ++c) {
          const uint32_t k = U(c - sp.first);
          positions[size_t(c)] = {x + k * U(f.mSourceStep), I(s16 + k * inc) >> 8};
        }
      }
    }
    for (int c = 0; c < f.mTargetWidth; ++c) {
      uint8_t* out = ioScene.out[size_t(row)].data() + c * bytes;
      for (int i = 0; i < 3; ++i) {
        const uint32_t p = rowStart + U(3 * c + i) * U(inSteps.mSubpixelStep);
        const int32_t factor = I((p >> 7) & 511) - 255;
        const int64_t index = I(positions[size_t(c)].first + U(factor) * U(positions[size_t(c)].second)) >> 16;
        const uint8_t* sample = sourceRow + ClampTo(index, ioScene.sourceWidth) * bytes;
        if (bytes == 2) {
          const uint32_t field[3] = {0xF800, 0x07E0, 0x001F};
          const uint32_t word = (LoadPixel(out, 2) & ~field[i]) | (LoadPixel(sample, 2) & field[i]);
          StoreRef(out, 2, word, false);
        } else {
          const int byte = inReversed ? 2 - i : i;
          out[byte] = sample[byte];
        }
      }
    }
  }
}

Scene RandomScene(std::mt19937& ioRandom, int inBytes) {
  auto pick = [&](int inLow, int inHigh) { return std::uniform_int_distribution<int>(inLow, inHigh)(ioRandom); };
  Scene scene;
  scene.bytes = inBytes;
  scene.sourceWidth = pick(1, 24);
  scene.sourceHeight = pick(1, 6);
  scene.sourceStride = scene.sourceWidth * inBytes + pick(0, 3);
  // The last row is cut to its pixels, so a read past the image shows.
  scene.source.resize(size_t(scene.sourceStride * (scene.sourceHeight - 1) + scene.sourceWidth * inBytes));
  for (uint8_t& b : scene.source) b = uint8_t(pick(0, 255));
  scene.depthWidth = pick(1, 20);
  scene.depthHeight = pick(1, 3);
  const int alphabet[5] = {0, 40, 41, 200, 255};
  for (int i = 0; i < scene.depthWidth * scene.depthHeight; ++i)
    scene.depth.push_back(uint8_t(pick(0, 3) == 0 || scene.depth.empty() ? alphabet[pick(0, 4)] : scene.depth.back()));
  SrcDepthRenderFields& f = scene.f;
  f.mTargetWidth = pick(1, 32);
  f.mTargetHeight = pick(1, 4);
  f.mSourceHeight = pick(1, 8);
  f.mSourceTop = pick(-2, 6);
  f.mSourceX0 = pick(-4 * 65536, scene.sourceWidth * 65536);
  f.mSourceStep = pick(0, 3) == 0 ? 65536 : pick(1, 2 * 65536);
  f.mShiftPerDepth = pick(-2000, 2000);
  f.mShiftBase = pick(-5 * 65536, 5 * 65536);
  f.mShiftSlope = pick(-300, 300);
  f.mDepthPerShift = pick(-100000, 100000);
  f.mDepthWidth = scene.depthWidth;
  f.mDepthColumns = pick(1, 40);
  f.mDepthX0 = pick(-1000, scene.depthWidth * 256);
  f.mSpanPerDepth = pick(3000, 6 * 65536);
  f.mColumnPhase = pick(-5, 5);
  f.mRowPhase = pick(-5, 5);
  f.mFlags = uint32_t(pick(0, 0x1FF));
  f.mSourceStride = scene.sourceStride;
  f.mSourceImageWidth = scene.sourceWidth;
  f.mSourceImageHeight = scene.sourceHeight;
  for (int r = 0; r < f.mTargetHeight; ++r) {
    scene.out.emplace_back(size_t(f.mTargetWidth * inBytes));
    for (uint8_t& b : scene.out.back()) b = uint8_t(pick(0, 255));
  }
  return scene;
}

StereoPattern RandomPattern(std::mt19937& ioRandom) {
  const uint32_t masks[] = {0xFFFFFFFFu, 0xFF00FFu, 0x00FF00u, 0x0000FFu, 0xF800u, 0x07E0u, 0xF81Fu, 0u};
  StereoPattern pattern;
  pattern.mMask = (ioRandom() & 1) ? masks[ioRandom() % 8] : uint32_t(ioRandom());
  pattern.mRowMask = 0x5A5A5A5A;
  pattern.mAlternateRows = ioRandom() & 1;
  return pattern;
}

int SizeIndex(int inBytes) { return inBytes == 4 ? 0 : (inBytes == 3 ? 1 : 2); }

}  // namespace

TEST(SrcDepthKernelsTest, EveryKernelMatchesThePerPixelReferenceForEveryPixelSize) {
  std::mt19937 random(20261215);
  for (const KernelCase& kernel : kCases) {
    for (int bytes : {4, 3, 2}) {
      for (int trial = 0; trial < 150; ++trial) {
        Scene scene = RandomScene(random, bytes);
        Scene expected = scene;
        StereoPattern pattern = RandomPattern(random), expectedPattern = pattern;
        SceneAccess access(scene);
        kernel.fn[SizeIndex(bytes)](scene.f, access, pattern);
        RenderReference(expected, kernel, expectedPattern);
        ASSERT_EQ(scene.out, expected.out) << kernel.name << ", " << bytes << " bytes, trial " << trial;
        ASSERT_EQ(pattern.mRowMask, expectedPattern.mRowMask) << kernel.name;
      }
    }
  }
}

TEST(SrcDepthKernelsTest, DirectMultiViewMatchesThePerSubpixelReference) {
  std::mt19937 random(7);
  const double displays[][3] = {{0.0, 1.0, 1.0}, {0.0, 0.0, 0.0}, {0.37, 4.5, -3.25}, {-2.0, 0.4, 7.0}};
  for (int bytes : {4, 3, 2}) {
    for (bool reversed : {false, true}) {
      for (int trial = 0; trial < 200; ++trial) {
        Scene scene = RandomScene(random, bytes);
        const double* display = displays[trial % 4];
        const lumora::SubpixelPhaseSteps steps = lumora::MakeSubpixelPhaseSteps(display[0], display[1], display[2]);
        Scene expected = scene;
        SceneAccess access(scene);
        if (bytes == 4) SrcDepthKernels<4>::RenderInterleavedDirect(scene.f, access, steps, reversed);
        if (bytes == 3) SrcDepthKernels<3>::RenderInterleavedDirect(scene.f, access, steps, reversed);
        if (bytes == 2) SrcDepthKernels<2>::RenderInterleavedDirect(scene.f, access, steps, reversed);
        RenderDirectReference(expected, steps, reversed);
        ASSERT_EQ(scene.out, expected.out) << bytes << " bytes, trial " << trial;
      }
    }
  }
}

TEST(SrcDepthKernelsTest, PhaseStepsOfTheDisplay) {
  // Defaults: no offset, every sub-pixel step -65536 / 3 truncated.
  const lumora::SubpixelPhaseSteps plain = lumora::MakeSubpixelPhaseSteps(0.0, 1.0, 1.0);
  EXPECT_EQ(plain.mSubpixelStep, -21845);
  EXPECT_EQ(plain.mPixelStep, -65536);
  EXPECT_EQ(plain.mRowStep, 65536);
  EXPECT_EQ(plain.mOffset, 0);
  // Zero pitch and slant make every step 0: one view over the whole picture.
  const lumora::SubpixelPhaseSteps flat = lumora::MakeSubpixelPhaseSteps(0.5, 0.0, 0.0);
  EXPECT_EQ(flat.mSubpixelStep, 0);
  EXPECT_EQ(flat.mPixelStep, 0);
  EXPECT_EQ(flat.mRowStep, 0);
  EXPECT_EQ(flat.mOffset, 32768);
}

namespace {

// One target pixel drawn from a two-pixel source row at position 0 + inFraction with no shift.
uint32_t SampleOnce(int inBytes, KernelFn inKernel, const std::vector<uint8_t>& inSource, int32_t inFraction,
                    uint32_t inTargetFill) {
  Scene scene;
  scene.bytes = inBytes;
  scene.sourceWidth = 2;
  scene.sourceHeight = 1;
  scene.sourceStride = 2 * inBytes;
  scene.source = inSource;
  scene.depthWidth = scene.depthHeight = 1;
  scene.depth = {100};
  SrcDepthRenderFields& f = scene.f;
  f.mTargetWidth = f.mTargetHeight = 1;
  f.mSourceX0 = inFraction;
  f.mSourceStep = 65536;
  f.mDepthWidth = f.mDepthColumns = 1;
  f.mSpanPerDepth = 65536;
  f.mDepthPerShift = 16777216;
  f.mSourceStride = scene.sourceStride;
  f.mSourceImageWidth = 2;
  f.mSourceImageHeight = 1;
  scene.out.emplace_back(size_t(inBytes));
  for (int i = 0; i < inBytes; ++i) scene.out[0][size_t(i)] = uint8_t(inTargetFill >> (8 * i));
  StereoPattern pattern{0x00FF00u, 0, false};
  SceneAccess access(scene);
  inKernel(f, access, pattern);
  return LoadPixel(scene.out[0].data(), inBytes);
}

}  // namespace

TEST(SrcDepthKernelsTest, SamplesAndGreyPixelsByHand) {
  const std::vector<uint8_t> bytes4 = {200, 200, 200, 200, 100, 100, 100, 100};
  const std::vector<uint8_t> word565 = {0xFF, 0xFF, 0x00, 0x00};
  struct Case {
    int bytes;
    KernelFn kernel;
    std::vector<uint8_t> source;
    int32_t fraction;
    uint32_t fill;
    uint32_t expected;
  } cases[] = {
      // Half-pixel: 0x8000 averages, 0x7FFF takes A; all four bytes in a single view.
      {4, &SrcDepthKernels<4>::RenderHalfPixelSingleView, bytes4, 0x8000, 0, 0x96969696u},
      {4, &SrcDepthKernels<4>::RenderHalfPixelSingleView, bytes4, 0x7FFF, 0, 0xC8C8C8C8u},
      // Bilinear: 200 and 100 at 0x4000 give 175; fraction 0 gives A.
      {4, &SrcDepthKernels<4>::RenderBilinearSingleView, bytes4, 0x4000, 0, 0xAFAFAFAFu},
      {4, &SrcDepthKernels<4>::RenderBilinearSingleView, bytes4, 0, 0, 0xC8C8C8C8u},
      // Mixing with no shift: the colour bytes of the source, the fourth byte of the target kept.
      {4, &SrcDepthKernels<4>::RenderNearestChannelMasked, bytes4, 0, 0x11223344u, 0x11C8C8C8u},
      // RGB565 half-pixel average of 0xFFFF and 0x0000 is 0x7BEF.
      {2, &SrcDepthKernels<2>::RenderHalfPixelSingleView, word565, 0x8000, 0, 0x7BEFu},
      // Depth as grey: (d, d, d, 255), and 5-6-5 of the depth.
      {4, &SrcDepthKernels<4>::RenderDepthStepped, bytes4, 0, 0x12345678u, 0xFF646464u},
      {3, &SrcDepthKernels<3>::RenderDepthStepped, {1, 2, 3, 4, 5, 6}, 0, 0, 0x646464u},
      {2, &SrcDepthKernels<2>::RenderDepthStepped, word565, 0, 0, (12u << 11) | (25u << 5) | 12u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SampleOnce(c.bytes, c.kernel, c.source, c.fraction, c.fill), c.expected) << std::hex << c.expected;
}

TEST(SrcDepthKernelsTest, EmptyTargetWritesNothingAndKeepsTheRowMask) {
  Scene scene;
  scene.bytes = 4;
  SceneAccess access(scene);
  for (int width : {0, 5}) {
    scene.f.mTargetWidth = width;
    scene.f.mTargetHeight = width == 0 ? 3 : 0;
    StereoPattern pattern{0xFF, 0x1234, true};
    SrcDepthKernels<4>::RenderNearestColumnInterleaved(scene.f, access, pattern);
    SrcDepthKernels<4>::RenderInterleavedDirect(scene.f, access, lumora::MakeSubpixelPhaseSteps(0, 1, 1), true);
    if (width == 5) EXPECT_EQ(pattern.mRowMask, 0x1234u);
  }
}
