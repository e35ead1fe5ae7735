// Internal to the row-operation units: vector kernels for the pairs every camera frame goes through.
// Each works on whole blocks of pixels and returns how many it did (0 when the processor lacks the
// instructions); the caller finishes the rest with the per-pixel rule, which gives the same bytes.
#pragma once

#include <cstdint>

namespace vek::gfx::rowops {

// Four 8-bit channels to three, dropping the fourth; inSwap exchanges the first and third.
int ShuffleRow4To3(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inSwap);

// Three 8-bit channels to four with the fourth 255; inSwap exchanges the first and third.
int ShuffleRow3To4(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inSwap);

// Four 8-bit channels with the first and third exchanged.
int SwapRow4(const uint8_t* inSrc, uint8_t* outDst, int inCount);

// Three 8-bit channels with the first and third exchanged.
int SwapRow3(const uint8_t* inSrc, uint8_t* outDst, int inCount);

// The green byte of each 8-bit colour pixel (the grey of all four orders), of three channels or, with
// inFour, four. Needs AVX2.
int GreenRow(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inFour);

// Four 8-bit channels to RGB565 words; inRedFirst for R, G, B, A order, else B, G, R, A.
int PackRow565(const uint8_t* inSrc, uint16_t* outDst, int inCount, bool inRedFirst);

// Four 8-bit channels to packed Y, U, V; inRedFirst as above. Needs AVX2.
int YUVRowFrom4(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inRedFirst);

// Four 8-bit channels with alpha blended over four 8-bit channels with alpha, alpha in the fourth
// byte of both; inSwap when the two orders differ in the first and third channel. Straight alpha
// blends the alpha channel too; premultiplied keeps the destination's. Needs AVX2.
int BlendRow8888(const uint8_t* inSrc, uint8_t* ioDst, int inCount, bool inSwap, bool inPremultiplied);

// RGBA32f blended (straight alpha) over four 8-bit channels with alpha in the fourth byte; inSwap
// when the destination is B, G, R, A. Stops early at a block holding NaN or values so far out of
// range that the per-pixel rule must decide; the caller does that block and calls again. Needs AVX2.
int BlendRowFloatOver8888(const float* inSrc, uint8_t* ioDst, int inCount, bool inSwap);

// Unsigned 8-bit or 16-bit elements added to (or subtracted from) the destination's with saturation,
// element by element; inCount counts elements, not pixels.
int SaturateRow8(const uint8_t* inSrc, uint8_t* ioDst, int inCount, bool inSubtract);
int SaturateRow16(const uint16_t* inSrc, uint16_t* ioDst, int inCount, bool inSubtract);

// Four 8-bit channels whose first three are scaled by floor(c * f / 255), f taken from each source
// pixel of four 8-bit channels: its second byte (the green of both orders) for Modulate, 255 minus its
// fourth (the alpha) for Erase. The destination's fourth byte is kept.
int ScaleRow8888(const uint8_t* inSrc, uint8_t* ioDst, int inCount, bool inErase);

// Four 8-bit channels added to (or subtracted from) four 8-bit channels with saturation, the source's
// first and third exchanged on the way (RGBA onto BGRA and back).
int SaturateSwappedRow8888(const uint8_t* inSrc, uint8_t* ioDst, int inCount, bool inSubtract);

}  // namespace vek::gfx::rowops
