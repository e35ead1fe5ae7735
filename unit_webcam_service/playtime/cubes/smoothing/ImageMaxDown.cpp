#include "unit_webcam_service/playtime/cubes/smoothing/ImageMaxDown.h"

#include "unit_webcam_service/gfx/source/SourcePixelClass.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace vek {

namespace {

// Channel maximum; floating channels are compared with less-than.
template <class E>
inline E Larger(E inA, E inB) {
  return inA < inB ? inB : inA;
}

template <class P>
struct MaxChannels {
  using Element = typename P::Element;
  static constexpr int kCount = int(sizeof(P) / sizeof(Element));

  static void Max(const uint8_t* inA, const uint8_t* inB, uint8_t* outPixel) {
    Element a[kCount], b[kCount];
    std::memcpy(a, inA, sizeof(P));
    std::memcpy(b, inB, sizeof(P));
    for (int i = 0; i < kCount; ++i) a[i] = Larger(a[i], b[i]);
    std::memcpy(outPixel, a, sizeof(P));
  }
};

// RGB565: each field on its own, packed again.
template <>
struct MaxChannels<gfx::PixelRGB565> {
  static void Max(const uint8_t* inA, const uint8_t* inB, uint8_t* outPixel) {
    uint16_t a, b;
    std::memcpy(&a, inA, 2);
    std::memcpy(&b, inB, 2);
    const uint16_t word = uint16_t(std::max(a & 0xF800, b & 0xF800) | std::max(a & 0x07E0, b & 0x07E0) |
                                   std::max(a & 0x001F, b & 0x001F));
    std::memcpy(outPixel, &word, 2);
  }
};

}  // namespace

template <class P>
DiffusionRunner::ImageMaxDown<P>::ImageMaxDown(gfx::ImageSourcePtr inSource)
    : gfx::ImageSourceHelper(std::move(inSource)),
      mWidth((mSource->GetWidth() + 1) / 2),
      mHeight((mSource->GetHeight() + 1) / 2) {
  SizeRowBuffer(mWidth, int(sizeof(P)));
}

template <class P>
gfx::ImageSourcePtr DiffusionRunner::ImageMaxDown<P>::Clone() const {
  gfx::ImageSourcePtr source = mSource->Clone();
  if (!source) return nullptr;
  return gfx::ImageSourcePtr(new (std::nothrow) ImageMaxDown<P>(std::move(source)));
}

template <class P>
void DiffusionRunner::ImageMaxDown<P>::ReadRow(int inY, void* outRow) {
  constexpr size_t S = sizeof(P);
  const int width = mSource->GetWidth(), height = mSource->GetHeight();
  if (width <= 0 || height <= 0) return;
  const uint8_t* a = mSource->GetRow(2 * inY);
  if (a == nullptr) return;
  // A source that hands out one buffer would overwrite the first row with the second.
  if (mSource->GetValidRowCount() < 2) {
    mFirstRow.assign(a, a + size_t(width) * S);
    a = mFirstRow.data();
  }
  const uint8_t* b = mSource->GetRow(std::min(2 * inY + 1, height - 1));
  if (b == nullptr) return;
  uint8_t* out = static_cast<uint8_t*>(outRow);
  uint8_t top[S], bottom[S];
  for (int x = 0; x < width / 2; ++x) {
    MaxChannels<P>::Max(a + 2 * x * S, a + (2 * x + 1) * S, top);
    MaxChannels<P>::Max(b + 2 * x * S, b + (2 * x + 1) * S, bottom);
    MaxChannels<P>::Max(top, bottom, out + x * S);
  }
  if (width % 2 != 0) MaxChannels<P>::Max(a + (width - 1) * S, b + (width - 1) * S, out + (width / 2) * S);
}

#define VEK_INSTANTIATE_MAX_DOWN(P) template class DiffusionRunner::ImageMaxDown<gfx::P>;
VEK_SOURCE_PIXEL_CLASSES(VEK_INSTANTIATE_MAX_DOWN)

gfx::ImageSourcePtr DiffusionRunner::MakeMaxDownSource(gfx::ImageSourcePtr inSource) {
  if (!inSource) return nullptr;
  const int format = inSource->GetFormat();
  return gfx::WithSourcePixelClass(format, [&](auto inClass) -> gfx::ImageSourcePtr {
    return gfx::ImageSourcePtr(new (std::nothrow) ImageMaxDown<typename decltype(inClass)::type>(std::move(inSource)));
  });
}

}  // namespace vek
