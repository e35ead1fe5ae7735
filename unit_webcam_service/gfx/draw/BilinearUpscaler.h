// Bilinear enlargement of 8-bit packed images, rows shared out over the worker pool. Exact doubling
// and quadrupling have their own jobs with small integer weights; any other factor goes through the
// general job: a 16.16 fixed-point span table across, bands of destination rows each scaling the
// source rows it needs into two rows of its own, and one vertical blend per destination row.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PackedPixelClasses.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

// Enlarges inSource into ioDest, which is already allocated at the target size. The same size and
// format copies the pixels row by row (packed formats only). Otherwise the formats must be equal ("YUY2"
// takes a "YUV" source) and the source strictly narrower and shorter; twice or four times the size
// uses the exact jobs, anything else the general job, for "RGBA", "BGRA", "RGB", "BGR", "YUV" and
// "YUY2". False, with nothing written, when the pair does not fit.
bool BilinearUpscale(const Image& inSource, Image& ioDest);

// The general job. S is the source pixel class, D the destination's (vekRGBA8 to vekRGBA8, vekRGB8
// to vekRGB8 or vekYUV to vekYUY2). A work item is a band of destination rows: it scales the source
// rows its rows lie between into its own pair of cache rows and blends them, so no band waits on
// another (a source row where two bands meet is scaled by both). On one thread the whole image is
// one band.
template <class S, class D>
class BilinearUpscaler {
public:
  // One step of the horizontal plan: count destination pixels between source columns x0 and x1,
  // the first at fraction frac of the way.
  struct Span {
    int32_t mX0;
    int32_t mX1;
    uint16_t mFrac;
    int32_t mCount;
  };

  // ioDest keeps its size and allocation; it is made writable here, on the calling thread.
  BilinearUpscaler(const Image& inSource, Image& ioDest);
  virtual ~BilinearUpscaler();
  BilinearUpscaler(const BilinearUpscaler&) = delete;
  BilinearUpscaler& operator=(const BilinearUpscaler&) = delete;

  // False when the plan or the row cache could not be allocated, or an image has no pixels.
  bool IsReady() const { return mReadyToRun; }
  // Runs every work item, on the pool when it is free; returns when all are done.
  void Run();
  // The routine each worker runs: claims work items until none is left.
  void DoWork(int inWorker);

protected:
  // Called after destination row inY has been written, by the worker that wrote it.
  virtual void FinishRow(int inY, uint8_t* ioRow) { (void)inY, (void)ioRow; }

  int32_t GetDestWidth() const { return mDstWidth; }

private:
  // At most this many bands, whatever the pool's size: each has two cache rows.
  static constexpr int32_t kMaxBands = 32;

  void ScaleSourceRow(int inRow, uint8_t* outRow);
  void RunBand(int inBand, int32_t inFirstY, int32_t inEndY);

  std::atomic<int32_t> mWorkCounter{0};
  // How many routines run the job; known before the first starts.
  int mWorkers = 1;
  const Image& mSource;
  Image& mDest;
  // The plan's tables and the row cache, borrowed from the calling thread's spare set when the job
  // is made and handed back when it goes, so an up-scale a frame allocates nothing once the sizes
  // settle (a job made while another is alive on the thread finds no spare set and makes its own).
  struct Tables {
    Image mRowCache;
    std::vector<Span> mSpans;
    // The span table unrolled per destination column (four-byte pixels), as the row kernels take it.
    std::vector<int32_t> mColumnPairs;
    std::vector<int16_t> mColumnWeights;
    std::vector<int16_t> mColumnFromSecond;
  };
  static Tables& Spare();

  Tables mTables;
  Image& mRowCache = mTables.mRowCache;
  std::vector<Span>& mSpans = mTables.mSpans;
  int32_t mSpanCount = 0;
  std::vector<int32_t>& mColumnPairs = mTables.mColumnPairs;
  std::vector<int16_t>& mColumnWeights = mTables.mColumnWeights;
  std::vector<int16_t>& mColumnFromSecond = mTables.mColumnFromSecond;
  int32_t mSrcWidth = 0, mSrcHeight = 0, mDstWidth = 0, mDstHeight = 0;
  int32_t mUnitsPerRow = 0;
  int32_t mStepX = 0, mStepY = 0;

  const uint8_t* mSrcPixels = nullptr;
  int64_t mSrcStride = 0;
  uint8_t* mDstPixels = nullptr;
  int64_t mDstStride = 0;
  uint8_t* mCachePixels = nullptr;
  int64_t mCacheStride = 0;
  bool mReadyToRun = false;
};

// What the exact jobs share: the work counter, both images and their first rows.
class ExactUpscaleJob {
protected:
  // ioDest is made writable here, on the calling thread.
  ExactUpscaleJob(const Image& inSource, Image& ioDest);
  bool CanRun() const { return mSrcPixels && mDstPixels && mWidth > 0 && mHeight > 0; }

  std::atomic<int32_t> mWorkCounter{0};
  const Image& mSource;
  Image& mDest;
  const uint8_t* mSrcPixels;
  int64_t mSrcStride;
  uint8_t* mDstPixels;
  int64_t mDstStride;
  int32_t mWidth, mHeight;
};

// Exact doubling with weights in thirds (vekRGBA8 or vekRGB8; four-byte pixels blend alpha too).
// Work item d turns source rows d and d + 1 into destination rows 2d + 1 and 2d + 2; the first and
// last items also write the edge rows. ioDest must be twice the source in both directions.
template <class P>
class BilinearUpscalerX2 : private ExactUpscaleJob {
public:
  BilinearUpscalerX2(const Image& inSource, Image& ioDest) : ExactUpscaleJob(inSource, ioDest) {}
  void Run();
  void DoWork(int inWorker);
};

// Exact quadrupling with centre-aligned weights in eighths; four-byte output is opaque except for
// the corner blocks of the edge rows, which keep the corner pixels' alpha. ioDest must be four times
// the source in both directions.
template <class P>
class BilinearUpscalerX4 : private ExactUpscaleJob {
public:
  BilinearUpscalerX4(const Image& inSource, Image& ioDest) : ExactUpscaleJob(inSource, ioDest) {}
  void Run();
  void DoWork(int inWorker);
};

extern template class BilinearUpscaler<vekRGBA8, vekRGBA8>;
extern template class BilinearUpscaler<vekRGB8, vekRGB8>;
extern template class BilinearUpscaler<vekYUV, vekYUY2>;
extern template class BilinearUpscalerX2<vekRGBA8>;
extern template class BilinearUpscalerX2<vekRGB8>;
extern template class BilinearUpscalerX4<vekRGBA8>;
extern template class BilinearUpscalerX4<vekRGB8>;

}  // namespace vek::gfx
