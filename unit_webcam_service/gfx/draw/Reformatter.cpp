#include "unit_webcam_service/gfx/draw/Reformatter.h"

#include "unit_webcam_service/gfx/rowops/RowConversion.h"

#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

namespace vek::gfx {

Reformatter::Reformatter(const Image& inSource, Image& ioDest, int32_t inSourceByteOffset, int32_t inCount,
                         int32_t inStartRow, int32_t inStep, int32_t inJobs)
    : mSource(inSource),
      mDestination(ioDest),
      mSourceByteOffset(inSourceByteOffset),
      mCount(inCount),
      mStartRow(inStartRow),
      mRows(int32_t(ioDest.GetHeight())),
      mStep(inStep),
      mJobs(inJobs) {
  const uint32_t sourceHeight = inSource.GetHeight();
  if (uint64_t(uint32_t(mRows) - 1) * uint32_t(mStep) + 1 + uint32_t(mStartRow) > sourceHeight)
    mRows = int32_t((sourceHeight - uint32_t(mStartRow) - 1) / uint32_t(mStep) + 1);
  // Already private to the destination: the workers only write through the pointer.
  mDstPixels = mDestination.GetWritablePixels();
  mDstStride = mDestination.GetStride();
  if (mDstPixels == nullptr) mRows = 0;
  WorkerPool::Run(NewMemberCallback1Arg(this, &Reformatter::ConvertRows), true);
}

void Reformatter::ConvertRows(int inJob) {
  const int64_t rows = mRows, jobs = mJobs > 0 ? mJobs : 1;
  int64_t e = inJob * rows / jobs;
  const int64_t endRow = ((inJob + 1) * rows / jobs) * mStep + mStartRow;
  const int32_t dstFormat = mDestination.GetFormat(), srcFormat = mSource.GetFormat();
  for (int64_t m = e * mStep + mStartRow; m < endRow; m += mStep, ++e) {
    if (!ConvertRow(mDstPixels + e * mDstStride, mSource.GetRow(int(m)) + mSourceByteOffset, mCount, dstFormat,
                    srcFormat, mStep)) {
      mFailed.store(true);
      return;
    }
  }
}

}  // namespace vek::gfx
