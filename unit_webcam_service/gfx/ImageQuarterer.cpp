#include "unit_webcam_service/gfx/ImageQuarterer.h"

#include "unit_webcam_service/gfx/PixelTypes.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vek::gfx {

namespace {

// Channel access of a pixel class: kCount channels read into and written from accumulators of type
// Sum (int for integer channels, double for floating ones).
template <class P>
struct Channels {
  using Element = typename P::Element;
  static constexpr bool kFloat = std::is_floating_point_v<Element>;
  using Sum = std::conditional_t<kFloat, double, int32_t>;
  static constexpr int kCount = int(sizeof(P) / sizeof(Element));

  static void Load(const uint8_t* inPixel, Sum* outChannels) {
    Element values[kCount];
    std::memcpy(values, inPixel, sizeof(P));
    for (int i = 0; i < kCount; ++i) outChannels[i] = Sum(values[i]);
  }
  static void Store(const Sum* inChannels, uint8_t* outPixel) {
    Element values[kCount];
    for (int i = 0; i < kCount; ++i) values[i] = Element(inChannels[i]);
    std::memcpy(outPixel, values, sizeof(P));
  }
};

// RGB565: the 5-bit red, 6-bit green and 5-bit blue fields, each averaged on its own.
template <>
struct Channels<PixelRGB565> {
  static constexpr bool kFloat = false;
  using Sum = int32_t;
  static constexpr int kCount = 3;

  static void Load(const uint8_t* inPixel, Sum* outChannels) {
    uint16_t word;
    std::memcpy(&word, inPixel, 2);
    outChannels[0] = word >> 11;
    outChannels[1] = (word >> 5) & 0x3F;
    outChannels[2] = word & 0x1F;
  }
  static void Store(const Sum* inChannels, uint8_t* outPixel) {
    const uint16_t word = uint16_t((inChannels[0] << 11) | (inChannels[1] << 5) | inChannels[2]);
    std::memcpy(outPixel, &word, 2);
  }
};


}  // namespace

template <class P>
ImageQuarterer<P>::ImageQuarterer(ImageSourcePtr inSource)
    : ImageSourceHelper(std::move(inSource)),
      mWidth((mSource->GetWidth() + 1) / 2),
      mHeight((mSource->GetHeight() + 1) / 2),
      mOddWidth(mSource->GetWidth() % 2 != 0) {
  SizeRowBuffer(mWidth, int(sizeof(P)));
}

template <class P>
void ImageQuarterer<P>::ReadRow(int inY, void* outRow) {
  using C = Channels<P>;
  using Sum = typename C::Sum;
  constexpr int N = C::kCount;
  constexpr size_t S = sizeof(P);
  const uint8_t* a = mSource->GetRow(2 * inY);
  const int sourceHeight = mSource->GetHeight();
  const uint8_t* b = mSource->GetRow(std::min(2 * inY + 1, sourceHeight - 1));
  uint8_t* out = static_cast<uint8_t*>(outRow);
  const int whole = mOddWidth ? mWidth - 1 : mWidth;
  Sum a0[N], a1[N], b0[N], b1[N], r[N];
  for (int x = 0; x < whole; ++x) {
    C::Load(a + 2 * x * S, a0);
    C::Load(a + (2 * x + 1) * S, a1);
    C::Load(b + 2 * x * S, b0);
    C::Load(b + (2 * x + 1) * S, b1);
    for (int i = 0; i < N; ++i) {
      if constexpr (C::kFloat)
        r[i] = (a0[i] + a1[i] + b0[i] + b1[i]) * 0.25;
      else
        r[i] = (a0[i] + a1[i] + b0[i] + b1[i]) >> 2;
    }
    C::Store(r, out + x * S);
  }
  if (mOddWidth && mWidth > 0) {
    const int x = mWidth - 1;
    C::Load(a + 2 * x * S, a0);
    C::Load(b + 2 * x * S, b0);
    for (int i = 0; i < N; ++i) {
      if constexpr (C::kFloat)
        r[i] = (a0[i] + b0[i]) * 0.5;
      else
        r[i] = (a0[i] + b0[i]) >> 1;
    }
    C::Store(r, out + x * S);
  }
}

template <class P>
ImageSmoothQuarterer<P>::ImageSmoothQuarterer(ImageSourcePtr inSource)
    : ImageSourceHelper(std::move(inSource)),
      mWidth((mSource->GetWidth() + 1) / 2),
      mHeight((mSource->GetHeight() + 1) / 2) {
  SizeRowBuffer(mWidth, int(sizeof(P)));
}

