#include "unit_webcam_service/playtime/motion/blocks/VectorStatistics.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/blocks/MotionCandidate.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace vek::gfx {

namespace {

struct Entry {
  double x;
  double y;
};

struct Bin {
  int64_t count = 0;
  double x = 0.0;
  double y = 0.0;
};

// The interior entries with a positive weight, optionally only those with valid components.
std::vector<Entry> InteriorEntries(const Image& inVectors, bool inValidOnly) {
  std::vector<Entry> entries;
  if (!inVectors.IsValid() || inVectors.GetFormat() != PixelFormat_RGB32f) return entries;
  const int width = int(inVectors.GetWidth()), height = int(inVectors.GetHeight());
  for (int y = 1; y < height - 1; ++y) {
    const float* row = reinterpret_cast<const float*>(inVectors.GetRow(y));
    for (int x = 1; x < width - 1; ++x) {
      const float* v = row + 3 * x;
      if (!(v[2] > 0.0f)) continue;
      if (inValidOnly && !IsValidMotion(v[0], v[1])) continue;
      entries.push_back({double(v[0]), double(v[1])});
    }
  }
  return entries;
}

// The occupied bins in row-major order, filled in entry order; the extents of the bin grid in
// columns and rows. Kept sparse: a stray far vector costs one bin, not a grid reaching it.
std::vector<Bin> FillBins(const std::vector<Entry>& inEntries, int64_t& outColumns, int64_t& outRows) {
  std::map<std::pair<int32_t, int32_t>, Bin> occupied;
  int32_t x0 = RoundMotionValue(inEntries[0].x), x1 = x0, y0 = RoundMotionValue(inEntries[0].y), y1 = y0;
  for (const Entry& e : inEntries) {
    const int32_t bx = RoundMotionValue(e.x), by = RoundMotionValue(e.y);
    x0 = std::min(x0, bx);
    x1 = std::max(x1, bx);
    y0 = std::min(y0, by);
    y1 = std::max(y1, by);
    Bin& bin = occupied[{by, bx}];
    ++bin.count;
    bin.x = e.x;
    bin.y = e.y;
  }
  outColumns = int64_t(x1) - x0 + 1;
  outRows = int64_t(y1) - y0 + 1;
  std::vector<Bin> bins;
  bins.reserve(occupied.size());
  for (const auto& [key, bin] : occupied) bins.push_back(bin);
  return bins;
}

}  // namespace

void DominantVector(const Image& inVectors, double& outX, double& outY) {
  outX = outY = 0.0;
  const std::vector<Entry> entries = InteriorEntries(inVectors, true);
  if (entries.empty()) return;
  int64_t columns = 0, rows = 0;
  std::vector<Bin> bins = FillBins(entries, columns, rows);
  std::stable_sort(bins.begin(), bins.end(), [](const Bin& a, const Bin& b) { return a.count > b.count; });
  outX = bins.front().x;
  outY = bins.front().y;
}

double VectorDistanceRange(const Image& inVectors, double inRefX, double inRefY, double& outSmallest,
                           double& outLargest) {
  std::vector<Entry> entries = InteriorEntries(inVectors, false);
  if (entries.empty()) return -1.0;
  for (Entry& e : entries) {
    e.x -= inRefX;
    e.y -= inRefY;
  }
  int64_t columns = 0, rows = 0;
  std::vector<Bin> bins = FillBins(entries, columns, rows);
  if (columns <= 1 && rows <= 1) return -1.0;
  std::stable_sort(bins.begin(), bins.end(), VectorLengthGreater<Bin>);
  int64_t total = 0;
  for (const Bin& bin : bins) total += bin.count;
  if (total <= 0) return -1.0;

  // The count-weighted mean length of the bins walked until 5 percent of the entries are passed.
  const auto walk = [&](auto inBegin, auto inEnd, double& outValue) {
    int64_t count = 0;
    double weighted = 0.0;
    for (auto it = inBegin; it != inEnd; ++it) {
      count += it->count;
      weighted += double(it->count) * std::sqrt(it->x * it->x + it->y * it->y);
      if (double(count) / double(total) >= 0.05) {
        outValue = weighted / double(count);
        return true;
      }
    }
    return false;
  };
  const bool largestReached = walk(bins.begin(), bins.end(), outLargest);
  walk(bins.rbegin(), bins.rend(), outSmallest);
  if (largestReached && outLargest != outSmallest) return 255.0 / (outLargest - outSmallest);
  return -1.0;
}

}  // namespace vek::gfx
