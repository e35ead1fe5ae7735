#include "unit_webcam_service/playtime/matte/MyBackgroundMotion.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/Atomic.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

// The shifts tried, in this order.
constexpr int32_t kShifts[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};

}  // namespace

std::unique_ptr<BackgroundMotion> CreateBackgroundMotion(int inWidth, int inHeight) {
  return std::unique_ptr<BackgroundMotion>(new (std::nothrow) MyBackgroundMotion(inWidth, inHeight));
}

MyBackgroundMotion::MyBackgroundMotion(int inWidth, int inHeight)
    : mWidth(std::max(0, inWidth)),
      mHeight(std::max(0, inHeight)),
      // A quarter of the spare columns on the left; the grid ends at the bottom edge.
      mOriginX((mWidth % kBlockSize) >> 2),
      mOriginY(mHeight % kBlockSize),
      mBlocksX(mWidth / kBlockSize),
      mBlocksY(mHeight / kBlockSize),
      mBlockCount(mBlocksX * mBlocksY) {}

void MyBackgroundMotion::Process(const Image& inFrame, Image& outMotion) {
  ProfileScope scope("Block match");
  if (mWidth <= 0 || mHeight <= 0 || !inFrame.IsValid() || int64_t(inFrame.GetWidth()) != mWidth ||
      int64_t(inFrame.GetHeight()) != mHeight) {
    return;
  }
  Image grey;
  if (!inFrame.ConvertInto(grey, PixelFormat_UInt8, 1) || grey.GetPixels() == nullptr ||
      int64_t(grey.GetWidth()) != mWidth || int64_t(grey.GetHeight()) != mHeight) {
    return;
  }
  outMotion.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  if (outMotion.GetPixels() == nullptr) return;
  mPrevious = mCurrent;
  mCurrent = std::move(grey);
  for (int32_t y = 0; y < mHeight; ++y) std::memset(outMotion.GetWritableRow(y), 0, size_t(mWidth));
  if (mPrevious.GetPixels() == nullptr) return;

  mCurrentView = ImageView<vekA>(mCurrent);
  mPreviousView = ImageView<vekA>(mPrevious);
  mMotionView = ImageView<vekA>::Writable(outMotion);
  mBlockCounter.store(0);
  RunJobOnPool(*this, &MyBackgroundMotion::MatchBlocks);
  mMotionView = ImageView<vekA>();
}

void MyBackgroundMotion::MatchBlocks(int) {
  for (;;) {
    const int32_t block = AtomicIncrement(mBlockCounter);
    if (block >= mBlockCount) break;
    MatchBlock(block);
  }
}

int32_t MyBackgroundMotion::ShiftedSum(const ImageView<vekA>& inA, const ImageView<vekA>& inB, int32_t inX,
                                       int32_t inY, int32_t inDx, int32_t inDy, int32_t inSide, int32_t inPenalty,
                                       int32_t inLimit) const {
  int32_t sum = inPenalty;
  for (int32_t v = 0; v < inSide; ++v) {
    const uint8_t* a = inA.GetRow(inY + v) + inX;
    const uint8_t* b = inB.GetRow(inY + inDy + v) + inX + inDx;
    int32_t row = 0;
    for (int32_t u = 0; u < inSide; ++u) row += std::abs(int32_t(a[u]) - int32_t(b[u]));
    sum += row;
    if (sum >= inLimit) return inLimit;
  }
  return sum;
}

void MyBackgroundMotion::MatchBlock(int32_t inBlock) {
  const int32_t x0 = (inBlock % mBlocksX) * kBlockSize + mOriginX;
  const int32_t y0 = (inBlock / mBlocksX) * kBlockSize + mOriginY;
  for (int32_t level = 0; level < kLevels; ++level) {
    const int32_t side = kBlockSize >> level;
    const int32_t perSide = 1 << level;
    // 256, 128, 48, 16 and 5: a shift must win by more than this.
    const int32_t penalty = ((level + 1) * side * side) >> 2;
    for (int32_t sub = 0; sub < perSide * perSide; ++sub) {
      const int32_t x = x0 + (sub % perSide) * side;
      const int32_t y = y0 + (sub / perSide) * side;
      const int32_t base = ShiftedSum(mCurrentView, mPreviousView, x, y, 0, 0, side, 0, INT32_MAX);
      for (const auto& shift : kShifts) {
        const int32_t dx = shift[0], dy = shift[1];
        if (x + dx < 0 || y + dy < 0 || x + dx + side > mWidth || y + dy + side > mHeight) continue;
        const int32_t forward = ShiftedSum(mCurrentView, mPreviousView, x, y, dx, dy, side, penalty, base);
        if (forward >= base) continue;
        // When the opposite sub-block leaves the image the forward test alone decides.
        const bool oppositeInside = x - dx >= 0 && y - dy >= 0 && x - dx + side <= mWidth && y - dy + side <= mHeight;
        const int32_t backward =
            oppositeInside ? ShiftedSum(mPreviousView, mCurrentView, x, y, -dx, -dy, side, penalty, base) : forward;
        if (backward >= base) continue;
        for (int32_t v = 0; v < side; ++v) {
          uint8_t* motion = mMotionView.GetRow(y + v) + x;
          for (int32_t u = 0; u < side; ++u) motion[u] = uint8_t(motion[u] + kLevelStep);
        }
        break;
      }
    }
  }
}

}  // namespace vek::gfx
