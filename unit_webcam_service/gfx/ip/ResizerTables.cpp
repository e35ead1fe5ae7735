#include "unit_webcam_service/gfx/ip/ResizerTables.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vek::ip {

namespace {

// 65536 / 6 as the nearest single-precision value: the basis weights of one position sum to about
// 65536.
constexpr double kCubicScale = 10922.6669921875;

template <class T>
bool Reserve(std::vector<T>& ioTable, int inCount) {
  try {
    ioTable.reserve(static_cast<size_t>(inCount));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

double PositiveCube(double inX) { return inX < 0 ? 0.0 : inX * inX * inX; }

}  // namespace

double ResizerOffset(int inSource, int inDestination, int inCode) {
  if (inCode == 0 || inCode == 2) return 0.0;
  if (inCode == 8) return 0.125;
  return static_cast<double>(inSource) / (2.0 * inDestination) - 0.5;
}

int32_t CubicBasis(double inX) {
  const double sum = PositiveCube(inX + 2) - 4 * PositiveCube(inX + 1) + 6 * PositiveCube(inX) - 4 * PositiveCube(inX - 1);
  return static_cast<int32_t>(sum * kCubicScale);
}

std::vector<LinearTap> BuildLinearTable(int inSource, int inDestination, int inCode) {
  std::vector<LinearTap> table;
  if (inSource <= 0 || inDestination <= 0 || !Reserve(table, inDestination)) return table;
  const double ratio = static_cast<double>(inSource) / inDestination;
  const double offset = ResizerOffset(inSource, inDestination, inCode);
  for (int i = 0; i < inDestination; ++i) {
    // Centre-aligned enlarging starts left of the first pixel, and a tiny source under a large
    // offset can end right of the last: both would index outside the row, so they stop at the edge.
    const double p = std::max(i * ratio + offset, 0.0);
    int32_t x0 = static_cast<int32_t>(std::floor(p));
    int32_t f = static_cast<int32_t>((p - x0) * 256.0);
    if (x0 > inSource - 1) {
      x0 = inSource - 1;
      f = 0;
    }
    if (inCode == 8) f &= 0xC0;
    table.push_back({x0, 256 - f, std::min(x0 + 1, inSource - 1), f});
  }
  return table;
}

std::vector<CubicTap> BuildCubicTable(int inSource, int inDestination, int inCode) {
  std::vector<CubicTap> table;
  if (inSource <= 0 || inDestination <= 0 || !Reserve(table, inDestination)) return table;
  const double ratio = static_cast<double>(inSource) / inDestination;
  const double offset = ResizerOffset(inSource, inDestination, inCode);
  for (int i = 0; i < inDestination; ++i) {
    const double p = i * ratio + offset;
    const double floorP = std::floor(p);
    const double f = p - floorP;
    const int32_t x = static_cast<int32_t>(floorP);
    CubicTap tap;
    for (int k = 0; k < 4; ++k) tap.mIndex[k] = std::clamp(x - 1 + k, 0, inSource - 1);
    tap.mWeight[0] = CubicBasis(-1 - f);
    tap.mWeight[1] = CubicBasis(-f);
    tap.mWeight[2] = CubicBasis(1 - f);
    tap.mWeight[3] = CubicBasis(2 - f);
    table.push_back(tap);
  }
  return table;
}

std::vector<AreaSpan> BuildPixelWeightedTable(int inSource, int inDestination) {
  std::vector<AreaSpan> table;
  if (inSource <= 0 || inDestination <= 0 || !Reserve(table, inDestination)) return table;
  if (inSource == 1 || inSource == inDestination) {
    for (int i = 0; i < inDestination; ++i) {
      const int32_t index = inSource == 1 ? 0 : i;
      table.push_back({index, index, 128, 128});
    }
    return table;
  }
  const double b = static_cast<double>(inSource) / inDestination;
  double e = 0.0;
  for (int i = 0; i < inDestination; ++i, e += b) {
    const int32_t last = std::min(static_cast<int32_t>(std::floor(e + b)), inSource - 1);
    const int32_t first = std::min(static_cast<int32_t>(std::floor(e)), last);
    if (first == last) {
      table.push_back({first, last, 128, 128});
      continue;
    }
    const double g = (first + 1) - e;
    const double h = (e + b) - last;
    if (first + 1 < last) {
      table.push_back({first, last, static_cast<int32_t>(g * 256), static_cast<int32_t>(h * 256)});
    } else {
      const int32_t firstWeight = static_cast<int32_t>(g / (g + h) * 256);
      table.push_back({first, last, firstWeight, 256 - firstWeight});
    }
  }
  return table;
}

NearestSteps NearestPixelSteps(int inSource, int inDestination, bool inWithStart) {
  NearestSteps steps {0, 0};
  if (inDestination >= 2 && inSource >= inDestination) steps.mStep = (inSource - 1) / (inDestination - 1);
  if (inWithStart) {
    const int32_t start = (steps.mStep - 1) / 2;
    if (static_cast<int64_t>(inDestination - 1) * steps.mStep + start < inSource) steps.mStart = start;
  }
  return steps;
}

}  // namespace vek::ip
