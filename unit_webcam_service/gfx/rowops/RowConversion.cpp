// Row conversion between the packed pixel types: 21 source types into 18 destination types. The
// channel rules are Copy's (rowops/CopyPixel.h), which clamp float channels before scaling them to
// 8 or 16 bits; at step 1 the pairs Copy already has run Copy's own row loops (and their vector
// kernels), so only the strided loops and the blue-first float pairs are instantiated here.
#include "unit_webcam_service/gfx/rowops/RowConversion.h"

#include "unit_webcam_service/gfx/rowops/CopyPixel.h"
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

namespace vek::gfx {

template <class SrcPixel, class DstPixel>
void ConvertPixelRow(void* outDst, const void* inSrc, int inCount, int inStep) {
  constexpr int s = rowops::kPixelIndex<SrcPixel>, d = rowops::kPixelIndex<DstPixel>;
  const SrcPixel* src = static_cast<const SrcPixel*>(inSrc);
  DstPixel* dst = static_cast<DstPixel*>(outDst);
  if (inStep == 1) {
    if constexpr (s >= 0 && d >= 0) {
      rowops::kCopyRowLoops[size_t(s) * rowops::kPixelTypeCount + size_t(d)](inSrc, outDst, inCount);
    } else {
      for (int i = 0; i < inCount; ++i) RowOpPixel<RowOp_Copy>(dst + i, src + i);
    }
    return;
  }
  const SrcPixel* p = src;
  for (int i = 0; i < inCount; ++i, p += inStep) RowOpPixel<RowOp_Copy>(dst + i, p);
}

namespace {

// The 21 source classes, in the order of kSourceCodes.
using SourceTypes =
    std::tuple<PixelRGBA, PixelRGB, PixelRGB565, PixelUInt8, PixelUInt16, PixelBGRA, PixelBGR, PixelAlpha8,
               PixelRGBA16, PixelRGB16, PixelBGRA16, PixelBGR16, PixelFloat32, PixelRGBA32f, PixelRGB32f,
               PixelBGRA32f, PixelBGR32f, PixelDouble64, PixelGreyAlpah32f, Pixel2D32f, PixelGreyAlpah8>;
constexpr int kSourceCount = int(std::tuple_size_v<SourceTypes>);

constexpr std::array<int, kSourceCount> kSourceCodes = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<int, kSourceCount>{std::tuple_element_t<I, SourceTypes>::kCode...};
}(std::make_index_sequence<kSourceCount>{});

int SourceIndex(int inFormat) {
  for (int i = 0; i < kSourceCount; ++i)
    if (kSourceCodes[size_t(i)] == inFormat) return i;
  return -1;
}

using PairRoutine = void (*)(void*, const void*, int, int);

template <class D>
constexpr std::array<PairRoutine, kSourceCount> kPairRoutines = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<PairRoutine, kSourceCount>{&ConvertPixelRow<std::tuple_element_t<I, SourceTypes>, D>...};
}(std::make_index_sequence<kSourceCount>{});

template <class D>
bool ConvertRowInto(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  const int s = SourceIndex(inSrcFormat);
  if (s < 0) return false;
  if (inCount > 0) kPairRoutines<D>[size_t(s)](outDst, inSrc, inCount, inStep);
  return true;
}

}  // namespace

bool ConvertRowToBGRA(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelBGRA>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToBGR(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelBGR>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToRGBA(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelRGBA>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToRGB(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelRGB>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToBGRA16(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelBGRA16>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToBGR16(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelBGR16>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToRGBA16(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelRGBA16>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToRGB16(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelRGB16>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToBGRA32f(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelBGRA32f>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToBGR32f(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelBGR32f>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToRGBA32f(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelRGBA32f>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToRGB32f(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelRGB32f>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToUInt8(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelUInt8>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToAlpha8(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelAlpha8>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToUInt16(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelUInt16>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToFloat32(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelFloat32>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToDouble64(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelDouble64>(outDst, inSrc, inCount, inSrcFormat, inStep);
}
bool ConvertRowToRGB565(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep) {
  return ConvertRowInto<PixelRGB565>(outDst, inSrc, inCount, inSrcFormat, inStep);
}

bool ConvertRow(void* outDst, const void* inSrc, int inCount, int inDstFormat, int inSrcFormat, int inStep) {
  if (inDstFormat == inSrcFormat && inStep == 1) {
    if (inCount > 0) std::memcpy(outDst, inSrc, size_t(inCount) * size_t(std::abs(GetBytesPerPixel(inSrcFormat))));
    return true;
  }
  using Routine = bool (*)(void*, const void*, int, int, int);
  Routine routine = nullptr;
  switch (inDstFormat) {
    case PixelFormat_RGBA: routine = ConvertRowToRGBA; break;
    case PixelFormat_RGB: routine = ConvertRowToRGB; break;
    case PixelFormat_RGB565: routine = ConvertRowToRGB565; break;
    case PixelFormat_UInt8: routine = ConvertRowToUInt8; break;
    case PixelFormat_UInt16: routine = ConvertRowToUInt16; break;
    case PixelFormat_BGRA: routine = ConvertRowToBGRA; break;
    case PixelFormat_BGR: routine = ConvertRowToBGR; break;
    case PixelFormat_Alpha8: routine = ConvertRowToAlpha8; break;
    case PixelFormat_RGBA16: routine = ConvertRowToRGBA16; break;
    case PixelFormat_RGB16: routine = ConvertRowToRGB16; break;
    case PixelFormat_BGRA16: routine = ConvertRowToBGRA16; break;
    case PixelFormat_BGR16: routine = ConvertRowToBGR16; break;
    case PixelFormat_Float32: routine = ConvertRowToFloat32; break;
    case PixelFormat_RGBA32f: routine = ConvertRowToRGBA32f; break;
    case PixelFormat_RGB32f: routine = ConvertRowToRGB32f; break;
    case PixelFormat_BGRA32f: routine = ConvertRowToBGRA32f; break;
    case PixelFormat_BGR32f: routine = ConvertRowToBGR32f; break;
    case PixelFormat_Double64: routine = ConvertRowToDouble64; break;
    default: return false;
  }
  return routine(outDst, inSrc, inCount, inSrcFormat, inStep);
}

}  // namespace vek::gfx
