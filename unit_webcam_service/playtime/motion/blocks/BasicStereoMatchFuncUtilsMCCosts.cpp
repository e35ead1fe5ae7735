// The dissimilarity costs of the block search and their pool jobs.
#include "unit_webcam_service/playtime/motion/blocks/BasicStereoMatchFuncUtilsMC.h"

#include "unit_webcam_service/playtime/motion/blocks/BoundsChecks.h"

#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek::gfx {

namespace {

// How a pair is weighted.
enum Weighting : int { kByCount = 0, kByAux = 1, kByCentre = 2, kByCentreAndAux = 3 };

bool HasPixels(const Image& inImage) { return inImage.IsValid() && inImage.GetPixels() != nullptr; }

bool AuxPresent(const Image& inAuxA, const Image& inAuxB) {
  return HasPixels(inAuxA) && HasPixels(inAuxB) && inAuxA.GetFormat() == PixelFormat_Float32 &&
         inAuxB.GetFormat() == PixelFormat_Float32;
}

// Block and window comparable at all.
bool Comparable(const Image& inBlockImage, const Image& inB) {
  return HasPixels(inBlockImage) && HasPixels(inB) && inBlockImage.GetFormat() == inB.GetFormat();
}

// Pools help only blocks at least 32 wide or more than 32 high.
int WorkersFor(IntPair inSize) { return (inSize.mX >= 32 || inSize.mY > 32) ? WorkerPool::Acquire() : 0; }

// Everything a row of pairs needs, read from the context once per job.
struct PassView {
  const Image* mA;
  const Image* mB;
  const Image* mAuxA;
  const Image* mAuxB;
  const Image* mSegment;
  int32_t mDx, mDy, mAuxOffsetX, mAuxOffsetY, mX0, mY0;
  uint8_t mLabel;
  // Centre weighting: half sides and the squared half diagonal.
  double mHalfW, mHalfH, mT;

