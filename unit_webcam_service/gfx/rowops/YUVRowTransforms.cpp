// Rows into and out of packed 8-bit YUV (three bytes Y, U, V per pixel): BT.601 video range, integer
// multiply-adds into YUV and the fixed-point tables out of it.
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"
#include "unit_webcam_service/gfx/rowops/YUVToRGBTables.h"
#include "unit_webcam_service/gfx/rowops/BlendPixel.h"
#include "unit_webcam_service/gfx/rowops/PixelTraits.h"
#include "unit_webcam_service/gfx/rowops/RowKernels.h"
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace vek::gfx {

namespace {

using rowops::Kind;
using rowops::kKind;

struct YUV {
  int32_t y, u, v;
};

// Arithmetic shifts, so the division by 256 rounds toward minus infinity.
inline YUV RGBToYUVPixel(int32_t r, int32_t g, int32_t b) {
  return {((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
          ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

template <class S>
constexpr bool kIsSingleChannel = kKind<S> == Kind::UInt8 || kKind<S> == Kind::Alpha8 ||
                                  kKind<S> == Kind::UInt16 || kKind<S> == Kind::Float32 ||
                                  kKind<S> == Kind::Double64;

// Single channels give their 8-bit grey as luma with neutral chroma; the others go through the rule.
template <class S>
inline YUV ReadYUV(const S& s) {
  if constexpr (kIsSingleChannel<S>) {
    return {int32_t(rowops::Grey8(s)), 128, 128};
  } else {
    const rowops::RGB<uint32_t> c = rowops::Colour8(s);
    return RGBToYUVPixel(int32_t(c.r), int32_t(c.g), int32_t(c.b));
  }
}

// An 8-bit colour into a destination pixel; alpha channels are left as they were.
template <class D>
inline void WriteRGB8(D& d, uint32_t r, uint32_t g, uint32_t b) {
  using namespace channel;
  constexpr Kind k = kKind<D>;
  if constexpr (k == Kind::Colour8) {
    d.mChannels[D::kRed] = uint8_t(r);
    d.mChannels[D::kGreen] = uint8_t(g);
    d.mChannels[D::kBlue] = uint8_t(b);
  } else if constexpr (k == Kind::Colour16) {
    d.mChannels[D::kRed] = uint16_t(r << 8);
    d.mChannels[D::kGreen] = uint16_t(g << 8);
    d.mChannels[D::kBlue] = uint16_t(b << 8);
  } else if constexpr (k == Kind::RGB565) {
    d.mWord = Pack565(r, g, b);
  } else if constexpr (k == Kind::ColourF) {
    d.mChannels[D::kRed] = K8(r);
    d.mChannels[D::kGreen] = K8(g);
    d.mChannels[D::kBlue] = K8(b);
  } else if constexpr (k == Kind::TwoD32f) {
    d.mChannels[0] = K8(r);
    d.mChannels[1] = K8(g);
  } else if constexpr (k == Kind::GreyAlpha8) {
    d.mChannels[0] = uint8_t(r);
  } else if constexpr (k == Kind::GreyAlpha32f) {
    d.mChannels[0] = K8(r);
  } else if constexpr (k == Kind::UInt8) {
    d.mValue = uint8_t(b);  // the blue value stands for the grey here
  } else if constexpr (k == Kind::UInt16) {
    d.mValue = uint16_t(b << 8);
  } else if constexpr (k == Kind::Float32) {
    d.mValue = K8(b);
  } else if constexpr (k == Kind::Double64) {
    d.mValue = double(b) * kInv255;
  } else {
    static_assert(k == Kind::Alpha8);
  }
}

}  // namespace

template <int Op, class SrcPixel>
class RGB2YUVTransform final : public VirtualRowTransform {
 public:
  void TransformRow(const void* inSrc, void* ioDst, int inCount) override {
    const SrcPixel* src = static_cast<const SrcPixel*>(inSrc);
    uint8_t* dst = static_cast<uint8_t*>(ioDst);
    int i = 0;
    // 8-bit four-channel rows, the camera's own, convert block-wise first.
    if constexpr (Op == RowOp_Copy && (std::is_same_v<SrcPixel, PixelBGRA> || std::is_same_v<SrcPixel, PixelRGBA>)) {
      i = rowops::YUVRowFrom4(static_cast<const uint8_t*>(inSrc), dst, inCount, std::is_same_v<SrcPixel, PixelRGBA>);
      dst += 3 * i;
    }
    for (; i < inCount; ++i, dst += 3) {
      const YUV yuv = ReadYUV(src[i]);
      // An Alpha8 source has no colour to weigh, so its blend classes store the conversion too.
      if constexpr (Op == RowOp_Copy || kKind<SrcPixel> == Kind::Alpha8) {
        dst[0] = uint8_t(yuv.y);
        dst[1] = uint8_t(yuv.u);
        dst[2] = uint8_t(yuv.v);
      } else {
        const uint32_t a = rowops::Alpha8(src[i]);
        if constexpr (Op == RowOp_Blend) {
          dst[0] = uint8_t(rowops::BlendIntInt<255, 255, false>(dst[0], uint32_t(yuv.y), a));
          dst[1] = uint8_t(rowops::BlendIntInt<255, 255, false>(dst[1], uint32_t(yuv.u), a));
          dst[2] = uint8_t(rowops::BlendIntInt<255, 255, false>(dst[2], uint32_t(yuv.v), a));
        } else {
          static_assert(Op == RowOp_BlendPremultiplied);
          dst[0] = uint8_t(rowops::BlendIntInt<255, 255, true>(dst[0], uint32_t(yuv.y), a));
          dst[1] = uint8_t(rowops::BlendIntInt<255, 255, true>(dst[1], uint32_t(yuv.u), a));
          dst[2] = uint8_t(rowops::BlendIntInt<255, 255, true>(dst[2], uint32_t(yuv.v), a));
        }
      }
    }
  }
  VirtualRowTransform* Clone() override { return new RGB2YUVTransform(); }
};

template <class DstPixel>
class YUV2RGBTransform final : public VirtualRowTransform {
 public:
  YUV2RGBTransform() { InitYUVToRGBTables(); }
  void TransformRow(const void* inSrc, void* ioDst, int inCount) override {
    if constexpr (kKind<DstPixel> != Kind::Alpha8) {
      const YUVToRGBTables& t = gYUVToRGBTables;
      const uint8_t* src = static_cast<const uint8_t*>(inSrc);
      DstPixel* dst = static_cast<DstPixel*>(ioDst);
      for (int i = 0; i < inCount; ++i, src += 3) {
        const int32_t luma = t.mLuma[src[0]];
        const uint32_t r = t.mClamp[luma + t.mRedFromV[src[2]]];
        const uint32_t g = t.mClamp[luma + t.mGreenFromU[src[1]] + t.mGreenFromV[src[2]]];
        const uint32_t b = t.mClamp[luma + t.mBlueFromU[src[1]]];
        WriteRGB8(dst[i], r, g, b);
      }
    }
  }
  VirtualRowTransform* Clone() override { return new YUV2RGBTransform(); }
};

namespace {

using rowops::kPixelTypeCount;
using rowops::MakeRowTransform;
using rowops::PixelAt;
using rowops::RowTransformMaker;

// Per source type: the Copy, Blend and BlendPremultiplied classes; types without alpha have Copy only.
struct RGB2YUVMakers {
  RowTransformMaker copy, blend, premultiplied;
};

template <class S>
constexpr RGB2YUVMakers MakersFor() {
  if constexpr (rowops::kHasAlpha<S>)
    return {&MakeRowTransform<RGB2YUVTransform<RowOp_Copy, S>>, &MakeRowTransform<RGB2YUVTransform<RowOp_Blend, S>>,
            &MakeRowTransform<RGB2YUVTransform<RowOp_BlendPremultiplied, S>>};
  else
    return {&MakeRowTransform<RGB2YUVTransform<RowOp_Copy, S>>, nullptr, nullptr};
}

constexpr auto kRGB2YUV = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<RGB2YUVMakers, kPixelTypeCount>{MakersFor<PixelAt<I>>()...};
}(std::make_index_sequence<kPixelTypeCount>{});

constexpr auto kYUV2RGB = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<RowTransformMaker, kPixelTypeCount>{&MakeRowTransform<YUV2RGBTransform<PixelAt<I>>>...};
}(std::make_index_sequence<kPixelTypeCount>{});

}  // namespace

VirtualRowTransform* CreateYUV2RGBTransform(int inDstType) {
  const int dst = GetRowOpPixelIndex(inDstType);
  return dst < 0 ? nullptr : kYUV2RGB[size_t(dst)]();
}

VirtualRowTransform* CreateRGB2YUVTransform(int inSrcType, int inOp) {
  const int src = GetRowOpPixelIndex(inSrcType);
  if (src < 0) return nullptr;
  const RGB2YUVMakers& makers = kRGB2YUV[size_t(src)];
  if (inOp == RowOp_Blend && makers.blend) return makers.blend();
  if (inOp == RowOp_BlendPremultiplied && makers.premultiplied) return makers.premultiplied();
  return makers.copy();
}

}  // namespace vek::gfx
