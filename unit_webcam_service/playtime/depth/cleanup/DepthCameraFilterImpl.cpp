#include "unit_webcam_service/playtime/depth/cleanup/DepthCameraFilterImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/Atomic.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace vek::gfx {

namespace {

bool HasLayout(const Image& inImage, int32_t inWidth, int32_t inHeight, int32_t inBytesPerPixel) {
  return inImage.IsValid() && inImage.GetPixels() != nullptr && int32_t(inImage.GetWidth()) == inWidth &&
         int32_t(inImage.GetHeight()) == inHeight && inImage.GetBytesPerPixel() == inBytesPerPixel;
}

// Rows of the invalid count above the image: two missing rows of five invalid positions each.
constexpr int32_t kMissingRowCount = 5;

}  // namespace

std::unique_ptr<DepthCameraFilter> CreateDepthCameraFilter() {
  return std::unique_ptr<DepthCameraFilter>(new (std::nothrow) DepthCameraFilterImpl());
}

void DepthCameraFilterImpl::RunPass(void (DepthCameraFilterImpl::*inRoutine)(int)) {
  mNextRow.store(0);
  RunJobOnPool(*this, inRoutine, nullptr, int64_t(mWidth) * mHeight);
}

void DepthCameraFilterImpl::FilterDepth(const Image& inDepth, Image& ioOut) {
  const int32_t width = int32_t(inDepth.GetWidth()), height = int32_t(inDepth.GetHeight());
  // The running count of five positions needs five columns.
  if (width < 5 || !HasLayout(inDepth, width, height, 1) || !HasLayout(ioOut, width, height, 1)) return;
  if (!mCounts.IsValid() || int32_t(mCounts.GetWidth()) != width || int32_t(mCounts.GetHeight()) != height) {
    mCounts = Image(uint32_t(width), uint32_t(height), PixelFormat_UInt8);
    if (!mCounts.IsValid()) return;
  }
  mWidth = width;
  mHeight = height;
  mDepth = ImageView<vekA>(inDepth);
  mCountView = ImageView<vekA>::Writable(mCounts);
  // The output may be the depth itself: take its writable view after the depth's.
  mThresholded = ImageView<vekA>::Writable(ioOut);
  if (mThresholded.GetPixels() == nullptr) return;
  if (inDepth.GetPixels() == ioOut.GetPixels()) mDepth = mThresholded;
  RunPass(&DepthCameraFilterImpl::CountRows);
  RunPass(&DepthCameraFilterImpl::DecideRows);
}

void DepthCameraFilterImpl::CountRows(int /*inWorker*/) {
  const int32_t width = mWidth;
  // The row's invalid flags with two invalid positions either side: five plain additions per
  // pixel, which the compiler vectorises, in place of the serial running count.
  std::vector<uint8_t> invalid(size_t(width) + 4, 1);
  uint8_t* flags = invalid.data() + 2;
  for (int32_t y = AtomicIncrement(mNextRow); y < mHeight; y = AtomicIncrement(mNextRow)) {
    const uint8_t* depth = mDepth.GetRow(y);
    uint8_t* counts = mCountView.GetRow(y);
    for (int32_t x = 0; x < width; ++x) flags[x] = uint8_t(depth[x] == 0);
    for (int32_t x = 0; x < width; ++x)
      counts[x] = uint8_t(flags[x - 2] + flags[x - 1] + flags[x] + flags[x + 1] + flags[x + 2]);
  }
}

void DepthCameraFilterImpl::DecideRows(int /*inWorker*/) {
  const int32_t width = mWidth;
  std::vector<uint8_t> none(size_t(width), 0);
  for (int32_t y = AtomicIncrement(mNextRow); y < mHeight; y = AtomicIncrement(mNextRow)) {
    // Rows above the image count 5 each; rows below count nothing.
    const uint8_t missing = uint8_t(y == 0 ? 2 * kMissingRowCount : y == 1 ? kMissingRowCount : 0);
    const uint8_t* rows[5];
    for (int32_t r = 0; r < 5; ++r) {
      const int32_t row = y - 2 + r;
      rows[r] = row >= 0 && row < mHeight ? mCountView.GetRow(row) : none.data();
    }
    const uint8_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
    const uint8_t* depth = mDepth.GetRow(y);
    uint8_t* out = mThresholded.GetRow(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t n = uint8_t(missing + r0[x] + r1[x] + r2[x] + r3[x] + r4[x]);
      const uint8_t d = depth[x];
      // The fewest invalid positions that remove d (a zero stays zero either way).
      const uint8_t least = uint8_t(14 - (d >= 208 ? 6 : 0) - (d >= 224 ? 4 : 0) - (d >= 240 ? 2 : 0));
      out[x] = n >= least ? 0 : d;
    }
  }
}

