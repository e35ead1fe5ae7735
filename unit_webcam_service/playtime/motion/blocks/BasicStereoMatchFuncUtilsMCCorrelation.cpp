// The correlation measures of the block search (cost kinds 1 and 2) and their pool jobs.
#include "unit_webcam_service/playtime/motion/blocks/BasicStereoMatchFuncUtilsMC.h"

#include "unit_webcam_service/playtime/motion/blocks/BoundsChecks.h"

#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <cmath>
#include <memory>

namespace vek::gfx {

namespace {

constexpr double kEpsilon = 0.00001;

void SizeSlots(std::vector<std::vector<double>>& ioList, int32_t inChannels, int32_t inWorkers) {
  ioList.resize(size_t(inChannels));
  for (std::vector<double>& channel : ioList) channel.resize(size_t(inWorkers));
}

}  // namespace

double BasicStereoMatchFuncUtilsMC::BlockCorrelation(const Image& inA, const Image& inB, IntPair inSize,
                                                     IntPair inBlock, IntPair inCandidate) {
  return Correlation(inA, inB, inSize, inBlock, inCandidate, false);
}

double BasicStereoMatchFuncUtilsMC::CutBlockCorrelation(const Image& inBlockImage, const Image& inB, IntPair inSize,
                                                        IntPair inCandidate) {
  return Correlation(inBlockImage, inB, inSize, IntPair{0, 0}, inCandidate, false);
}

double BasicStereoMatchFuncUtilsMC::BlockCorrelationRatio(const Image& inA, const Image& inB, IntPair inSize,
                                                          IntPair inBlock, IntPair inCandidate) {
  return Correlation(inA, inB, inSize, inBlock, inCandidate, true);
}

double BasicStereoMatchFuncUtilsMC::CutBlockCorrelationRatio(const Image& inBlockImage, const Image& inB,
                                                             IntPair inSize, IntPair inCandidate) {
  return Correlation(inBlockImage, inB, inSize, IntPair{0, 0}, inCandidate, true);
}

double BasicStereoMatchFuncUtilsMC::Correlation(const Image& inBlockImage, const Image& inB, IntPair inSize,
                                                IntPair inOrigin, IntPair inCandidate, bool inRatio) {
  if (!inBlockImage.IsValid() || !inB.IsValid() || inBlockImage.GetFormat() != inB.GetFormat()) return kNoMotion;
  if (inBlockImage.GetPixels() == nullptr || inB.GetPixels() == nullptr) return kNoMotion;
  const int32_t format = inB.GetFormat();
  if (!inRatio && format != PixelFormat_RGB && format != PixelFormat_UInt8) return kNoMotion;
  if (inCandidate.mX < 0 || inCandidate.mY < 0 || int64_t(inCandidate.mX) + inSize.mX > int64_t(inB.GetWidth()) ||
      int64_t(inCandidate.mY) + inSize.mY > int64_t(inB.GetHeight()))
    return kNoMotion;
  VEK_MOTION_BOUNDS_ASSERT(inSize.mX <= 0 || inSize.mY <= 0 ||
                           (inOrigin.mX >= 0 && inOrigin.mY >= 0 &&
                            int64_t(inOrigin.mX) + inSize.mX <= int64_t(inBlockImage.GetWidth()) &&
                            int64_t(inOrigin.mY) + inSize.mY <= int64_t(inBlockImage.GetHeight())));

  const int acquired = (inSize.mX >= 32 || inSize.mY > 32) ? WorkerPool::Acquire() : 0;
  const int32_t workers = acquired >= 2 ? acquired : 1;
  SetPass(inBlockImage, inB, inOrigin.mX, inOrigin.mY, inSize.mX, inSize.mY,
          IntPair{inCandidate.mX - inOrigin.mX, inCandidate.mY - inOrigin.mY});
  mWorkerCount = workers;
  mChannels = inRatio && format == PixelFormat_RGB ? 3 : 1;
  if (!inRatio) {
    SizeSlots(mSumA, 1, workers);
    SizeSlots(mSumB, 1, workers);
  }
  SizeSlots(mSumAA, mChannels, workers);
  SizeSlots(mSumBB, mChannels, workers);
  SizeSlots(mSumAB, mChannels, workers);
  mSampleCounts.resize(size_t(workers));

  Job job = inRatio ? &BasicStereoMatchFuncUtilsMC::ChannelCorrelationJob : &BasicStereoMatchFuncUtilsMC::CorrelationJob;
  if (workers >= 2)
    WorkerPool::Run(std::make_unique<MemberCallback1Arg<BasicStereoMatchFuncUtilsMC, int, void>>(this, job), true);
  else
    (this->*job)(0);

  int64_t count = 0;
  for (int32_t k = 0; k < workers; ++k) count += mSampleCounts[size_t(k)];
  if (count == 0) return kNoMotion;
  auto total = [workers](const std::vector<double>& inSlots) {
    double sum = 0.0;
    for (int32_t k = 0; k < workers; ++k) sum += inSlots[size_t(k)];
    return sum;
  };

  if (!inRatio) {
    const double n = double(count);
    const double ea = total(mSumA[0]) / n, eb = total(mSumB[0]) / n;
    const double eaa = total(mSumAA[0]) / n, ebb = total(mSumBB[0]) / n, eab = total(mSumAB[0]) / n;
    const double varA = eaa - ea * ea, varB = ebb - eb * eb, cov = eab - ea * eb;
    return (cov / (std::sqrt(varA * varB + kEpsilon) + kEpsilon) + 1.0) * 0.5;
  }
  double ratio = 0.0;
  for (int32_t c = 0; c < mChannels; ++c) {
    const double aa = total(mSumAA[size_t(c)]), bb = total(mSumBB[size_t(c)]), ab = total(mSumAB[size_t(c)]);
    const double m = (aa + bb) * 0.5;
    ratio += (ab + m) * 0.5 / (m + kEpsilon);
  }
  return mChannels == 3 ? ratio / 3.0 : ratio;
}

void BasicStereoMatchFuncUtilsMC::CorrelationJob(int inWorker) {
  const size_t slot = size_t(inWorker);
  const int64_t rows = mY1 - mY0;
  const int32_t first = mY0 + int32_t(inWorker * rows / mWorkerCount);
  const int32_t end = inWorker == mWorkerCount - 1 ? mY1 : mY0 + int32_t((inWorker + 1) * rows / mWorkerCount);
  const bool rgb = mImageA->GetFormat() == PixelFormat_RGB;
  double sa = 0.0, sb = 0.0, saa = 0.0, sbb = 0.0, sab = 0.0;
  int32_t count = 0;
  for (int32_t y = first; y < end; ++y) {
    const uint8_t* rowA = mImageA->GetRow(y);
    const uint8_t* rowB = mImageB->GetRow(y + mDy);
    for (int32_t x = mX0; x < mX1; ++x) {
      double a, b;
      if (rgb) {
        const uint8_t* pa = rowA + 3 * x;
        const uint8_t* pb = rowB + 3 * (x + mDx);
        a = double(int(pa[0]) + int(pa[1]) + int(pa[2])) / 3.0;
        b = double(int(pb[0]) + int(pb[1]) + int(pb[2])) / 3.0;
      } else {
        a = rowA[x];
        b = rowB[x + mDx];
      }
      sa += a;
      sb += b;
      saa += a * a;
      sbb += b * b;
      sab += a * b;
      ++count;
    }
  }
  mSumA[0][slot] = sa;
  mSumB[0][slot] = sb;
  mSumAA[0][slot] = saa;
  mSumBB[0][slot] = sbb;
  mSumAB[0][slot] = sab;
  mSampleCounts[slot] = count;
}

void BasicStereoMatchFuncUtilsMC::ChannelCorrelationJob(int inWorker) {
  const size_t slot = size_t(inWorker);
  const int64_t rows = mY1 - mY0;
  const int32_t first = mY0 + int32_t(inWorker * rows / mWorkerCount);
  const int32_t end = inWorker == mWorkerCount - 1 ? mY1 : mY0 + int32_t((inWorker + 1) * rows / mWorkerCount);
  const int32_t channels = mChannels;
  double saa[3] = {0, 0, 0}, sbb[3] = {0, 0, 0}, sab[3] = {0, 0, 0};
  int32_t count = 0;
  for (int32_t y = first; y < end; ++y) {
    const uint8_t* rowA = mImageA->GetRow(y);
    const uint8_t* rowB = mImageB->GetRow(y + mDy);
    for (int32_t x = mX0; x < mX1; ++x) {
      const uint8_t* pa = rowA + channels * x;
      const uint8_t* pb = rowB + channels * (x + mDx);
      for (int32_t c = 0; c < channels; ++c) {
        const double a = pa[c], b = pb[c];
        saa[c] += a * a;
        sbb[c] += b * b;
        sab[c] += a * b;
      }
      ++count;
    }
  }
  for (int32_t c = 0; c < channels; ++c) {
    mSumAA[size_t(c)][slot] = saa[c];
    mSumBB[size_t(c)][slot] = sbb[c];
    mSumAB[size_t(c)][slot] = sab[c];
  }
  mSampleCounts[slot] = count;
}

}  // namespace vek::gfx
