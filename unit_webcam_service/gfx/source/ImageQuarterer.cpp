#include "unit_webcam_service/gfx/source/ImageQuarterer.h"

#include "unit_webcam_service/gfx/source/SourcePixelClass.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Pixel classes whose channels are elements of one type are averaged element by element, which
// the compiler turns into vector code; RGB565 goes field by field.
template <class P>
constexpr bool kElementwise = !std::is_same_v<P, PixelRGB565>;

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
  if constexpr (kElementwise<P>) {
    using E = typename P::Element;
    const E* ea = reinterpret_cast<const E*>(a);
    const E* eb = reinterpret_cast<const E*>(b);
    E* eo = reinterpret_cast<E*>(out);
    for (int x = 0; x < whole; ++x)
      for (int i = 0; i < N; ++i) {
        const size_t k = size_t(2 * x) * N + i;
        const Sum sum = Sum(ea[k]) + Sum(ea[k + N]) + Sum(eb[k]) + Sum(eb[k + N]);
        if constexpr (C::kFloat)
          eo[size_t(x) * N + i] = E(sum * 0.25);
        else
          eo[size_t(x) * N + i] = E(sum >> 2);
      }
  } else {
    Sum a0[N], a1[N], b0[N], b1[N], r[N];
    for (int x = 0; x < whole; ++x) {
      C::Load(a + 2 * x * S, a0);
      C::Load(a + (2 * x + 1) * S, a1);
      C::Load(b + 2 * x * S, b0);
      C::Load(b + (2 * x + 1) * S, b1);
      for (int i = 0; i < N; ++i) r[i] = (a0[i] + a1[i] + b0[i] + b1[i]) >> 2;
      C::Store(r, out + x * S);
    }
  }
  if (mOddWidth && mWidth > 0) {
    Sum a0[N], b0[N], r[N];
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
  mColumnSums.assign(size_t(std::max(mSource->GetWidth(), 0)) * sizeof(P), 0);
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
  if constexpr (kElementwise<P> && !C::kFloat) {
    // The kernel sum plus 8 is v[c - 1] + 2 v[c] + v[c + 1] + 8 with v = p + 2 q + r down each column:
    // the column sums first, then the row, in the narrowest type that holds them.
    using E = typename P::Element;
    using V = std::conditional_t<sizeof(E) == 1, uint16_t, uint32_t>;
    const E* ep = reinterpret_cast<const E*>(p);
    const E* eq = reinterpret_cast<const E*>(q);
    const E* er = reinterpret_cast<const E*>(r);
    E* eo = reinterpret_cast<E*>(out);
    V* v = reinterpret_cast<V*>(mColumnSums.data());
    const size_t count = size_t(std::max(2 * mWidth - 2, 0)) * N;  // columns up to the last centre's left
    for (size_t k = 0; k < count; ++k) v[k] = V(V(ep[k]) + V(2 * V(eq[k])) + V(er[k]));
    if constexpr (sizeof(E) == 1 && N == 4) {
      // Four 16-bit sums of one pixel in one 64-bit word: no lane exceeds 4088, so the lanes never
      // carry into each other.
      constexpr uint64_t kEight = 0x0008000800080008ull, kLow12 = 0x0FFF0FFF0FFF0FFFull;
      const int end = mWidth - 1;
      int x = 1;
#if defined(__SSE2__)
      // Two output pixels per step: even source pixels A, odd ones B, out(x) = B(x-1) + 2 A(x) + B(x) + 8.
      const __m128i eight = _mm_set1_epi16(8);
      for (; x + 1 < end; x += 2) {
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + size_t(2 * x - 2) * 4));
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + size_t(2 * x) * 4));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + size_t(2 * x + 2) * 4));
        const __m128i even = _mm_unpacklo_epi64(first, second);
        const __m128i odd = _mm_unpackhi_epi64(first, second);
        const __m128i oddBefore = _mm_unpackhi_epi64(before, first);
        __m128i sum = _mm_add_epi16(_mm_add_epi16(oddBefore, odd), _mm_add_epi16(_mm_add_epi16(even, even), eight));
        sum = _mm_srli_epi16(sum, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(eo + size_t(x) * 4), _mm_packus_epi16(sum, sum));
      }
#endif
      for (; x < end; ++x) {
        uint64_t left, centre, right;
        std::memcpy(&left, v + size_t(2 * x - 1) * 4, 8);
        std::memcpy(&centre, v + size_t(2 * x) * 4, 8);
        std::memcpy(&right, v + size_t(2 * x + 1) * 4, 8);
        const uint64_t lanes = ((left + 2 * centre + right + kEight) >> 4) & kLow12;
        const uint64_t spread = lanes | (lanes >> 8);
        const uint32_t pixel = uint32_t(spread & 0xFFFF) | uint32_t((spread >> 16) & 0xFFFF0000u);
        std::memcpy(eo + size_t(x) * 4, &pixel, 4);
      }
    } else {
      for (int x = 1; x < mWidth - 1; ++x)
        for (int i = 0; i < N; ++i) {
          const size_t c = size_t(2 * x) * N + i;
          eo[size_t(x) * N + i] = E(V(v[c - N] + 2 * v[c] + v[c + N] + 8) >> 4);
        }
    }
  } else if constexpr (kElementwise<P>) {
    using E = typename P::Element;
    const E* ep = reinterpret_cast<const E*>(p);
    const E* eq = reinterpret_cast<const E*>(q);
    const E* er = reinterpret_cast<const E*>(r);
    E* eo = reinterpret_cast<E*>(out);
    for (int x = 1; x < mWidth - 1; ++x)
      for (int i = 0; i < N; ++i) {
        const size_t c = size_t(2 * x) * N + i;
        const size_t l = c - N, rr = c + N;
        if constexpr (C::kFloat)
          eo[size_t(x) * N + i] = E((Sum(ep[l]) + 2 * Sum(ep[c]) + Sum(ep[rr]) + 2 * Sum(eq[l]) + 4 * Sum(eq[c]) +
                                     2 * Sum(eq[rr]) + Sum(er[l]) + 2 * Sum(er[c]) + Sum(er[rr])) *
                                    0.0625);
        else
          eo[size_t(x) * N + i] = E(((Sum(ep[c]) + 2 * Sum(eq[c]) + Sum(eq[l]) + Sum(eq[rr]) + Sum(er[c]) + 4) * 2 +
                                     Sum(ep[l]) + Sum(ep[rr]) + Sum(er[l]) + Sum(er[rr])) >>
                                    4);
      }
  } else {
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

#define VEK_INSTANTIATE_QUARTERERS(P) template class ImageQuarterer<P>; template class ImageSmoothQuarterer<P>;
VEK_SOURCE_PIXEL_CLASSES(VEK_INSTANTIATE_QUARTERERS)

namespace {

template <template <class> class Q>
ImageSourcePtr MakeQuarter(ImageSourcePtr inSource) {
  if (!inSource) return nullptr;
  const int format = inSource->GetFormat();
  return WithSourcePixelClass(format, [&](auto inClass) -> ImageSourcePtr {
    return std::make_unique<Q<typename decltype(inClass)::type>>(std::move(inSource));
  });
}

}  // namespace

ImageSourcePtr MakeQuartererSource(ImageSourcePtr inSource) { return MakeQuarter<ImageQuarterer>(std::move(inSource)); }

ImageSourcePtr MakeSmoothQuartererSource(ImageSourcePtr inSource) {
  return MakeQuarter<ImageSmoothQuarterer>(std::move(inSource));
}

}  // namespace vek::gfx