  double CentreWeight(int32_t inBlockX, int32_t inBlockY) const {
    const double ex = inBlockX - mHalfW, ey = inBlockY - mHalfH;
    const double d = ex * ex + ey * ey;
    return d >= mT ? 0.5 : 0.5 + 0.5 * (mT - d) / mT;
  }
};

// The difference of one pair and what it counts; false for a pair with an unusable byte.
template <bool kRgb, bool kRms>
inline bool PairDifference(const uint8_t* inA, const uint8_t* inB, double& outD, double& outCount) {
  if constexpr (kRgb) {
    const int dr = int(inA[0]) - int(inB[0]), dg = int(inA[1]) - int(inB[1]), db = int(inA[2]) - int(inB[2]);
    if constexpr (kRms) {
      outD = std::sqrt(double(dr * dr + dg * dg + db * db) / 3.0);
      outCount = 1.0;
    } else {
      outD = double(std::abs(dr) + std::abs(dg) + std::abs(db));
      outCount = 3.0;
    }
    return true;
  } else {
    if (inA[0] == 255 || inB[0] == 255) return false;
    outD = double(std::abs(int(inA[0]) - int(inB[0])));
    outCount = 1.0;
    return true;
  }
}

// Pairs (x, y) for x = inXStart, + inStep, ... below inXEnd; adds to the two sums. The pooled jobs
// form wA x wB in single precision (kFloatProduct), the fast cost's single-worker routine in double.
template <bool kRgb, bool kRms, int kWeighting, bool kFloatProduct, bool kSegment>
void AccumulateRow(const PassView& inPass, int32_t inY, int32_t inXStart, int32_t inXEnd, int32_t inStep,
                   double& ioDifference, double& ioWeight) {
  if (inXStart >= inXEnd) return;
  constexpr int kBytes = kRgb ? 3 : 1;
  const uint8_t* rowA = inPass.mA->GetRow(inY);
  const uint8_t* rowB = inPass.mB->GetRow(inY + inPass.mDy);
  const int32_t dx = inPass.mDx;

  if constexpr (kWeighting == kByCount && !kRms && !kSegment) {
    // Whole numbers: summed exactly in integers, the same value as pair by pair in double.
    int64_t difference = 0, count = 0;
    if constexpr (kRgb) {
      for (int32_t x = inXStart; x < inXEnd; x += inStep) {
        const uint8_t* a = rowA + 3 * x;
        const uint8_t* b = rowB + 3 * (x + dx);
        difference += std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2]));
      }
      count = 3 * int64_t((inXEnd - inXStart + inStep - 1) / inStep);
    } else {
      for (int32_t x = inXStart; x < inXEnd; x += inStep) {
        const int a = rowA[x], b = rowB[x + dx];
        const int usable = int(a != 255) & int(b != 255);
        difference += usable * std::abs(a - b);
        count += usable;
      }
    }
    ioDifference += double(difference);
    ioWeight += double(count);
    return;
  }

  const float* auxA = nullptr;
  const float* auxB = nullptr;
  if constexpr (kWeighting == kByAux || kWeighting == kByCentreAndAux) {
    auxA = reinterpret_cast<const float*>(inPass.mAuxA->GetRow(inY - inPass.mY0 + inPass.mAuxOffsetY)) +
           (inPass.mAuxOffsetX - inPass.mX0);
    auxB = reinterpret_cast<const float*>(inPass.mAuxB->GetRow(inY + inPass.mDy)) + dx;
  }
  const uint8_t* labels = nullptr;
  int32_t labelBytes = 1;
  if constexpr (kSegment) {
    labels = inPass.mSegment->GetRow(inY - inPass.mY0);
    labelBytes = inPass.mSegment->GetBytesPerPixel();
  }
  const int32_t blockY = inY - inPass.mY0;
  for (int32_t x = inXStart; x < inXEnd; x += inStep) {
    if constexpr (kSegment) {
      if (labels[size_t(x - inPass.mX0) * size_t(labelBytes)] != inPass.mLabel) continue;
    }
    double d, weight;
    if (!PairDifference<kRgb, kRms>(rowA + kBytes * x, rowB + kBytes * (x + dx), d, weight)) continue;
    if constexpr (kWeighting == kByAux || kWeighting == kByCentreAndAux) {
      if constexpr (kFloatProduct) weight = double(auxA[x] * auxB[x]);
      else weight = double(auxA[x]) * double(auxB[x]);
    }
    if constexpr (kWeighting == kByCentre) weight = inPass.CentreWeight(x - inPass.mX0, blockY);
    if constexpr (kWeighting == kByCentreAndAux) weight = inPass.CentreWeight(x - inPass.mX0, blockY) * weight;
    if constexpr (kWeighting == kByCount) ioDifference += d;
    else ioDifference += weight * d;
    ioWeight += weight;
  }
}

// The vector kernel on machines that have one, unless the plain loops are asked for (tests).
bool UseVectorKernel() {
#if defined(__SSE2__)
  static const bool use = CpuHasSSSE3();
  return use;
#else
  return false;
#endif
}

// The plain fast cost of one row of one-byte pixels: inA and inB at the block's and the window's
// first column, inWidth columns, every inStep-th read from column inPhase. Sums |a - b| and counts
// the pairs without a 255. Integers: the same value as pair by pair in double.
inline void PlainByteRow(const uint8_t* inA, const uint8_t* inB, int32_t inWidth, int32_t inStep, int32_t inPhase,
                         bool inVector, int64_t& ioSum, int64_t& ioCount) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (inVector) {
    // Pairs outside the checkerboard or with a 255 are masked to zero on both sides.
    const __m128i pattern = inStep == 1 ? _mm_set1_epi8(-1) : _mm_set1_epi16(inPhase == 0 ? 0x00FF : int16_t(0xFF00));
    const __m128i unusable = _mm_set1_epi8(-1), ones = _mm_set1_epi8(1), zero = _mm_setzero_si128();
    __m128i sums = _mm_setzero_si128(), counts = _mm_setzero_si128();
    for (; x + 16 <= inWidth; x += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inA + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inB + x));
      const __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(a, unusable), _mm_cmpeq_epi8(b, unusable));
      const __m128i keep = _mm_andnot_si128(bad, pattern);
      sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(a, keep), _mm_and_si128(b, keep)));
      counts = _mm_add_epi64(counts, _mm_sad_epu8(_mm_and_si128(keep, ones), zero));
    }
    ioSum += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    ioCount += _mm_cvtsi128_si64(counts) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(counts, counts));
  }
