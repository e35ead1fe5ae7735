#include "unit_webcam_service/playtime/depth/occlusion/OcclusionWorker.h"

#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <numeric>

namespace vek::gfx {

bool OcclusionWorker::Setup(const Image& inImage, Image& ioOutput, int inWorkers) {
  if (!inImage.IsValid() || inImage.GetFormat() != PixelFormat_RGB || !ioOutput.IsValid() ||
      ioOutput.GetFormat() != PixelFormat_UInt8 || ioOutput.GetWidth() != inImage.GetWidth() ||
      ioOutput.GetHeight() != inImage.GetHeight())
    return false;
  mWorkers = std::max(1, inWorkers);
  mSums.assign(size_t(mWorkers), 0);
  mWidth = int(inImage.GetWidth());
  mHeight = int(inImage.GetHeight());
  mImagePixels = inImage.GetPixels();
  mImageStride = inImage.GetStride();
  // Made writable here, on the calling thread, so no worker ever makes the output copy itself.
  mOutputPixels = ioOutput.GetWritablePixels();
  mOutputStride = ioOutput.GetStride();
  return mImagePixels != nullptr && mOutputPixels != nullptr;
}

void OcclusionWorker::RunWorker(int inIndex) {
  RowPhase(inIndex);
  if (FillDown()) FillDownPhase(inIndex);
  if (Recentre()) {
    SumPhase(inIndex);
    RecentrePhase(inIndex);
  }
}

void OcclusionWorker::RowPhase(int inIndex) {
  const int64_t h = mHeight, n = mWorkers;
  const int y0 = int(inIndex * h / n), y1 = int((inIndex + 1) * h / n);
  const bool median = UseMedian();
  std::vector<uint8_t> scratch(median ? size_t(mWidth) : 0);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* in = mImagePixels + ptrdiff_t(y) * mImageStride;
    uint8_t* out = mOutputPixels + ptrdiff_t(y) * mOutputStride;
    if (!median) {
      ProcessRow(in, out, mWidth);
      continue;
    }
    ProcessRow(in, scratch.data(), mWidth);
    out[0] = scratch[0];
    for (int x = 1; x + 1 < mWidth; ++x) {
      const uint8_t a = scratch[size_t(x - 1)], b = scratch[size_t(x)], c = scratch[size_t(x + 1)];
      out[x] = std::max(std::min(a, b), std::min(std::max(a, b), c));
    }
    if (mWidth > 1) out[mWidth - 1] = scratch[size_t(mWidth - 1)];
  }
}

void OcclusionWorker::FillDownPhase(int inIndex) {
  const int64_t w = mWidth, n = mWorkers;
  const int x0 = int(inIndex * w / n), x1 = int((inIndex + 1) * w / n);
  for (int y = 1; y < mHeight; ++y) {
    const uint8_t* above = mOutputPixels + ptrdiff_t(y - 1) * mOutputStride;
    uint8_t* row = mOutputPixels + ptrdiff_t(y) * mOutputStride;
    for (int x = x0; x < x1; ++x) row[x] = std::max<uint8_t>(row[x], uint8_t((above[x] * 240) >> 8));
  }
}

void OcclusionWorker::SumPhase(int inIndex) {
  const int64_t h = mHeight, n = mWorkers;
  const int y0 = int(inIndex * h / n), y1 = int((inIndex + 1) * h / n);
  int64_t sum = 0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = mOutputPixels + ptrdiff_t(y) * mOutputStride;
    sum = std::accumulate(row, row + mWidth, sum);
  }
  mSums[size_t(inIndex)] = sum;
}

void OcclusionWorker::RecentrePhase(int inIndex) {
  const int64_t w = mWidth, h = mHeight, n = mWorkers;
  const int y0 = int(inIndex * h / n), y1 = int((inIndex + 1) * h / n);
  const int64_t pixels = w * h;
  const int64_t total = std::accumulate(mSums.begin(), mSums.end(), int64_t(0));
  const int64_t mean = (total + pixels / 2) / pixels;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = mOutputPixels + ptrdiff_t(y) * mOutputStride;
    for (int x = 0; x < mWidth; ++x) row[x] = uint8_t(std::clamp<int64_t>(row[x] - mean + 128, 0, 255));
  }
}

void OcclusionWorker::Run(const Image& inImage, Image& ioOutput) {
  const int acquired = WorkerPool::Acquire();
  const int workers = acquired > 0 ? acquired : 1;
  if (!Setup(inImage, ioOutput, workers)) {
    if (acquired > 0) WorkerPool::Release();
    return;
  }
  if (workers == 1) {
    if (acquired > 0) WorkerPool::Release();
    RunWorker(0);
    return;
  }
  // One job per phase: each waits only for the whole of the one before, never for a worker that
  // has not come yet (the pool gives its share to whichever thread is free).
  std::vector<void (OcclusionWorker::*)(int)> phases{&OcclusionWorker::RowPhase};
  if (FillDown()) phases.push_back(&OcclusionWorker::FillDownPhase);
  if (Recentre()) {
    phases.push_back(&OcclusionWorker::SumPhase);
    phases.push_back(&OcclusionWorker::RecentrePhase);
  }
  for (size_t i = 0; i < phases.size(); ++i) {
    std::unique_ptr<VirtualCallback1Arg<int, void>> job(
        new MemberCallback1Arg<OcclusionWorker, int, void>(this, phases[i]));
    WorkerPool::Run(std::move(job), i + 1 == phases.size());
  }
}

}  // namespace vek::gfx
