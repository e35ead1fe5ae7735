#include "unit_webcam_service/playtime/core/GreyStats.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

// Rows are summed exactly in integers, in pieces short enough that the 32-bit sums of 8-bit squares
// and products cannot overflow (16-bit values use 64-bit sums).
constexpr int kPieceWidth = 32768;

bool ClampBand(int inHeight, int& ioFirst, int& ioEnd) {
  if (ioFirst < 0) ioFirst = 0;
  if (ioEnd < 0 || ioEnd > inHeight) ioEnd = inHeight;
  return ioFirst < ioEnd;
}

template <class T, class Wide>
void SumRow(const T* inRow, int inWidth, uint64_t& ioSum, uint64_t& ioSquares) {
  for (int x0 = 0; x0 < inWidth; x0 += kPieceWidth) {
    const int x1 = std::min(inWidth, x0 + kPieceWidth);
    Wide sum = 0, squares = 0;
    for (int x = x0; x < x1; ++x) {
      const Wide v = inRow[x];
      sum += v;
      squares += v * v;
    }
    ioSum += sum;
    ioSquares += squares;
  }
}

template <class T, class Wide>
uint64_t CrossRow(const T* inA, const T* inB, int inWidth) {
  uint64_t total = 0;
  for (int x0 = 0; x0 < inWidth; x0 += kPieceWidth) {
    const int x1 = std::min(inWidth, x0 + kPieceWidth);
    Wide cross = 0;
    for (int x = x0; x < x1; ++x) cross += Wide(inA[x]) * Wide(inB[x]);
    total += cross;
  }
  return total;
}

}  // namespace

void CalcGreyStats(const Image& inImage, GreyStats& outStats, int inFirst, int inEnd) {
  outStats = GreyStats();
  const int32_t format = inImage.GetFormat();
  if (!inImage.IsValid() || (format != PixelFormat_UInt8 && format != PixelFormat_UInt16)) return;
  if (!ClampBand(int(inImage.GetHeight()), inFirst, inEnd)) return;
  const int width = int(inImage.GetWidth());
  // Whole rows are summed exactly in integers and added up in 64-bit reals.
  double sum = 0.0, squares = 0.0;
  for (int y = inFirst; y < inEnd; ++y) {
    uint64_t rowSum = 0, rowSquares = 0;
    if (format == PixelFormat_UInt8) {
      SumRow<uint8_t, uint32_t>(inImage.GetRow(y), width, rowSum, rowSquares);
    } else {
      SumRow<uint16_t, uint64_t>(reinterpret_cast<const uint16_t*>(inImage.GetRow(y)), width, rowSum, rowSquares);
    }
    sum += double(rowSum);
    squares += double(rowSquares);
  }
  if (format == PixelFormat_UInt16) {
    sum *= 1.0 / 256.0;
    squares *= 1.0 / 65536.0;
  }
  outStats.mCount = int32_t(int64_t(inEnd - inFirst) * width);
  outStats.mSum = sum;
  outStats.mSumSquares = squares;
}

double GreyCorrelation(const Image& inA, const Image& inB, const GreyStats& inStatsA, const GreyStats& inStatsB,
                       int inFirst, int inEnd) {
  if (!inA.IsValid()) return 0.0;
  if (!ClampBand(int(inA.GetHeight()), inFirst, inEnd)) return 0.0;
  if (inStatsA.mCount != inStatsB.mCount) return 0.0;
  const double n = double(inStatsA.mCount);
  const double varianceA = n * inStatsA.mSumSquares - inStatsA.mSum * inStatsA.mSum;
  const double varianceB = n * inStatsB.mSumSquares - inStatsB.mSum * inStatsB.mSum;
  if (!(varianceA > 0.0) || !(varianceB > 0.0)) return 0.0;
  // b is read with a's layout, so it has to have it.
  if (!inB.IsValid() || inB.GetWidth() != inA.GetWidth() || inB.GetHeight() != inA.GetHeight() ||
      inB.GetFormat() != inA.GetFormat()) {
    return 0.0;
  }
  const int width = int(inA.GetWidth());
  double cross = 0.0;
  if (inA.GetFormat() == PixelFormat_UInt8) {
    for (int y = inFirst; y < inEnd; ++y) cross += double(CrossRow<uint8_t, uint32_t>(inA.GetRow(y), inB.GetRow(y), width));
  } else if (inA.GetFormat() == PixelFormat_UInt16) {
    for (int y = inFirst; y < inEnd; ++y) {
      cross += double(CrossRow<uint16_t, uint64_t>(reinterpret_cast<const uint16_t*>(inA.GetRow(y)),
                                                   reinterpret_cast<const uint16_t*>(inB.GetRow(y)), width));
    }
    cross *= 1.0 / 65536.0;
  }
  const double pixels = double(width) * double(inEnd - inFirst);
  const double r = (pixels * cross - inStatsA.mSum * inStatsB.mSum) / std::sqrt(varianceA * varianceB);
  return std::clamp(r, -1.0, 1.0);
}

}  // namespace vek::gfx