void DepthCameraFilterImpl::FilterDepthWithHistory(const Image& inPreviousColour, const Image& inPreviousDepth,
                                                   const Image& inColour, const Image& inDepth, Image& ioCleaned,
                                                   Image& ioFilled) {
  const int32_t width = int32_t(inDepth.GetWidth()), height = int32_t(inDepth.GetHeight());
  if (!HasLayout(inDepth, width, height, 1) || !HasLayout(inPreviousDepth, width, height, 1) ||
      !HasLayout(inPreviousColour, width, height, 3) || !HasLayout(inColour, width, height, 3) ||
      !HasLayout(ioCleaned, width, height, 1) || !HasLayout(ioFilled, width, height, 1))
    return;
  mCleaned = ImageView<vekA>::Writable(ioCleaned);
  mFilled = ImageView<vekA>::Writable(ioFilled);
  if (mCleaned.GetPixels() == nullptr || mFilled.GetPixels() == nullptr || mCleaned.GetPixels() == mFilled.GetPixels())
    return;
  // A depth that is also an output would be read after being written: work from a copy.
  const auto aliased = [&](const Image& inImage) {
    return inImage.GetPixels() == mCleaned.GetPixels() || inImage.GetPixels() == mFilled.GetPixels();
  };
  Image depth = inDepth, previousDepth = inPreviousDepth;
  if (aliased(inDepth)) depth = Image(inDepth, Rect{0, 0, width, height}, true);
  if (aliased(inPreviousDepth)) previousDepth = Image(inPreviousDepth, Rect{0, 0, width, height}, true);
  if (aliased(inColour) || aliased(inPreviousColour) || !HasLayout(depth, width, height, 1) ||
      !HasLayout(previousDepth, width, height, 1))
    return;
  mWidth = width;
  mHeight = height;
  mDepth = ImageView<vekA>(depth);
  mPreviousDepth = ImageView<vekA>(previousDepth);
  mPreviousColour = ImageView<vekBGR>(inPreviousColour);
  mColour = ImageView<vekBGR>(inColour);
  RunPass(&DepthCameraFilterImpl::HistoryRows);
}

void DepthCameraFilterImpl::HistoryRows(int /*inWorker*/) {
  const int32_t width = mWidth;
  for (int32_t y = AtomicIncrement(mNextRow); y < mHeight; y = AtomicIncrement(mNextRow)) {
    const int32_t top = std::max(y - 2, 0), bottom = std::min(y + 2, mHeight - 1);
    const uint8_t* depth = mDepth.GetRow(y);
    const uint8_t* previousDepth = mPreviousDepth.GetRow(y);
    const uint8_t* colour = mColour.GetRow(y);
    const uint8_t* previousColour = mPreviousColour.GetRow(y);
    uint8_t* cleaned = mCleaned.GetRow(y);
    uint8_t* filled = mFilled.GetRow(y);
    for (int32_t x = 0; x < width; ++x) {
      int32_t d = depth[x];
      if (d != 0) {
        // Positions outside the image count nothing here.
        const int32_t left = std::max(x - 2, 0), right = std::min(x + 2, width - 1);
        int32_t n = 0;
        for (int32_t r = top; r <= bottom; ++r) {
          const uint8_t* window = mDepth.GetRow(r);
          for (int32_t c = left; c <= right; ++c) n += window[c] == 0;
        }
        if (IsRemoved(d, n)) d = 0;
      }
      cleaned[x] = uint8_t(d);
      filled[x] = uint8_t(d);
      if (d == 0) {
        const uint8_t* a = colour + 3 * x;
        const uint8_t* b = previousColour + 3 * x;
        const int32_t change = std::abs(int32_t(a[0]) - int32_t(b[0])) + std::abs(int32_t(a[1]) - int32_t(b[1])) +
                               std::abs(int32_t(a[2]) - int32_t(b[2]));
        if (change < 16) filled[x] = previousDepth[x];
      }
    }
  }
}

void DepthCameraFilterImpl::ThresholdDepth(Image& ioImage, int inThreshold) {
  if (!ioImage.IsValid() || ioImage.GetBytesPerPixel() != 1) return;
  mThresholded = ImageView<vekA>::Writable(ioImage);
  if (mThresholded.GetPixels() == nullptr) return;
  mWidth = int32_t(ioImage.GetWidth());
  mHeight = int32_t(ioImage.GetHeight());
  mThreshold = uint8_t(inThreshold & 0xFF);
  RunPass(&DepthCameraFilterImpl::ThresholdRows);
}

void DepthCameraFilterImpl::ThresholdRows(int /*inWorker*/) {
  const uint8_t threshold = mThreshold;
  for (int32_t y = AtomicIncrement(mNextRow); y < mHeight; y = AtomicIncrement(mNextRow)) {
    uint8_t* row = mThresholded.GetRow(y);
    for (int32_t x = 0; x < mWidth; ++x) row[x] = row[x] > threshold ? 255 : 0;
  }
}

}  // namespace vek::gfx