#endif
  int64_t sum = 0, count = 0;
  for (x += (inPhase - x % inStep + inStep) % inStep; x < inWidth; x += inStep) {
    const int a = inA[x], b = inB[x];
    const int usable = int(a != 255) & int(b != 255);
    sum += usable * std::abs(a - b);
    count += usable;
  }
  ioSum += sum;
  ioCount += count;
}

// The format decides the pixel size at run time.
template <bool kRms, int kWeighting, bool kFloatProduct, bool kSegment>
void AccumulateRowAny(bool inRgb, const PassView& inPass, int32_t inY, int32_t inXStart, int32_t inXEnd,
                      int32_t inStep, double& ioDifference, double& ioWeight) {
  if (inRgb)
    AccumulateRow<true, kRms, kWeighting, kFloatProduct, kSegment>(inPass, inY, inXStart, inXEnd, inStep,
                                                                   ioDifference, ioWeight);
  else
    AccumulateRow<false, kRms, kWeighting, kFloatProduct, kSegment>(inPass, inY, inXStart, inXEnd, inStep,
                                                                    ioDifference, ioWeight);
}

// The smallest step of 1 to 4 that leaves at most 100 samples across the inner length, else 5.
int32_t GridStep(int64_t inLength, int64_t inMargin) {
  const int64_t inner = inLength - 2 * inMargin;
  for (int32_t step = 1; step <= 4; ++step)
    if (inner / step <= 100) return step;
  return 5;
}

}  // namespace

BasicStereoMatchFuncUtilsMC::BasicStereoMatchFuncUtilsMC() = default;
BasicStereoMatchFuncUtilsMC::~BasicStereoMatchFuncUtilsMC() = default;

void BasicStereoMatchFuncUtilsMC::SetPass(const Image& inBlockImage, const Image& inB, int32_t inX0, int32_t inY0,
                                          int32_t inWidth, int32_t inHeight, IntPair inDisplacement) {
  mImageA = &inBlockImage;
  mImageB = &inB;
  mX0 = inX0;
  mY0 = inY0;
  mX1 = inX0 + inWidth;
  mY1 = inY0 + inHeight;
  mDx = inDisplacement.mX;
  mDy = inDisplacement.mY;
}

void BasicStereoMatchFuncUtilsMC::RunJob(Job inJob, int inWorkers) {
  mWorkerCount = std::max(inWorkers, 1);
  mWeightSums.resize(size_t(mWorkerCount));
  mDifferenceSums.resize(size_t(mWorkerCount));
  if (inWorkers >= 2) {
    WorkerPool::Run(std::make_unique<MemberCallback1Arg<BasicStereoMatchFuncUtilsMC, int, void>>(this, inJob), true);
  } else {
    (this->*inJob)(0);
  }
}

double BasicStereoMatchFuncUtilsMC::SumDifferences() const {
  double difference = 0.0, weight = 0.0;
  for (int32_t k = 0; k < mWorkerCount; ++k) {
    difference += mDifferenceSums[size_t(k)];
    weight += mWeightSums[size_t(k)];
  }
  return weight == 0.0 ? kNoMotion : difference / weight;
}

// ---- Fast cost ----

double BasicStereoMatchFuncUtilsMC::BlockDifference(const Image& inA, const Image& inB, const Image& inAuxA,
                                                    const Image& inAuxB, IntPair inSize, IntPair inBlock,
                                                    IntPair inCandidate, bool inCentreWeighting) {
  return FastDifference(inA, inB, inAuxA, inAuxB, inSize, inBlock, inCandidate, inCentreWeighting);
}

double BasicStereoMatchFuncUtilsMC::CutBlockDifference(const Image& inBlockImage, const Image& inB,
                                                       const Image& inAuxA, const Image& inAuxB, IntPair inSize,
                                                       IntPair inCandidate, bool inCentreWeighting) {
  return FastDifference(inBlockImage, inB, inAuxA, inAuxB, inSize, IntPair{0, 0}, inCandidate, inCentreWeighting);
}

