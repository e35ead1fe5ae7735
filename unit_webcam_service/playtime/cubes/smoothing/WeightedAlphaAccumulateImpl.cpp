#include "unit_webcam_service/playtime/cubes/smoothing/WeightedAlphaAccumulateImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/Atomic.h"
#include "vek/ProfileScope.h"
#include "vek/Rect.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace vek {

void WeightedAlphaAccumulate(const gfx::Image& inReferenceColour, const gfx::Image& inHistory,
                             const gfx::Image& inCurrentColour, gfx::Image& ioEstimate) {
  gfx::WeightedAlphaAccumulateImpl job(inReferenceColour, inHistory, inCurrentColour, ioEstimate);
}

}  // namespace vek

namespace vek::gfx {

namespace {

// A pixel compares its 5 x 5 window with the history and, where they differ, weighs the window's
// colours: about 16 light pixels' work.
constexpr int64_t kPixelWork = 16;

bool HasLayout(const Image& inImage, uint32_t inWidth, uint32_t inHeight, int32_t inBytesPerPixel) {
  return inImage.IsValid() && inImage.GetDescriptor().Matches(inWidth, inHeight) &&
         inImage.GetBytesPerPixel() == inBytesPerPixel && inImage.GetPixels() != nullptr;
}

}  // namespace

WeightedAlphaAccumulateImpl::WeightedAlphaAccumulateImpl(const Image& inReferenceColour, const Image& inHistory,
                                                         const Image& inCurrentColour, Image& ioEstimate) {
  for (int32_t s = 0; s < 768; ++s) mColourWeights[s] = s <= 7 ? 16 : (s <= 23 ? 24 - s : 0);
  ProfileScope scope("Threaded Alpha Accumulate");
  const uint32_t width = inCurrentColour.GetWidth(), height = inCurrentColour.GetHeight();
  // The window reads reach every image at the current colour image's positions.
  if (!HasLayout(inCurrentColour, width, height, 3) || !HasLayout(inReferenceColour, width, height, 3) ||
      !HasLayout(inHistory, width, height, 1) || !HasLayout(ioEstimate, width, height, 1))
    return;
  uint8_t* estimate = ioEstimate.GetWritablePixels();
  if (estimate == nullptr) return;
  mWidth = int32_t(width);
  mHeight = int32_t(height);
  const Image* history = &inHistory;
  // Rows of the estimate are rewritten while other workers read the history's windows.
  if (inHistory.GetPixels() == estimate) {
    mHistoryCopy = Image(inHistory, Rect{0, 0, int32_t(width), int32_t(height)}, true);
    if (!HasLayout(mHistoryCopy, width, height, 1)) return;
    history = &mHistoryCopy;
  }
  mReferenceColour = {inReferenceColour.GetPixels(), inReferenceColour.GetStride()};
  mHistory = {history->GetPixels(), history->GetStride()};
  mCurrentColour = {inCurrentColour.GetPixels(), inCurrentColour.GetStride()};
  mEstimate = {estimate, ioEstimate.GetStride()};
  mRowCounter.store(0);
  RunJobOnPool(*this, &WeightedAlphaAccumulateImpl::ProcessRows, nullptr, kPixelWork * int64_t(mWidth) * mHeight);
}

void WeightedAlphaAccumulateImpl::ProcessRows(int /*inWorker*/) {
  std::vector<std::pair<int32_t, int32_t>> columns(static_cast<size_t>(mWidth));
  for (int32_t x = 0; x < mWidth; ++x) columns[size_t(x)] = {std::max(x - 2, 0), std::min(x + 3, mWidth)};
  const int32_t step = RowsPerClaim(kPixelWork * int64_t(mWidth));
  for (int32_t first = AtomicAdd(mRowCounter, step); first < mHeight; first = AtomicAdd(mRowCounter, step))
    for (int32_t y = first; y < std::min(first + step, mHeight); ++y) ProcessRow(y, columns);
}

void WeightedAlphaAccumulateImpl::ProcessRow(int32_t inY, const std::vector<std::pair<int32_t, int32_t>>& inColumns) {
  const int32_t top = std::max(inY - 2, 0), bottom = std::min(inY + 3, mHeight);
  uint8_t* estimate = const_cast<uint8_t*>(mEstimate[inY]);
  const uint8_t* current = mCurrentColour[inY];
  for (int32_t x = 0; x < mWidth; ++x) {
    const int32_t g = estimate[x];
    const auto [left, right] = inColumns[size_t(x)];
    bool agrees = true;
    for (int32_t wy = top; wy < bottom && agrees; ++wy) {
      const uint8_t* h = mHistory[wy];
      for (int32_t wx = left; wx < right; ++wx)
        if (std::abs(g - int32_t(h[wx])) >= 9) {
          agrees = false;
          break;
        }
    }
    if (agrees) {
      estimate[x] = mHistory[inY][x];
      continue;
    }
    const uint8_t* b = current + 3 * x;
    int32_t weightSum = 0, total = 0;
    for (int32_t wy = top; wy < bottom; ++wy) {
      const uint8_t* h = mHistory[wy];
      const uint8_t* r = mReferenceColour[wy];
      for (int32_t wx = left; wx < right; ++wx) {
        const uint8_t* p = r + 3 * wx;
        const int32_t s = std::abs(int32_t(b[0]) - p[0]) + std::abs(int32_t(b[1]) - p[1]) + std::abs(int32_t(b[2]) - p[2]);
        const int32_t w = mColourWeights[s];
        if (w != 0) {
          weightSum += w;
          total += w * int32_t(h[wx]);
        }
      }
    }
    if (weightSum != 0) {
      const int32_t k = weightSum / 4 + 4;
      estimate[x] = uint8_t((total + k * g) / (k + weightSum));
    }
  }
}

}  // namespace vek::gfx
