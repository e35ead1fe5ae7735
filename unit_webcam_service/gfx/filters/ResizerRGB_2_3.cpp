// ResizeRGB_2_3: every 3 x 3 source pixels give 2 x 2 destination pixels. Each destination pixel
// weighs its near source pixel 112/256, the horizontal and the vertical neighbour towards the
// group's middle 56/256 each and the diagonal one 32/256; the middle row and column are shared.
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/Resizers.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <atomic>

namespace vek::gfx {

class ResizerRGB_2_3 {
public:
  // Runs the whole job.
  explicit ResizerRGB_2_3(const Image& inSource) : mSource(inSource) {
    const int32_t sw = mSource.GetWidth(), sh = mSource.GetHeight();
    const int32_t dw = 2 * sw / 3, dh = 2 * sh / 3;
    if (dw <= 0 || dh <= 0 || mSource.GetFirstPixel() == nullptr) return;
    mResult = Image(uint32_t(dw), uint32_t(dh), PixelFormat_RGB);
    if (!mResult.IsValid()) return;
    mDest = ImageView<vekBGR>::Writable(mResult);
    if (mDest.GetFirstPixel() == nullptr) {
      mResult.Reset();
      return;
    }
    RunJobOnPool(*this, &ResizerRGB_2_3::Rows, &mWorkers, int64_t(dw) * dh);
  }

  const Image& GetResult() const { return mResult; }

  void Rows(int) {
    const int32_t dh = mDest.GetHeight();
    const uint32_t step = uint32_t(RowsPerClaim(mDest.GetWidth()));
    ForEachClaimedRow(mRowCounter, uint32_t(dh), step, [&](uint32_t d) { Row(int32_t(d)); });
  }

private:
  void Row(int32_t inD) {
    const int32_t sh = mSource.GetHeight();
    const int32_t dw = mDest.GetWidth();
    const uint8_t* a = mSource.GetRow(std::min(sh - 1, (3 * inD + 1) / 2));
    const uint8_t* b = mSource.GetRow(std::min(sh - 1, 3 * (inD / 2) + 1));
    uint8_t* out = mDest.GetRow(inD);
    const int32_t groups = dw / 2;
    for (int32_t g = 0; g < groups; ++g, a += 9, b += 9, out += 6) {
      for (int c = 0; c < 3; ++c) {
        const int32_t aL = a[c], aM = a[3 + c], aR = a[6 + c];
        const int32_t bL = b[c], bM = b[3 + c], bR = b[6 + c];
        out[c] = uint8_t((56 * (bL + 2 * aL + aM) + 32 * bM + 128) >> 8);
        out[3 + c] = uint8_t((56 * (bR + 2 * aR + aM) + 32 * bM + 128) >> 8);
      }
    }
    if (dw % 2 != 0) {
      // The column that would start the next group.
      for (int c = 0; c < 3; ++c) out[c] = uint8_t((171 * a[c] + 85 * b[c] + 128) >> 8);
    }
  }

  ImageView<vekBGR> mSource;
  ImageView<vekBGR> mDest;
  Image mResult;
  int mWorkers = 1;
  std::atomic<uint32_t> mRowCounter{0};
};

Image ResizeRGB_2_3(const Image& inSource) {
  ResizerRGB_2_3 job(inSource);
  return job.GetResult();
}

}  // namespace vek::gfx