double BasicStereoMatchFuncUtilsMC::FastDifference(const Image& inBlockImage, const Image& inB, const Image& inAuxA,
                                                   const Image& inAuxB, IntPair inSize, IntPair inOrigin,
                                                   IntPair inCandidate, bool inCentreWeighting) {
  if (!Comparable(inBlockImage, inB)) return kNoMotion;
  const bool aux = AuxPresent(inAuxA, inAuxB);
  // The caller's contract: block inside its image, window inside B (and the aux images with them).
  VEK_MOTION_BOUNDS_ASSERT(inSize.mX <= 0 || inSize.mY <= 0 ||
                           (inOrigin.mX >= 0 && inOrigin.mY >= 0 &&
                            int64_t(inOrigin.mX) + inSize.mX <= int64_t(inBlockImage.GetWidth()) &&
                            int64_t(inOrigin.mY) + inSize.mY <= int64_t(inBlockImage.GetHeight())));
  VEK_MOTION_BOUNDS_ASSERT(inSize.mX <= 0 || inSize.mY <= 0 ||
                           (inCandidate.mX >= 0 && inCandidate.mY >= 0 &&
                            int64_t(inCandidate.mX) + inSize.mX <= int64_t(inB.GetWidth()) &&
                            int64_t(inCandidate.mY) + inSize.mY <= int64_t(inB.GetHeight())));
  VEK_MOTION_BOUNDS_ASSERT(!aux || inSize.mX <= 0 || inSize.mY <= 0 ||
                           (int64_t(inOrigin.mX) + inSize.mX <= int64_t(inAuxA.GetWidth()) &&
                            int64_t(inOrigin.mY) + inSize.mY <= int64_t(inAuxA.GetHeight()) &&
                            int64_t(inCandidate.mX) + inSize.mX <= int64_t(inAuxB.GetWidth()) &&
                            int64_t(inCandidate.mY) + inSize.mY <= int64_t(inAuxB.GetHeight())));

  SetPass(inBlockImage, inB, inOrigin.mX, inOrigin.mY, inSize.mX, inSize.mY,
          IntPair{inCandidate.mX - inOrigin.mX, inCandidate.mY - inOrigin.mY});
  mAuxA = aux ? &inAuxA : nullptr;
  mAuxB = aux ? &inAuxB : nullptr;
  mAuxOffsetX = inOrigin.mX;
  mAuxOffsetY = inOrigin.mY;
  mSegment = nullptr;

  const int workers = WorkersFor(inSize);
  if (workers <= 1) {
    mWorkerCount = 1;
    return FastDifferenceSingle(aux, inCentreWeighting);
  }
  Job job = &BasicStereoMatchFuncUtilsMC::DifferenceJob;
  if (aux) job = inCentreWeighting ? &BasicStereoMatchFuncUtilsMC::CentreWeightedDifferenceJob
                                   : &BasicStereoMatchFuncUtilsMC::WeightedDifferenceJob;
  else if (inCentreWeighting) job = &BasicStereoMatchFuncUtilsMC::CentreDifferenceJob;
  RunJob(job, workers);
  return SumDifferences();
}

namespace {

PassView MakePassView(const Image* inA, const Image* inB, const Image* inAuxA, const Image* inAuxB,
                      const Image* inSegment, int32_t inDx, int32_t inDy, int32_t inAuxOffsetX, int32_t inAuxOffsetY,
                      int32_t inX0, int32_t inY0, int32_t inX1, int32_t inY1, uint8_t inLabel) {
  const double halfW = (inX1 - inX0) * 0.5, halfH = (inY1 - inY0) * 0.5;
  PassView pass;
  pass.mA = inA;
  pass.mB = inB;
  pass.mAuxA = inAuxA;
  pass.mAuxB = inAuxB;
  pass.mSegment = inSegment;
  pass.mDx = inDx;
  pass.mDy = inDy;
  pass.mAuxOffsetX = inAuxOffsetX;
  pass.mAuxOffsetY = inAuxOffsetY;
  pass.mX0 = inX0;
  pass.mY0 = inY0;
  pass.mLabel = inLabel;
  pass.mHalfW = halfW;
  pass.mHalfH = halfH;
  pass.mT = halfW * halfW + halfH * halfH;
  return pass;
}

}  // namespace

