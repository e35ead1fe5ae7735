// Block means with separate horizontal and vertical factors: DownscaleRGB as a row job on the pool,
// DownscaleRGBA and DownscaleGrey on the calling thread.
#include "unit_webcam_service/gfx/filters/BlockMeanRow.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/Resizers.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <atomic>

namespace vek::gfx {

namespace {

// Both images of the format, the destination not empty and not larger than the source: a factor
// of 0 would divide by zero.
bool FitsBlocks(const Image& inSource, const Image& inDest, int32_t inFormat) {
  return inSource.IsValid() && inDest.IsValid() && inSource.GetFormat() == inFormat &&
         inDest.GetFormat() == inFormat && inDest.GetWidth() <= inSource.GetWidth() &&
         inDest.GetHeight() <= inSource.GetHeight() && inSource.GetPixels() != nullptr;
}

template <int N>
bool BlockMeansHere(const Image& inSource, Image& ioDest) {
  const int32_t dw = int32_t(ioDest.GetWidth()), dh = int32_t(ioDest.GetHeight());
  const int32_t fx = int32_t(inSource.GetWidth()) / dw, fy = int32_t(inSource.GetHeight()) / dh;
  std::vector<uint32_t> sums;
  try {
    sums.resize(size_t(dw) * size_t(fx) * N);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* dest = ioDest.GetWritablePixels();
  if (dest == nullptr) return false;
  for (int32_t y = 0; y < dh; ++y) {
    BlockMeanRow<N>(inSource.GetPixels() + int64_t(y) * fy * inSource.GetStride(), inSource.GetStride(), fx, fy, dw,
                    sums.data(), dest + int64_t(y) * ioDest.GetStride());
  }
  return true;
}

}  // namespace

class ResizerRGB {
public:
  ResizerRGB(const Image& inSource, Image& ioDest)
      : mWorkers(std::max(WorkerPool::GetWorkerCount(), 1)),
        mSource(inSource.GetPixels()),
        mSourceStride(inSource.GetStride()),
        mSourceWidth(int32_t(inSource.GetWidth())),
        mDestWidth(int32_t(ioDest.GetWidth())),
        mDestHeight(int32_t(ioDest.GetHeight())),
        mFx(int32_t(inSource.GetWidth()) / mDestWidth),
        mFy(int32_t(inSource.GetHeight()) / mDestHeight) {
    mDest = ioDest.GetWritablePixels();
    mDestStride = ioDest.GetStride();
  }

  bool Run() {
    if (mSource == nullptr || mDest == nullptr) return false;
    if (!mSums.Allocate(size_t(mDestWidth) * size_t(mFx) * 3)) return false;
    // The work is in the source's pixels, each destination row reading mFy rows of them; the
    // vector block means only stream memory, which more workers share rather than add to, so the
    // pool takes only pictures far larger than 720p.
    RunJobOnPool(*this, &ResizerRGB::Rows, nullptr, int64_t(mSourceWidth) * mFy * mDestHeight / 16);
    return true;
  }

  void Rows(int inRoutine) {
    uint32_t* sums = mSums.For(inRoutine).data();
    const uint32_t step = uint32_t(RowsPerClaim(int64_t(mSourceWidth) * mFy));
    ForEachClaimedRow(mRowCounter, uint32_t(mDestHeight), step, [&](uint32_t y) {
      BlockMeanRow<3>(mSource + int64_t(y) * mFy * mSourceStride, mSourceStride, mFx, mFy, mDestWidth, sums,
                      mDest + int64_t(y) * mDestStride);
    });
  }

private:
  int32_t mWorkers;
  std::atomic<uint32_t> mRowCounter{0};
  const uint8_t* mSource;
  int32_t mSourceStride;
  int32_t mSourceWidth;
  int32_t mDestWidth;
  int32_t mDestHeight;
  int32_t mFx;
  int32_t mFy;
  uint8_t* mDest = nullptr;
  int32_t mDestStride = 0;
  WorkerScratch<uint32_t> mSums;
};

bool DownscaleRGB(const Image& inSource, Image& ioDest) {
  if (!FitsBlocks(inSource, ioDest, PixelFormat_RGB)) return false;
  ResizerRGB job(inSource, ioDest);
  return job.Run();
}

bool DownscaleRGBA(const Image& inSource, Image& ioDest) {
  return FitsBlocks(inSource, ioDest, PixelFormat_RGBA) && BlockMeansHere<4>(inSource, ioDest);
}

bool DownscaleGrey(const Image& inSource, Image& ioDest) {
  return FitsBlocks(inSource, ioDest, PixelFormat_UInt8) && BlockMeansHere<1>(inSource, ioDest);
}

}  // namespace vek::gfx
