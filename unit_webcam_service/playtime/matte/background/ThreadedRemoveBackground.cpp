#include "unit_webcam_service/playtime/matte/background/ThreadedRemoveBackground.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

ThreadedRemoveBackground::ThreadedRemoveBackground(const Image& inFrame, const Image& inLabels,
                                                   const Image& inBackground, Image& ioAlpha, uint8_t inValue)
    : mWidth(int32_t(inFrame.GetWidth())),
      mHeight(int32_t(inFrame.GetHeight())),
      mFrame(inFrame),
      mLabels(inLabels),
      mBackground(inBackground),
      mAlpha(ioAlpha.GetWritablePixels()),
      mAlphaStride(ioAlpha.GetStride()),
      mValue(inValue) {}

// Counted as two light pixels' work a pixel: with the update and the removal of a frame so
// counted, a 160x120 frame stays on the calling thread, where the pool measured slower.
constexpr int64_t kRemovalPixelWork = 2;

void ThreadedRemoveBackground::Run() {
  mRowCounter.store(0);
  RunJobOnPool(*this, &ThreadedRemoveBackground::Rows, nullptr, kRemovalPixelWork * mWidth * mHeight);
}

void ThreadedRemoveBackground::Rows(int) {
  const int32_t step = RowsPerClaim(kRemovalPixelWork * mWidth);
  ForEachClaimedRow(mRowCounter, mHeight, step, [&](int32_t y) { Row(y); });
}

void ThreadedRemoveBackground::Row(int32_t inY) {
  const uint8_t* frame = mFrame.GetRow(inY);
  const uint8_t* labels = mLabels.GetRow(inY);
  const float* background = reinterpret_cast<const float*>(mBackground.GetRow(inY));
  uint8_t* alpha = mAlpha + int64_t(inY) * mAlphaStride;
  for (int32_t x = 0; x < mWidth; ++x, frame += 3, background += 4) {
    const int a = alpha[x];
    if (labels[x] == mValue || a == 0) continue;
    const float d = (std::fabs(float(frame[0]) - background[0]) + std::fabs(float(frame[1]) - background[1]) +
                     std::fabs(float(frame[2]) - background[2])) *
                    0.03125f;
    const float w = background[3];
    const float kept = (1.0f - w + w * std::min(d, 1.0f)) * float(a);
    alpha[x] = uint8_t(std::clamp(int(kept), 0, 255));
  }
}

}  // namespace vek::gfx