double BasicStereoMatchFuncUtilsMC::FastDifferenceSingle(bool inAux, bool inCentreWeighting) const {
  if (mY1 - mY0 <= 0) return kNoMotion;
  const PassView pass = MakePassView(mImageA, mImageB, mAuxA, mAuxB, nullptr, mDx, mDy, mAuxOffsetX, mAuxOffsetY,
                                     mX0, mY0, mX1, mY1, 0);
  const bool rgb = mImageA->GetFormat() == PixelFormat_RGB;
  const int32_t step = (mX1 - mX0) < 16 ? 1 : 2;
  if (!rgb && !inAux && !inCentreWeighting) {
    // The matcher's case: rows reached by stride from the first.
    const uint8_t* rowA = mImageA->GetRow(mY0) + mX0;
    const uint8_t* rowB = mImageB->GetRow(mY0 + mDy) + mX0 + mDx;
    const ptrdiff_t strideA = mImageA->GetStride(), strideB = mImageB->GetStride();
    const bool vector = UseVectorKernel();
    int64_t sum = 0, count = 0;
    for (int32_t r = 0; r < mY1 - mY0; ++r, rowA += strideA, rowB += strideB)
      PlainByteRow(rowA, rowB, mX1 - mX0, step, r % step, vector, sum, count);
    return count == 0 ? kNoMotion : double(sum) / double(count);
  }
  double difference = 0.0, weight = 0.0;
  for (int32_t y = mY0; y < mY1; ++y) {
    // The checkerboard of this routine counts rows from the block's first.
    const int32_t start = mX0 + (y - mY0) % step;
    if (inAux && inCentreWeighting)
      AccumulateRowAny<true, kByCentreAndAux, false, false>(rgb, pass, y, start, mX1, step, difference, weight);
    else if (inAux)
      AccumulateRowAny<true, kByAux, false, false>(rgb, pass, y, start, mX1, step, difference, weight);
    else if (inCentreWeighting)
      AccumulateRowAny<true, kByCentre, false, false>(rgb, pass, y, start, mX1, step, difference, weight);
    else
      AccumulateRowAny<false, kByCount, false, false>(rgb, pass, y, start, mX1, step, difference, weight);
  }
  return weight == 0.0 ? kNoMotion : difference / weight;
}

template <int kWeighting>
void BasicStereoMatchFuncUtilsMC::FastJob(int inWorker) {
  const size_t slot = size_t(inWorker);
  mDifferenceSums[slot] = 0.0;
  mWeightSums[slot] = 0.0;
  const int64_t rows = mY1 - mY0;
  const int32_t first = mY0 + int32_t(inWorker * rows / mWorkerCount);
  const int32_t end = inWorker == mWorkerCount - 1 ? mY1 : mY0 + int32_t((inWorker + 1) * rows / mWorkerCount);
  const PassView pass = MakePassView(mImageA, mImageB, mAuxA, mAuxB, nullptr, mDx, mDy, mAuxOffsetX, mAuxOffsetY,
                                     mX0, mY0, mX1, mY1, 0);
  const bool rgb = mImageA->GetFormat() == PixelFormat_RGB;
  const int32_t step = (mX1 - mX0) < 16 ? 1 : 2;
  constexpr bool kRms = kWeighting != kByCount;
  double difference = 0.0, weight = 0.0;
  if (kWeighting == kByCount && !rgb) {
    const bool vector = UseVectorKernel();
    int64_t sum = 0, count = 0;
    for (int32_t y = first; y < end; ++y)
      PlainByteRow(mImageA->GetRow(y) + mX0, mImageB->GetRow(y + mDy) + mX0 + mDx, mX1 - mX0, step, y % step, vector,
                   sum, count);
    mDifferenceSums[slot] = double(sum);
    mWeightSums[slot] = double(count);
    return;
  }
  for (int32_t y = first; y < end; ++y) {
    // The jobs count the checkerboard's rows in the coordinates of the block's image.
    const int32_t start = mX0 + y % step;
    AccumulateRowAny<kRms, kWeighting, true, false>(rgb, pass, y, start, mX1, step, difference, weight);
  }
  mDifferenceSums[slot] = difference;
  mWeightSums[slot] = weight;
}

