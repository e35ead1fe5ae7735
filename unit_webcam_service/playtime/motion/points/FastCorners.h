// Corner detection by the segment test: a pixel is a corner at threshold t when at least 9
// contiguous pixels of the 16 on a circle of radius 3 around it (wrapping from the last to the
// first) are all brighter than its value + t or all darker than its value - t. Its score is the
// largest threshold at which it still passes. Plain buffers in, lists out: every list returned is
// allocated with std::malloc, owned by the caller and released with std::free; a list that cannot
// be allocated is reported as no list with a count of 0.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct FastCorner {
  int32_t x;
  int32_t y;
};

// The circle's byte offsets for a row stride, in the circle's order from (0, 3) clockwise.
void FastCircleOffsets(int inStride, int outOffsets[16]);

// Every pixel at least 3 pixels inside the image that passes the test, in raster order (by y, then
// x). No list for a null buffer or an image smaller than 7 x 7.
FastCorner* FastCornerDetect(const uint8_t* inPixels, int inXSize, int inYSize, int inStride, int inThreshold,
                             int* outCount);
// The score of each corner (each at least 3 pixels inside the image the buffer holds).
int32_t* FastCornerScores(const uint8_t* inPixels, int inStride, const FastCorner* inCorners, int inCount,
                          int inThreshold);
// The score of one pixel: the largest threshold from inThreshold up to 254 at which it passes the
// test, or inThreshold when it does not pass even there.
int32_t FastCornerScore(const uint8_t* inCentre, const int inCircle[16], int inThreshold);
#if defined(__x86_64__)
// Its AVX2 twin (vek/CpuFeatures.h): the circle's sixteen differences in the lanes of one register,
// the same integer minima and maxima; called only where CpuHasAVX2 answers yes.
int32_t FastCornerScoreAVX2(const uint8_t* inCentre, const int inCircle[16], int inThreshold);
#endif
// The corners in raster order that no 8-neighbour corner equals or outscores. No list for a count
// of 0 or less.
FastCorner* FastNonMaxSuppression(const FastCorner* inCorners, const int32_t* inScores, int inCount, int* outCount);
// Detection, scores at the same threshold and suppression; the intermediate lists are freed.
FastCorner* FastDetectCorners(const uint8_t* inPixels, int inXSize, int inYSize, int inStride, int inThreshold,
                              int* outCount);

}  // namespace vek::gfx
