// The region growing: a row-parallel search for seeds, then the growth layer by layer on the
// calling thread. Pixels are reached through the image's stride, so padded rows work too.
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/EdgeGrowing.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace vek::gfx {

namespace {

struct Point {
  int32_t mX;
  int32_t mY;
};

Rect Clamped(const Rect& inRect, int32_t inWidth, int32_t inHeight) {
  return Rect{std::clamp(inRect.x0, 0, inWidth), std::clamp(inRect.y0, 0, inHeight), std::clamp(inRect.x1, 0, inWidth),
              std::clamp(inRect.y1, 0, inHeight)};
}

// One job per calling thread, prepared again for every image: its row lists keep their capacity.
class ThreadedAddEdge {
public:
  void Prepare(Image& ioImage, const Rect& inRect, uint8_t inSeed, uint8_t inFrom) {
    mWidth = static_cast<int32_t>(ioImage.GetWidth());
    mHeight = static_cast<int32_t>(ioImage.GetHeight());
    mRect = Clamped(inRect, mWidth, mHeight);
    mSeed = inSeed;
    mFrom = inFrom;
    mView = ImageView<PixelBytes<1>>::Writable(ioImage);
    mRow.store(mRect.y0);
    mCount.store(0);
  }

  uint8_t* Pixel(int32_t inX, int32_t inY) const { return mView.GetRow(inY) + inX; }

  bool Run(std::vector<Point>& outPoints) {
    try {
      outPoints.resize(static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight));
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!mRowLists.Allocate(static_cast<size_t>(std::max(mWidth, 0)))) return false;
    mPoints = outPoints.data();
    // A small rectangle (a blur's block tags) is searched here: the hand-over would cost more.
    RunJobOnPool(*this, &ThreadedAddEdge::Search, nullptr, int64_t(mRect.x1 - mRect.x0) * (mRect.y1 - mRect.y0));
    outPoints.resize(static_cast<size_t>(mCount.load()));
    return true;
  }

  void Search(int inRoutine) {
    std::vector<Point>& found = mRowLists.For(inRoutine);
    ForEachClaimedRow(mRow, mRect.y1, 1, [&](int32_t y) {
      int32_t n = 0;
      for (int32_t x = mRect.x0; x < mRect.x1; ++x) {
        if (*Pixel(x, y) != mSeed) continue;
        const bool touches = (x > 0 && *Pixel(x - 1, y) == mFrom) || (y > 0 && *Pixel(x, y - 1) == mFrom) ||
                             (x < mWidth - 1 && *Pixel(x + 1, y) == mFrom) ||
                             (y < mHeight - 1 && *Pixel(x, y + 1) == mFrom);
        if (touches) found[static_cast<size_t>(n++)] = Point{x, y};
      }
      if (n > 0) {
        const int32_t at = mCount.fetch_add(n);
        std::copy(found.begin(), found.begin() + n, mPoints + at);
      }
    });
  }

private:
  std::atomic<int32_t> mRow{0};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  Rect mRect;
  uint8_t mSeed = 0;
  uint8_t mFrom = 0;
  Point* mPoints = nullptr;
  std::atomic<int32_t> mCount{0};
  ImageView<PixelBytes<1>> mView;
  WorkerScratch<Point> mRowLists;
};

}  // namespace

void AddEdgeInRect(Image& ioImage, const Rect& inRect, uint8_t inSeed, uint8_t inFrom, uint8_t inTo, int inSteps) {
  if (!ioImage.IsValid() || inSeed == inFrom || inTo == inFrom) return;
  thread_local ThreadedAddEdge job;
  thread_local std::vector<Point> points;
  job.Prepare(ioImage, inRect, inSeed, inFrom);
  if (!job.Run(points)) return;
  const int32_t width = static_cast<int32_t>(ioImage.GetWidth());
  const int32_t height = static_cast<int32_t>(ioImage.GetHeight());
  size_t layerStart = 0;
  for (int step = 0; step < inSteps; ++step) {
    const size_t layerEnd = points.size();
    if (layerStart == layerEnd) break;
    for (size_t i = layerStart; i < layerEnd; ++i) {
      const Point p = points[i];
      const Point neighbours[4] = {{p.mX - 1, p.mY}, {p.mX, p.mY - 1}, {p.mX + 1, p.mY}, {p.mX, p.mY + 1}};
      const bool inside[4] = {p.mX > 0, p.mY > 0, p.mX < width - 1, p.mY < height - 1};
      for (int k = 0; k < 4; ++k) {
        if (!inside[k]) continue;
        uint8_t* pixel = job.Pixel(neighbours[k].mX, neighbours[k].mY);
        if (*pixel == inFrom) {
          *pixel = inTo;
          points.push_back(neighbours[k]);  // within the capacity sized for every pixel once
        }
      }
    }
    layerStart = layerEnd;
  }
}

void AddEdge(Image& ioImage, uint8_t inSeed, uint8_t inFrom, uint8_t inTo, int inSteps) {
  AddEdgeInRect(ioImage, Rect{0, 0, static_cast<int32_t>(ioImage.GetWidth()), static_cast<int32_t>(ioImage.GetHeight())},
                inSeed, inFrom, inTo, inSteps);
}

void AddEdgeUpInRect(Image& ioImage, const Rect& inRect, uint8_t inSeed, uint8_t inFrom, uint8_t inTo, int inSteps) {
  if (!ioImage.IsValid()) return;
  const int32_t width = static_cast<int32_t>(ioImage.GetWidth());
  const int32_t height = static_cast<int32_t>(ioImage.GetHeight());
  const Rect rect = Clamped(inRect, width, height);
  const ImageView<PixelBytes<1>> view = ImageView<PixelBytes<1>>::Writable(ioImage);
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      if (view.GetRow(y)[x] != inSeed) continue;
      const int limit = std::min(inSteps, y);
      for (int walked = 0; walked < limit; ++walked) {
        uint8_t* pixel = view.GetRow(y - 1 - walked) + x;
        if (*pixel != inFrom) break;
        *pixel = inTo;
      }
    }
  }
}

void FillDiscMax(Image& ioImage, int32_t inCentreX, int32_t inCentreY, int inRadius, uint8_t inValue) {
  if (!ioImage.IsValid() || ioImage.GetBytesPerPixel() != 1) return;
  const int64_t width = ioImage.GetWidth();
  const int64_t height = ioImage.GetHeight();
  const int64_t r = inRadius;
  const int64_t left = std::clamp<int64_t>(inCentreX - r, 0, width);
  const int64_t right = std::clamp<int64_t>(int64_t(inCentreX) + r + 1, 0, width);
  const int64_t top = std::clamp<int64_t>(inCentreY - r, 0, height);
  const int64_t bottom = std::clamp<int64_t>(int64_t(inCentreY) + r + 1, 0, height);
  for (int64_t y = top; y < bottom; ++y) {
    const int64_t dy = y - inCentreY;
    const int64_t half = static_cast<int64_t>(std::sqrt(static_cast<double>(r * r - dy * dy)));
    const int64_t from = std::max(left, inCentreX - half);
    const int64_t to = std::min(right, inCentreX + half + 1);
    uint8_t* row = ioImage.GetWritableRow(static_cast<int>(y));
    for (int64_t x = from; x < to; ++x) row[x] = std::max(row[x], inValue);
  }
}

}  // namespace vek::gfx