void BasicStereoMatchFuncUtilsMC::DifferenceJob(int inWorker) { FastJob<kByCount>(inWorker); }
void BasicStereoMatchFuncUtilsMC::WeightedDifferenceJob(int inWorker) { FastJob<kByAux>(inWorker); }
void BasicStereoMatchFuncUtilsMC::CentreDifferenceJob(int inWorker) { FastJob<kByCentre>(inWorker); }
void BasicStereoMatchFuncUtilsMC::CentreWeightedDifferenceJob(int inWorker) { FastJob<kByCentreAndAux>(inWorker); }

// ---- Border-safe and segment costs ----

template <bool kRms, int kWeighting, bool kSegment>
void BasicStereoMatchFuncUtilsMC::SteppedJob(int inWorker) {
  const size_t slot = size_t(inWorker);
  mDifferenceSums[slot] = 0.0;
  mWeightSums[slot] = 0.0;
  const int64_t rows = mY1 - mY0;
  const int32_t first = mY0 + int32_t(inWorker * rows / mWorkerCount);
  const int32_t end = inWorker == mWorkerCount - 1 ? mY1 : mY0 + int32_t((inWorker + 1) * rows / mWorkerCount);
  const PassView pass = MakePassView(mImageA, mImageB, mAuxA, mAuxB, mSegment, mDx, mDy, mAuxOffsetX, mAuxOffsetY,
                                     mX0, mY0, mX1, mY1, mSegmentLabel);
  const bool rgb = mImageA->GetFormat() == PixelFormat_RGB;
  const int64_t widthB = mImageB->GetWidth(), heightB = mImageB->GetHeight();

  // Columns: the grid from x0, less those left of the left margin; the row ends at the right one.
  int64_t xStart = mX0;
  if (xStart + mDx < mMarginLeft) {
    const int64_t missing = int64_t(mMarginLeft) - mDx - xStart;
    xStart += (missing + mStepX - 1) / mStepX * mStepX;
  }
  const int64_t xEnd = std::min<int64_t>(mX1, widthB - mMarginRight - mDx);

  double difference = 0.0, weight = 0.0;
  if (xStart < xEnd) {
    for (int32_t y = first; y < end; y += mStepY) {
      const int64_t v = int64_t(y) + mDy;
      if (v < mMarginTop) continue;
      if (v >= heightB - mMarginBottom) break;
      AccumulateRowAny<kRms, kWeighting, true, kSegment>(rgb, pass, y, int32_t(xStart), int32_t(xEnd), mStepX,
                                                         difference, weight);
    }
  }
  mDifferenceSums[slot] = difference;
  mWeightSums[slot] = weight;
}

void BasicStereoMatchFuncUtilsMC::MarginDifferenceJob(int inWorker) { SteppedJob<false, kByCount, false>(inWorker); }
void BasicStereoMatchFuncUtilsMC::MarginRmsDifferenceJob(int inWorker) { SteppedJob<true, kByCount, false>(inWorker); }
void BasicStereoMatchFuncUtilsMC::CentreMarginDifferenceJob(int inWorker) {
  SteppedJob<true, kByCentre, false>(inWorker);
}
void BasicStereoMatchFuncUtilsMC::SegmentDifferenceJob(int inWorker) { SteppedJob<true, kByCount, true>(inWorker); }
void BasicStereoMatchFuncUtilsMC::WeightedSegmentDifferenceJob(int inWorker) {
  SteppedJob<true, kByAux, true>(inWorker);
}
void BasicStereoMatchFuncUtilsMC::CentreSegmentDifferenceJob(int inWorker) {
  SteppedJob<true, kByCentre, true>(inWorker);
}
void BasicStereoMatchFuncUtilsMC::CentreWeightedSegmentDifferenceJob(int inWorker) {
  SteppedJob<true, kByCentreAndAux, true>(inWorker);
}

