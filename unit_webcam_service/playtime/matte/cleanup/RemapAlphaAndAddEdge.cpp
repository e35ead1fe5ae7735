#include "unit_webcam_service/playtime/matte/cleanup/RemapAlphaAndAddEdge.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include <algorithm>
#include <new>
#include <vector>

namespace vek::gfx {

bool RemapAlphaAndAddEdge::Run(Image& ioMatte, int inOuterRadius, int inInnerDepth) {
  RemapAlphaAndAddEdge job;
  const int a = inOuterRadius;
  const int e = std::min(inOuterRadius, inInnerDepth);
  job.mCapacity = int64_t(ioMatte.GetWidth()) * int64_t(ioMatte.GetHeight());
  job.mPoints.reset(new (std::nothrow) Point[size_t(job.mCapacity)]);
  if (!job.mPoints) return false;
  job.mMatte = ImageView<vekA>::Writable(ioMatte);
  if (job.mMatte.GetFirstPixel() == nullptr) return false;

  // Both scans are light rows, counted one a pixel; the rings after them run here.
  const int64_t pixels = job.mCapacity;
  job.mRowCounter.store(0);
  RunJobOnPool(job, &RemapAlphaAndAddEdge::FindBoundaryRows, nullptr, pixels);
  job.mRowCounter.store(0);
  RunJobOnPool(job, &RemapAlphaAndAddEdge::ThresholdRows, nullptr, pixels);

  // Ring k outward (values k rings from the boundary, through pixels of 0 only), appended after
  // the boundary run; every ring value lies strictly between 0 and 255, so no pixel joins twice.
  const int64_t boundary = job.mPointCount.load();
  int64_t begin = 0, end = boundary;
  for (int k = 1; k <= a - e && begin < end; ++k) {
    const int64_t next = job.GrowRing(begin, end, 0, uint8_t(255 - ((e + k) * 255) / (a + 1)));
    begin = end;
    end = next;
  }
  if (e > 0) {
    const uint8_t value = uint8_t(255 - (e * 255) / (a + 1));
    for (int64_t i = 0; i < boundary; ++i) job.mMatte.GetRow(job.mPoints[i].mY)[job.mPoints[i].mX] = value;
  }
  // Inward rings reuse the list from the end of the boundary run.
  begin = 0;
  end = boundary;
  for (int j = 1; j <= e - 1 && begin < end; ++j) {
    const int64_t next = job.GrowRing(begin, end, 255, uint8_t(255 - ((e - j) * 255) / (a + 1)));
    begin = end;
    end = next;
  }
  return true;
}

void RemapAlphaAndAddEdge::FindBoundaryRows(int) {
  const int32_t width = mMatte.GetWidth();
  const int32_t height = mMatte.GetHeight();
  const int32_t step = RowsPerClaim(width);
  std::vector<Point> found;
  for (int32_t first = mRowCounter.fetch_add(step); first < height; first = mRowCounter.fetch_add(step)) {
    found.clear();
    for (int32_t y = first; y < std::min(first + step, height); ++y) {
      const uint8_t* row = mMatte.GetRow(y);
      const uint8_t* above = y > 0 ? mMatte.GetRow(y - 1) : nullptr;
      const uint8_t* below = y + 1 < height ? mMatte.GetRow(y + 1) : nullptr;
      for (int32_t x = 0; x < width; ++x) {
        if (row[x] < 128) continue;
        if ((x > 0 && row[x - 1] < 128) || (x + 1 < width && row[x + 1] < 128) || (above && above[x] < 128) ||
            (below && below[x] < 128)) {
          found.push_back(Point{x, y});
        }
      }
    }
    if (found.empty()) continue;
    const int64_t at = mPointCount.fetch_add(int64_t(found.size()));
    std::copy(found.begin(), found.end(), mPoints.get() + at);
  }
}

void RemapAlphaAndAddEdge::ThresholdRows(int) {
  const int32_t width = mMatte.GetWidth();
  const int32_t height = mMatte.GetHeight();
  const int32_t step = RowsPerClaim(width);
  ForEachClaimedRow(mRowCounter, height, step, [&](int32_t y) {
    uint8_t* row = mMatte.GetRow(y);
    for (int32_t x = 0; x < width; ++x) row[x] = row[x] < 128 ? 0 : 255;
  });
}

int64_t RemapAlphaAndAddEdge::GrowRing(int64_t inBegin, int64_t inEnd, uint8_t inFrom, uint8_t inValue) {
  const int32_t width = mMatte.GetWidth();
  const int32_t height = mMatte.GetHeight();
  int64_t end = inEnd;
  auto visit = [&](int32_t inX, int32_t inY) {
    uint8_t& pixel = mMatte.GetRow(inY)[inX];
    // The capacity test never fails (each pixel joins one ring at most); it guards the list anyway.
    if (pixel != inFrom || end >= mCapacity) return;
    pixel = inValue;
    mPoints[end++] = Point{inX, inY};
  };
  for (int64_t i = inBegin; i < inEnd; ++i) {
    const Point p = mPoints[i];
    if (p.mY > 0) visit(p.mX, p.mY - 1);
    if (p.mX > 0) visit(p.mX - 1, p.mY);
    if (p.mX + 1 < width) visit(p.mX + 1, p.mY);
    if (p.mY + 1 < height) visit(p.mX, p.mY + 1);
  }
  return end;
}

}  // namespace vek::gfx
