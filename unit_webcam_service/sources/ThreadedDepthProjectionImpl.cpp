#include "unit_webcam_service/sources/ThreadedDepthProjectionImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace lumora {

namespace {

// A depth pixel's lookup and compare-and-swap scatter, some 6.5 ns on one thread at 160x120 to
// 720p: 20 light pixels' work. Claims take about as much work as a light row job's.
constexpr int64_t kPixelWork = 20;

}  // namespace

std::unique_ptr<ThreadedDepthProjection> CreateThreadedDepthProjection() {
  return std::make_unique<ThreadedDepthProjectionImpl>();
}

int ThreadedDepthProjectionImpl::Configure(int inDepthWidth, int inDepthHeight, int inOutputWidth,
                                           int inOutputHeight, uint16_t inBlankDepth, int inNear, int inFar) {
  mBlankDepth = inBlankDepth;
  if (!mTable) mTable = std::make_unique<uint8_t[]>(kTableSize);
  const int nearValue = std::clamp(inNear, 0, kTableSize);
  const int farValue = std::clamp(inFar, 0, kTableSize);
  std::memset(mTable.get(), 255, size_t(nearValue));
  // A near at or beyond far leaves no ramp: bright below near, dim from far.
  if (inFar > inNear) {
    const int64_t span = int64_t(inFar) - inNear;
    for (int value = nearValue; value < farValue; ++value) {
      const int64_t k = int64_t(value) - inNear;
      mTable[size_t(value)] = uint8_t(255 - (254 * k) / span);
    }
  }
  std::memset(mTable.get() + farValue, 1, size_t(kTableSize - farValue));
  mTable[inBlankDepth] = 0;
  return Resize(inDepthWidth, inDepthHeight, inOutputWidth, inOutputHeight);
}

int ThreadedDepthProjectionImpl::Resize(int inDepthWidth, int inDepthHeight, int inOutputWidth,
                                        int inOutputHeight) {
  mDepthWidth = inDepthWidth;
  mDepthHeight = inDepthHeight;
  mOutputWidth = inOutputWidth;
  mOutputHeight = inOutputHeight;
  mRowOffsets.clear();
  if (inOutputHeight > 0 && inOutputWidth > 0) {
    mRowOffsets.resize(size_t(inOutputHeight));
    for (int y = 0; y < inOutputHeight; ++y) mRowOffsets[size_t(y)] = y * inOutputWidth;
  }
  return inOutputHeight;
}

void ThreadedDepthProjectionImpl::Project(const uint16_t* inDepth, const float* inUVMap, uint8_t* outOutput) {
  if (!outOutput || mOutputWidth <= 0 || mOutputHeight <= 0) return;
  std::memset(outOutput, 0, size_t(mOutputWidth) * size_t(mOutputHeight));
  if (!inDepth || !inUVMap || !mTable || mDepthWidth <= 0 || mDepthHeight <= 0) return;
  mDepth = inDepth;
  mUVMap = inUVMap;
  mOutput = outOutput;
  mNextRow.store(0);
  vek::gfx::RunJobOnPool(*this, &ThreadedDepthProjectionImpl::ProjectRows, nullptr,
                         kPixelWork * int64_t(mDepthWidth) * mDepthHeight);
  mDepth = nullptr;
  mUVMap = nullptr;
  mOutput = nullptr;
}

void ThreadedDepthProjectionImpl::ProjectRows(int) {
  const float xScale = float(mOutputWidth - 1);
  const float yScale = float(mOutputHeight - 1);
  const int32_t step = vek::gfx::RowsPerClaim(kPixelWork * mDepthWidth);
  vek::gfx::ForEachClaimedRow(mNextRow, mDepthHeight, step, [&](int32_t inRow) {
    const size_t first = size_t(inRow) * size_t(mDepthWidth);
    const uint16_t* depth = mDepth + first;
    const float* uv = mUVMap + 2 * first;
    for (int i = 0; i < mDepthWidth; ++i) {
      const uint16_t d = depth[i];
      if (d == 0) continue;
      const float u = uv[2 * i];
      const float v = uv[2 * i + 1];
      // Also drops NaN: the runtime marks pixels without a colour match so, and converting them
      // to int would be undefined.
      if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) continue;
      const int x = int(xScale * u);
      const int y = int(yScale * v);
      const uint8_t value = mTable[d];
      // Two workers may land on one pixel: keep the larger without losing either write.
      std::atomic_ref<uint8_t> target(mOutput[size_t(mRowOffsets[size_t(y)]) + size_t(x)]);
      uint8_t current = target.load(std::memory_order_relaxed);
      while (value > current && !target.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
      }
    }
  });
}

}  // namespace lumora