double BasicStereoMatchFuncUtilsMC::BlockDifferenceInMargins(IntPair inLowMargins, IntPair inHighMargins,
                                                             const Image& inA, const Image& inB, const Image& inAuxA,
                                                             const Image& inAuxB, IntPair inSize, IntPair inBlock,
                                                             IntPair inCandidate, bool inCentreWeighting) {
  return MarginDifference(inLowMargins, inHighMargins, inA, inB, inAuxA, inAuxB, inSize, inBlock, inCandidate,
                          inCentreWeighting);
}

double BasicStereoMatchFuncUtilsMC::CutBlockDifferenceInMargins(IntPair inLowMargins, IntPair inHighMargins,
                                                                const Image& inBlockImage, const Image& inB,
                                                                const Image& inAuxA, const Image& inAuxB,
                                                                IntPair inSize, IntPair inCandidate,
                                                                bool inCentreWeighting) {
  return MarginDifference(inLowMargins, inHighMargins, inBlockImage, inB, inAuxA, inAuxB, inSize, IntPair{0, 0},
                          inCandidate, inCentreWeighting);
}

double BasicStereoMatchFuncUtilsMC::MarginDifference(IntPair inLowMargins, IntPair inHighMargins,
                                                     const Image& inBlockImage, const Image& inB, const Image& inAuxA,
                                                     const Image& inAuxB, IntPair inSize, IntPair inOrigin,
                                                     IntPair inCandidate, bool inCentreWeighting) {
  if (!Comparable(inBlockImage, inB)) return kNoMotion;
  VEK_MOTION_BOUNDS_ASSERT(inLowMargins.mX >= 0 && inLowMargins.mY >= 0 && inHighMargins.mX >= 0 &&
                           inHighMargins.mY >= 0);
  VEK_MOTION_BOUNDS_ASSERT(inSize.mX <= 0 || inSize.mY <= 0 ||
                           (inOrigin.mX >= 0 && inOrigin.mY >= 0 &&
                            int64_t(inOrigin.mX) + inSize.mX <= int64_t(inBlockImage.GetWidth()) &&
                            int64_t(inOrigin.mY) + inSize.mY <= int64_t(inBlockImage.GetHeight())));
  const bool aux = AuxPresent(inAuxA, inAuxB);
  SetPass(inBlockImage, inB, inOrigin.mX, inOrigin.mY, inSize.mX, inSize.mY,
          IntPair{inCandidate.mX - inOrigin.mX, inCandidate.mY - inOrigin.mY});
  // Only the form of an RGB difference depends on the aux images; they weigh nothing here.
  mAuxA = mAuxB = nullptr;
  mSegment = nullptr;
  mMarginLeft = inLowMargins.mX;
  mMarginTop = inLowMargins.mY;
  mMarginRight = inHighMargins.mX;
  mMarginBottom = inHighMargins.mY;
  // The grid thins with the size of B, not of the block.
  mStepX = GridStep(inB.GetWidth(), mMarginLeft);
  mStepY = GridStep(inB.GetHeight(), mMarginTop);

  Job job = &BasicStereoMatchFuncUtilsMC::MarginDifferenceJob;
  if (inCentreWeighting) job = &BasicStereoMatchFuncUtilsMC::CentreMarginDifferenceJob;
  else if (aux) job = &BasicStereoMatchFuncUtilsMC::MarginRmsDifferenceJob;
  RunJob(job, WorkersFor(inSize));
  return SumDifferences();
}

