// The whole-frame services of the matcher's context: the motion-compensated warp of the previous
// frame and the correlation check of every block's best vector, with their pool jobs.
#include "unit_webcam_service/playtime/motion/blocks/BasicStereoMatchFuncUtilsMC.h"

#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/playtime/motion/blocks/RoundedSamplers.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <cmath>
#include <memory>
#include <vector>

namespace vek::gfx {

namespace {

// Drawing flags of the destination's conversion to the source's pixel type.
constexpr int kRedrawFlags = 9;

// One axis of a constant shift: the first neighbour and its weight for each destination index.
struct AxisTap {
  int64_t mFirst = 0;
  float mWeight0 = 0.0f;
  float mWeight1 = 0.0f;
};

AxisTap MakeTap(double inPosition) {
  AxisTap tap;
  tap.mFirst = BilinearFirstNeighbour(inPosition);
  tap.mWeight0 = 1.0f - std::fabs(float(inPosition) - float(tap.mFirst));
  tap.mWeight1 = 1.0f - tap.mWeight0;
  return tap;
}

// The sampler's rounding of a blend, for the non-negative blends of byte values.
inline uint8_t RoundNonNegative(float inValue) {
  const int32_t rounded = int32_t(inValue + 0.5f);
  return uint8_t(rounded < 255 ? rounded : 255);
}

// One row of horizontal blends over the byte range [first, end) of the destination row: source
// byte i + inShift and the one N bytes after, with the per-byte weights.
void BlendRow(const uint8_t* inSource, int64_t inShift, const float* inWeight0, const float* inWeight1, int64_t inFirst,
              int64_t inEnd, int inStride, uint8_t* outRow) {
  const uint8_t* a = inSource + inShift;
  const uint8_t* b = a + inStride;
  for (int64_t i = inFirst; i < inEnd; ++i) outRow[i] = RoundNonNegative(float(a[i]) * inWeight0[i] + float(b[i]) * inWeight1[i]);
}

// Rows [first, end) of a constant shift. Over the columns whose two neighbours lie inside, and
// in rows whose two neighbours do, the blends are made a row at a time with the weights of each
// column (the sampler's arithmetic exactly, in a form the vectoriser takes); every other pixel
// goes through the sampler.
template <int N>
void ShiftRows(const Image& inSource, uint8_t* ioDestination, int64_t inStride, double inOffsetX, double inOffsetY,
               int32_t inFirst, int32_t inEnd) {
  const int64_t width = inSource.GetWidth(), height = inSource.GetHeight();
  std::vector<AxisTap> columns(static_cast<size_t>(width));
  for (int64_t x = 0; x < width; ++x) columns[size_t(x)] = MakeTap(double(x) + inOffsetX);
  // The inside columns are one run (the first neighbour never decreases); the fast rows need
  // them at one distance from their destination column.
  int64_t runFirst = 0, runEnd = 0;
  while (runFirst < width && columns[size_t(runFirst)].mFirst < 0) ++runFirst;
  runEnd = runFirst;
  while (runEnd < width && columns[size_t(runEnd)].mFirst >= 0 && columns[size_t(runEnd)].mFirst + 1 < width) ++runEnd;
  const int64_t shift = runEnd > runFirst ? columns[size_t(runFirst)].mFirst - runFirst : 0;
  for (int64_t x = runFirst; x < runEnd; ++x)
    if (columns[size_t(x)].mFirst - x != shift) runEnd = runFirst;
  std::vector<float> weight0(static_cast<size_t>(width * N)), weight1(static_cast<size_t>(width * N));
  for (int64_t x = runFirst; x < runEnd; ++x)
    for (int c = 0; c < N; ++c) {
      weight0[size_t(x * N + c)] = columns[size_t(x)].mWeight0;
      weight1[size_t(x * N + c)] = columns[size_t(x)].mWeight1;
    }
  std::vector<uint8_t> upper(static_cast<size_t>(width * N)), lower(static_cast<size_t>(width * N));

  for (int32_t y = inFirst; y < inEnd; ++y) {
    const AxisTap row = MakeTap(double(y) + inOffsetY);
    uint8_t* out = ioDestination + y * inStride;
    const bool rowsInside = row.mFirst >= 0 && row.mFirst + 1 < height;
    int64_t fastFirst = 0, fastEnd = 0;
    if (rowsInside && runEnd > runFirst) {
      fastFirst = runFirst;
      fastEnd = runEnd;
      const int64_t byteFirst = fastFirst * N, byteEnd = fastEnd * N;
      BlendRow(inSource.GetRow(int(row.mFirst)), shift * N, weight0.data(), weight1.data(), byteFirst, byteEnd, N,
               upper.data());
      BlendRow(inSource.GetRow(int(row.mFirst + 1)), shift * N, weight0.data(), weight1.data(), byteFirst, byteEnd, N,
               lower.data());
      const float w0 = row.mWeight0, w1 = row.mWeight1;
      for (int64_t i = byteFirst; i < byteEnd; ++i)
        out[i] = RoundNonNegative(float(upper[size_t(i)]) * w0 + float(lower[size_t(i)]) * w1);
    }
    for (int64_t x = 0; x < width; ++x) {
      if (x == fastFirst && fastEnd > fastFirst) {
        x = fastEnd - 1;
        continue;
      }
      const double sx = double(x) + inOffsetX, sy = double(y) + inOffsetY;
      if constexpr (N == 3) SampleBilinearRoundedRGB(out + x * N, inSource, sx, sy);
      else SampleBilinearRoundedGrey(out[x], inSource, sx, sy);
    }
  }
}

// Rows [first, end) moved by the flow (plus the offset when asked).
template <int N>
void FlowRows(const Image& inSource, const Image& inFlow, uint8_t* ioDestination, int64_t inStride, bool inAddOffset,
              double inOffsetX, double inOffsetY, int32_t inFirst, int32_t inEnd) {
  const int64_t width = inSource.GetWidth();
  const double addX = inAddOffset ? inOffsetX : 0.0, addY = inAddOffset ? inOffsetY : 0.0;
  for (int32_t y = inFirst; y < inEnd; ++y) {
    const float* flow = reinterpret_cast<const float*>(inFlow.GetRow(y));
    uint8_t* out = ioDestination + y * inStride;
    for (int64_t x = 0; x < width; ++x) {
      const double sx = double(x) + double(flow[x * 3]) + addX, sy = double(y) + double(flow[x * 3 + 1]) + addY;
      if constexpr (N == 3) SampleBilinearRoundedRGB(out + x * N, inSource, sx, sy);
      else SampleBilinearRoundedGrey(out[x], inSource, sx, sy);
    }
  }
}

bool SameSize(const Image& inA, const Image& inB) {
  return inA.GetWidth() == inB.GetWidth() && inA.GetHeight() == inB.GetHeight();
}

}  // namespace

bool BasicStereoMatchFuncUtilsMC::WarpImage(const Image& inSource, const Image& inFlow, Image& ioDestination,
                                            bool inAddOffset, double inOffsetX, double inOffsetY, int32_t inMode) {
  if (!inSource.IsValid() || !ioDestination.IsValid() || inSource.GetPixels() == nullptr) return false;
  const int32_t format = inSource.GetFormat();
  if (format != PixelFormat_RGB && format != PixelFormat_UInt8) return false;
  // The shift writes every row and column of the source: a destination of another size would be
  // written past its end (or left partly stale).
  if (inMode != 0 && !SameSize(inSource, ioDestination)) return false;
  if (ioDestination.GetFormat() != format) {
    Image redrawn = RedrawImage(ioDestination, format, 0, 0, 0, kRedrawFlags);
    if (!redrawn.IsValid() || redrawn.GetFormat() != format) return false;
    ioDestination = std::move(redrawn);
  }
  // The jobs write through this pointer: asking the image for writable rows from several threads
  // would race on its storage handle.
  mWarpPixels = ioDestination.GetWritablePixels();
  if (mWarpPixels == nullptr) return false;

  const int acquired = WorkerPool::Acquire();
  mWorkerCount = acquired >= 2 ? acquired : 1;
  mWarpSource = &inSource;
  mWarpFlow = &inFlow;
  mWarpDestination = &ioDestination;
  mWarpAddOffset = inAddOffset;
  mWarpOffsetX = inOffsetX;
  mWarpOffsetY = inOffsetY;
  mWarpMode = inMode;
  if (acquired >= 2) {
    WorkerPool::Run(std::make_unique<MemberCallback1Arg<BasicStereoMatchFuncUtilsMC, int, void>>(
                        this, &BasicStereoMatchFuncUtilsMC::WarpImageJob),
                    true);
  } else {
    if (acquired > 0) WorkerPool::Release();
    WarpImageJob(0);
  }
  return true;
}

void BasicStereoMatchFuncUtilsMC::WarpImageJob(int inWorker) {
  const Image& source = *mWarpSource;
  Image& destination = *mWarpDestination;
  const int64_t height = source.GetHeight();
  const int32_t first = int32_t(inWorker * height / mWorkerCount);
  const int32_t end = int32_t((inWorker + 1) * height / mWorkerCount);
  const int32_t format = destination.GetFormat();
  if (format != PixelFormat_RGB && format != PixelFormat_UInt8) return;
  const bool rgb = format == PixelFormat_RGB;
  const int64_t stride = destination.GetStride();

  if (mWarpMode != 0) {
    if (mWarpOffsetX == 0.0 && mWarpOffsetY == 0.0) {
      if (inWorker == 0) source.CopyRegion(destination, 0, 0, 0, 1);
      return;
    }
    if (rgb) ShiftRows<3>(source, mWarpPixels, stride, mWarpOffsetX, mWarpOffsetY, first, end);
    else ShiftRows<1>(source, mWarpPixels, stride, mWarpOffsetX, mWarpOffsetY, first, end);
    return;
  }
  const Image& flow = *mWarpFlow;
  if (!flow.IsValid() || flow.GetFormat() != PixelFormat_RGB32f || flow.GetPixels() == nullptr) return;
  if (!SameSize(flow, source) || !SameSize(destination, source)) return;
  if (rgb) FlowRows<3>(source, flow, mWarpPixels, stride, mWarpAddOffset, mWarpOffsetX, mWarpOffsetY, first, end);
  else FlowRows<1>(source, flow, mWarpPixels, stride, mWarpAddOffset, mWarpOffsetX, mWarpOffsetY, first, end);
}

void BasicStereoMatchFuncUtilsMC::confirmByCorrelation(const Image& inCurrent, const Image& inPrevious,
                                                       MacroBlock* ioBlocks, int32_t inCount, double inThreshold) {
  if (ioBlocks == nullptr || inCount <= 0) return;
  ProfileScope scope("confirmByCorrelation");
  mCurrent = &inCurrent;
  mPrevious = &inPrevious;
  mConfirmBlocks = ioBlocks;
  mConfirmFirst = 0;
  mConfirmEnd = inCount;
  mConfirmThreshold = inThreshold;
  const int acquired = WorkerPool::Acquire();
  if (acquired >= 2) {
    mWorkerCount = acquired;
    WorkerPool::Run(std::make_unique<MemberCallback1Arg<BasicStereoMatchFuncUtilsMC, int, void>>(
                        this, &BasicStereoMatchFuncUtilsMC::ConfirmBlocksJob),
                    true);
    return;
  }
  if (acquired > 0) WorkerPool::Release();
  mWorkerCount = 1;
  ConfirmBlocksJob(0);
}

void BasicStereoMatchFuncUtilsMC::ConfirmBlocksJob(int inWorker) {
  const double share = double(mConfirmEnd - mConfirmFirst) / mWorkerCount;
  const int32_t first = mConfirmFirst + int32_t(inWorker * share + 0.5);
  const int32_t end = std::min(mConfirmFirst + int32_t((inWorker + 1) * share + 0.5), mConfirmEnd);
  const Image& current = *mCurrent;
  for (int32_t i = first; i < end; ++i) {
    MacroBlock& block = mConfirmBlocks[i];
    if (!MacroBlockHasValidBest(block) || block.candidateCount <= 0) continue;
    const IntPair vector = RoundCandidate(block.candidates.front());
    const IntPair size{block.width, block.height};
    const IntPair at{block.left, block.top};
    const IntPair target{int32_t(int64_t(at.mX) + vector.mX), int32_t(int64_t(at.mY) + vector.mY)};
    // A block that does not lie inside the current image cannot be correlated either.
    const bool inside = current.IsValid() && at.mX >= 0 && at.mY >= 0 && size.mX > 0 && size.mY > 0 &&
                        int64_t(at.mX) + size.mX <= int64_t(current.GetWidth()) &&
                        int64_t(at.mY) + size.mY <= int64_t(current.GetHeight());
    double correlation = kNoMotion;
    if (inside) {
      BasicStereoMatchFuncUtilsMC context;
      correlation = context.BlockCorrelation(current, *mPrevious, size, at, target);
    }
    if (mConfirmThreshold > correlation) {
      block.candidates.front() = MotionCandidate{kRejectedMotion, kRejectedMotion, 0.0};
      block.state = MacroBlockState_NoMotion;
    }
  }
}

}  // namespace vek::gfx
