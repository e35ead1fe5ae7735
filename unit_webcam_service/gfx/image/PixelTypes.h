// The pixel classes of the row-operation family. A pixel object is exactly its channels, so a row of
// pixels is an array of them; the template arguments say which element holds which colour role.
#pragma once

#include "unit_webcam_service/gfx/image/ChannelRules.h"
#include "vek/PixelFormat.h"

#include <cstdint>

namespace vek::gfx {

// N integer channels of type T; R, G, B and A are element indices, -1 where the role is absent.
template <class T, int R, int G, int B, int A, int Code, int N>
struct PixelRGBABase {
  using Element = T;
  static constexpr int kRed = R, kGreen = G, kBlue = B, kAlpha = A, kCode = Code, kChannels = N;
  T mChannels[N];
};

// The same layout over float channels.
template <class T, int R, int G, int B, int A, int Code, int N>
struct PixelRGBAFloatBase {
  using Element = T;
  static constexpr int kRed = R, kGreen = G, kBlue = B, kAlpha = A, kCode = Code, kChannels = N;
  T mChannels[N];

  // Float red, green and blue to three 16-bit values: clamped, scaled by 65535 in double, truncated.
  static void GetUInt16(const float* inRGB, uint16_t* outR, uint16_t* outG, uint16_t* outB) {
    ColourToRGB16(inRGB, outR, outG, outB);
  }
};

// One integer channel; IsAlpha 1 makes it an alpha value, 0 a grey value.
template <class T, int Code, int IsAlpha>
struct PixelSingleChannel {
  using Element = T;
  static constexpr int kCode = Code, kIsAlpha = IsAlpha;
  T mValue;
};

// One float or double grey channel.
template <class T, int Code, int Flag>
struct PixelSingleChannelFloat {
  using Element = T;
  static constexpr int kCode = Code;
  T mValue;
};

// One little-endian 16-bit word: red in bits 15..11, green in 10..5, blue in 4..0.
struct PixelRGB565 {
  static constexpr int kCode = PixelFormat_RGB565;
  uint16_t mWord;
};

// The nineteen types by their format names.
using PixelRGBA = PixelRGBABase<unsigned char, 0, 1, 2, 3, PixelFormat_RGBA, 4>;
using PixelRGB = PixelRGBABase<unsigned char, 0, 1, 2, -1, PixelFormat_RGB, 3>;
using PixelUInt8 = PixelSingleChannel<unsigned char, PixelFormat_UInt8, 0>;
using PixelUInt16 = PixelSingleChannel<unsigned short, PixelFormat_UInt16, 0>;
using PixelBGRA = PixelRGBABase<unsigned char, 2, 1, 0, 3, PixelFormat_BGRA, 4>;
using PixelBGR = PixelRGBABase<unsigned char, 2, 1, 0, -1, PixelFormat_BGR, 3>;
using PixelAlpha8 = PixelSingleChannel<unsigned char, PixelFormat_Alpha8, 1>;
using PixelRGBA16 = PixelRGBABase<unsigned short, 0, 1, 2, 3, PixelFormat_RGBA16, 4>;
using PixelRGB16 = PixelRGBABase<unsigned short, 0, 1, 2, -1, PixelFormat_RGB16, 3>;
using PixelBGRA16 = PixelRGBABase<unsigned short, 2, 1, 0, 3, PixelFormat_BGRA16, 4>;
using PixelBGR16 = PixelRGBABase<unsigned short, 2, 1, 0, -1, PixelFormat_BGR16, 3>;
using PixelFloat32 = PixelSingleChannelFloat<float, PixelFormat_Float32, 0>;
using PixelRGBA32f = PixelRGBAFloatBase<float, 0, 1, 2, 3, PixelFormat_RGBA32f, 4>;
using PixelRGB32f = PixelRGBAFloatBase<float, 0, 1, 2, -1, PixelFormat_RGB32f, 3>;
using PixelDouble64 = PixelSingleChannelFloat<double, PixelFormat_Double64, 0>;
using PixelGreyAlpah32f = PixelRGBAFloatBase<float, 0, -1, -1, 1, PixelFormat_GreyAlpah32f, 2>;
using Pixel2D32f = PixelRGBAFloatBase<float, 0, 1, -1, -1, PixelFormat_2D32f, 2>;
using PixelGreyAlpah8 = PixelRGBABase<unsigned char, 0, -1, -1, 1, PixelFormat_GreyAlpah8, 2>;

// The two blue-first float types the row conversions also read and write; the row-operation family
// has no class for them.
using PixelBGRA32f = PixelRGBAFloatBase<float, 2, 1, 0, 3, PixelFormat_BGRA32f, 4>;
using PixelBGR32f = PixelRGBAFloatBase<float, 2, 1, 0, -1, PixelFormat_BGR32f, 3>;

static_assert(sizeof(PixelRGBA) == 4 && sizeof(PixelRGB) == 3 && sizeof(PixelRGB565) == 2 &&
              sizeof(PixelUInt8) == 1 && sizeof(PixelUInt16) == 2 && sizeof(PixelBGRA) == 4 &&
              sizeof(PixelBGR) == 3 && sizeof(PixelAlpha8) == 1 && sizeof(PixelRGBA16) == 8 &&
              sizeof(PixelRGB16) == 6 && sizeof(PixelBGRA16) == 8 && sizeof(PixelBGR16) == 6 &&
              sizeof(PixelFloat32) == 4 && sizeof(PixelRGBA32f) == 16 && sizeof(PixelRGB32f) == 12 &&
              sizeof(PixelDouble64) == 8 && sizeof(PixelGreyAlpah32f) == 8 && sizeof(Pixel2D32f) == 8 &&
              sizeof(PixelGreyAlpah8) == 2 && sizeof(PixelBGRA32f) == 16 && sizeof(PixelBGR32f) == 12,
              "a pixel is exactly its channels");

// The pixel-format codes that have a class in the family, in the order the factory tables use.
inline constexpr int kRowOpPixelCodes[19] = {
    PixelFormat_RGBA,    PixelFormat_RGB,     PixelFormat_RGB565,  PixelFormat_UInt8,
    PixelFormat_UInt16,  PixelFormat_BGRA,    PixelFormat_BGR,     PixelFormat_Alpha8,
    PixelFormat_RGBA16,  PixelFormat_RGB16,   PixelFormat_BGRA16,  PixelFormat_BGR16,
    PixelFormat_Float32, PixelFormat_RGBA32f, PixelFormat_RGB32f,  PixelFormat_Double64,
    PixelFormat_GreyAlpah32f, PixelFormat_2D32f, PixelFormat_GreyAlpah8};

// The position of a code in kRowOpPixelCodes, or -1 for a code without a class.
int GetRowOpPixelIndex(int inFormat);

}  // namespace vek::gfx