double BasicStereoMatchFuncUtilsMC::SegmentDifference(IntPair inLowMargins, IntPair inHighMargins, const Image& inA,
                                                      const Image& inB, const Image& inAuxA, const Image& inAuxB,
                                                      IntPair inSize, IntPair inBlock, IntPair inCandidate,
                                                      const Image& inSegment, bool inCentreWeighting) {
  if (!Comparable(inA, inB)) return kNoMotion;
  if (inSize.mX <= 0 || inSize.mY <= 0) return kNoMotion;
  VEK_MOTION_BOUNDS_ASSERT(inBlock.mX >= 0 && inBlock.mY >= 0 &&
                           int64_t(inBlock.mX) + inSize.mX <= int64_t(inA.GetWidth()) &&
                           int64_t(inBlock.mY) + inSize.mY <= int64_t(inA.GetHeight()));
  // The block is compared as a copy of its own; aux A is still read where the block lies in A.
  Image block;
  block.Allocate(uint32_t(inSize.mX), uint32_t(inSize.mY), inA.GetFormat());
  if (!block.IsValid() || !inA.CopyRegion(block, inBlock.mX, inBlock.mY, inA.GetFormat(), 1)) return kNoMotion;
  return SegmentDifferenceOf(inLowMargins, inHighMargins, block, inB, inAuxA, inAuxB, inBlock, inSize, inCandidate,
                             inSegment, inCentreWeighting);
}

double BasicStereoMatchFuncUtilsMC::CutSegmentDifference(IntPair inLowMargins, IntPair inHighMargins,
                                                         const Image& inBlockImage, const Image& inB,
                                                         const Image& inAuxA, const Image& inAuxB, IntPair inSize,
                                                         IntPair inCandidate, const Image& inSegment,
                                                         bool inCentreWeighting) {
  return SegmentDifferenceOf(inLowMargins, inHighMargins, inBlockImage, inB, inAuxA, inAuxB, IntPair{0, 0}, inSize,
                             inCandidate, inSegment, inCentreWeighting);
}

double BasicStereoMatchFuncUtilsMC::SegmentDifferenceOf(IntPair inLowMargins, IntPair inHighMargins,
                                                        const Image& inBlockImage, const Image& inB,
                                                        const Image& inAuxA, const Image& inAuxB, IntPair inAuxOffset,
                                                        IntPair inSize, IntPair inCandidate, const Image& inSegment,
                                                        bool inCentreWeighting) {
  if (!Comparable(inBlockImage, inB)) return kNoMotion;
  if (inSize.mX <= 0 || inSize.mY <= 0) return kNoMotion;
  // The labels must cover the block: cheap enough to check once per call.
  if (!HasPixels(inSegment) || int64_t(inSegment.GetWidth()) < inSize.mX ||
      int64_t(inSegment.GetHeight()) < inSize.mY)
    return kNoMotion;
  VEK_MOTION_BOUNDS_ASSERT(inLowMargins.mX >= 0 && inLowMargins.mY >= 0 && inHighMargins.mX >= 0 &&
                           inHighMargins.mY >= 0);
  VEK_MOTION_BOUNDS_ASSERT(int64_t(inSize.mX) <= int64_t(inBlockImage.GetWidth()) &&
                           int64_t(inSize.mY) <= int64_t(inBlockImage.GetHeight()));
  const bool aux = AuxPresent(inAuxA, inAuxB);
  SetPass(inBlockImage, inB, 0, 0, inSize.mX, inSize.mY, inCandidate);
  mAuxA = aux ? &inAuxA : nullptr;
  mAuxB = aux ? &inAuxB : nullptr;
  mAuxOffsetX = inAuxOffset.mX;
  mAuxOffsetY = inAuxOffset.mY;
  mSegment = &inSegment;
  mSegmentLabel = inSegment.GetRow(inSize.mY / 2)[size_t(inSize.mX / 2) * size_t(inSegment.GetBytesPerPixel())];
  mMarginLeft = inLowMargins.mX;
  mMarginTop = inLowMargins.mY;
  mMarginRight = inHighMargins.mX;
  mMarginBottom = inHighMargins.mY;
  mStepX = mStepY = 1;

  Job job = &BasicStereoMatchFuncUtilsMC::SegmentDifferenceJob;
  if (aux) job = inCentreWeighting ? &BasicStereoMatchFuncUtilsMC::CentreWeightedSegmentDifferenceJob
                                   : &BasicStereoMatchFuncUtilsMC::WeightedSegmentDifferenceJob;
  else if (inCentreWeighting) job = &BasicStereoMatchFuncUtilsMC::CentreSegmentDifferenceJob;
  RunJob(job, WorkersFor(inSize));
  return SumDifferences();
}

}  // namespace vek::gfx