template <class P>
void ImageSmoothQuarterer<P>::ReadRow(int inY, void* outRow) {
  using C = Channels<P>;
  using Sum = typename C::Sum;
  constexpr int N = C::kCount;
  constexpr size_t S = sizeof(P);
  const uint8_t* p = mSource->GetRow(std::max(2 * inY - 1, 0));
  const uint8_t* q = mSource->GetRow(2 * inY);
  const int sourceHeight = mSource->GetHeight();
  const uint8_t* r = mSource->GetRow(std::min(2 * inY + 1, sourceHeight - 1));
  uint8_t* out = static_cast<uint8_t*>(outRow);
  if (mWidth <= 0) return;
  const int sourceWidth = mSource->GetWidth();
  Sum pl[N], pc[N], pr[N], ql[N], qc[N], qr[N], rl[N], rc[N], rr[N], o[N];
  constexpr double kTwelfth = 0.08333333333333333;

  // Column 0 has no left neighbour. A source one pixel wide has no right one either: the centre
  // stands in for it, so nothing past the row is read.
  {
    const size_t right = sourceWidth > 1 ? S : 0;
    C::Load(p, pc), C::Load(p + right, pr);
    C::Load(q, qc), C::Load(q + right, qr);
    C::Load(r, rc), C::Load(r + right, rr);
    for (int i = 0; i < N; ++i) {
      const Sum sum = 2 * pc[i] + pr[i] + 4 * qc[i] + 2 * qr[i] + 2 * rc[i] + rr[i];
      if constexpr (C::kFloat)
        o[i] = sum * kTwelfth;
      else
        o[i] = sum / 12;
    }
    C::Store(o, out);
  }
  for (int x = 1; x < mWidth - 1; ++x) {
    const size_t c = size_t(2 * x) * S;
    C::Load(p + c - S, pl), C::Load(p + c, pc), C::Load(p + c + S, pr);
    C::Load(q + c - S, ql), C::Load(q + c, qc), C::Load(q + c + S, qr);
    C::Load(r + c - S, rl), C::Load(r + c, rc), C::Load(r + c + S, rr);
    for (int i = 0; i < N; ++i) {
      if constexpr (C::kFloat)
        o[i] = (pl[i] + 2 * pc[i] + pr[i] + 2 * ql[i] + 4 * qc[i] + 2 * qr[i] + rl[i] + 2 * rc[i] + rr[i]) * 0.0625;
      else
        o[i] = ((pc[i] + 2 * qc[i] + ql[i] + qr[i] + rc[i] + 4) * 2 + pl[i] + pr[i] + rl[i] + rr[i]) >> 4;
    }
    C::Store(o, out + size_t(x) * S);
  }
  if (mWidth > 1) {
    const size_t c = size_t(2 * (mWidth - 1)) * S;
    C::Load(p + c - S, pl), C::Load(p + c, pc);
    C::Load(q + c - S, ql), C::Load(q + c, qc);
    C::Load(r + c - S, rl), C::Load(r + c, rc);
    for (int i = 0; i < N; ++i) {
      const Sum sum = pl[i] + 2 * pc[i] + 2 * ql[i] + 4 * qc[i] + rl[i] + 2 * rc[i];
      if constexpr (C::kFloat)
        o[i] = sum * kTwelfth;
      else
        o[i] = sum / 12;
    }
    C::Store(o, out + size_t(mWidth - 1) * S);
  }
}

#define VEK_QUARTER_CLASSES(X)                                                                             \
  X(PixelRGBA) X(PixelRGB) X(PixelRGB565) X(PixelUInt8) X(PixelUInt16) X(PixelAlpha8) X(PixelRGBA16)        \
      X(PixelRGB16) X(PixelFloat32) X(PixelRGBA32f) X(PixelRGB32f) X(PixelDouble64) X(PixelGreyAlpah32f)   \
          X(Pixel2D32f) X(PixelGreyAlpah8)
#define VEK_INSTANTIATE_QUARTERERS(P) template class ImageQuarterer<P>; template class ImageSmoothQuarterer<P>;
VEK_QUARTER_CLASSES(VEK_INSTANTIATE_QUARTERERS)

namespace {

template <template <class> class Q>
ImageSourcePtr MakeQuarter(ImageSourcePtr inSource) {
  if (!inSource) return nullptr;
  switch (inSource->GetFormat()) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA: return std::make_unique<Q<PixelRGBA>>(std::move(inSource));
    case PixelFormat_RGB:
    case PixelFormat_BGR:
    case PixelFormat_YUV: return std::make_unique<Q<PixelRGB>>(std::move(inSource));
    case PixelFormat_RGB565: return std::make_unique<Q<PixelRGB565>>(std::move(inSource));
    case PixelFormat_UInt8: return std::make_unique<Q<PixelUInt8>>(std::move(inSource));
    case PixelFormat_UInt16: return std::make_unique<Q<PixelUInt16>>(std::move(inSource));
    case PixelFormat_Alpha8: return std::make_unique<Q<PixelAlpha8>>(std::move(inSource));
    case PixelFormat_RGBA16:
    case PixelFormat_BGRA16: return std::make_unique<Q<PixelRGBA16>>(std::move(inSource));
    case PixelFormat_RGB16:
    case PixelFormat_BGR16: return std::make_unique<Q<PixelRGB16>>(std::move(inSource));
    case PixelFormat_Float32: return std::make_unique<Q<PixelFloat32>>(std::move(inSource));
    case PixelFormat_RGBA32f: return std::make_unique<Q<PixelRGBA32f>>(std::move(inSource));
    case PixelFormat_RGB32f: return std::make_unique<Q<PixelRGB32f>>(std::move(inSource));
    case PixelFormat_Double64: return std::make_unique<Q<PixelDouble64>>(std::move(inSource));
    case PixelFormat_GreyAlpah32f: return std::make_unique<Q<PixelGreyAlpah32f>>(std::move(inSource));
    case PixelFormat_2D32f: return std::make_unique<Q<Pixel2D32f>>(std::move(inSource));
    case PixelFormat_GreyAlpah8: return std::make_unique<Q<PixelGreyAlpah8>>(std::move(inSource));
    default: return nullptr;
  }
}

}  // namespace

ImageSourcePtr MakeQuartererSource(ImageSourcePtr inSource) { return MakeQuarter<ImageQuarterer>(std::move(inSource)); }

ImageSourcePtr MakeSmoothQuartererSource(ImageSourcePtr inSource) {
  return MakeQuarter<ImageSmoothQuarterer>(std::move(inSource));
}

}  // namespace vek::gfx
