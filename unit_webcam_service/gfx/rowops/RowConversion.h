// One row of pixels from one packed pixel type into another, optionally sub-sampling the source:
// destination pixel i is computed from source pixel i x step. Plain channel copies and rescalings
// (grey destinations take the green of a colour source); YUV formats are not handled here.
//
// Each ConvertRowTo<Name> takes the destination row, the source row, the pixel count, the source
// format code and the step. It returns false, writing nothing, for a source type it does not take;
// the 21 source types are RGBA, RGB, RGB565, UInt8, UInt16, BGRA, BGR, Alpha8, RGBA16, RGB16,
// BGRA16, BGR16, Float32, RGBA32f, RGB32f, BGRA32f, BGR32f, Double64, GreyAlpah32f, 2D32f and
// GreyAlpah8. The caller guarantees count >= 0, step >= 1, a destination of count pixels and a
// source of (count - 1) x step + 1 pixels. Any number of threads may convert disjoint rows at once.
#pragma once

namespace vek::gfx {

bool ConvertRowToBGRA(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToBGR(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToRGBA(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToRGB(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToBGRA16(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToBGR16(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToRGBA16(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToRGB16(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToBGRA32f(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToBGR32f(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToRGBA32f(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToRGB32f(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToUInt8(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToAlpha8(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToUInt16(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToFloat32(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToDouble64(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);
bool ConvertRowToRGB565(void* outDst, const void* inSrc, int inCount, int inSrcFormat, int inStep);

// The routine of one (source, destination) pair of pixel classes; instantiated only inside the
// library, once per pair.
template <class SrcPixel, class DstPixel>
void ConvertPixelRow(void* outDst, const void* inSrc, int inCount, int inStep);

// Converts inCount pixels of one row (source pixel i x inStep into destination pixel i). Equal
// formats at step 1 copy inCount pixels' bytes whatever the format; otherwise the destination
// format picks its ConvertRowTo routine, and a destination format without one gives false.
bool ConvertRow(void* outDst, const void* inSrc, int inCount, int inDstFormat, int inSrcFormat, int inStep);

}  // namespace vek::gfx
