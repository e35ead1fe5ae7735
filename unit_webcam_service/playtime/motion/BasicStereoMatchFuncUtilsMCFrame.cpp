// The whole-frame services of the matcher's context: the motion-compensated warp of the previous
// frame and the correlation check of every block's best vector, with their pool jobs.
#include "unit_webcam_service/playtime/motion/BasicStereoMatchFuncUtilsMC.h"

#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/playtime/motion/RoundedSamplers.h"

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

// Rows [first, end) of a constant shift. Where both rows and both columns of a pixel lie inside,
// the blend is done here with the weights of its column and row (the sampler's arithmetic exactly);
// every other pixel goes through the sampler.
template <int N>
void ShiftRows(const Image& inSource, Image& ioDestination, double inOffsetX, double inOffsetY, int32_t inFirst,
               int32_t inEnd) {
  const int64_t width = inSource.GetWidth(), height = inSource.GetHeight();
  std::vector<AxisTap> columns(static_cast<size_t>(width));
  for (int64_t x = 0; x < width; ++x) columns[size_t(x)] = MakeTap(double(x) + inOffsetX);
  for (int32_t y = inFirst; y < inEnd; ++y) {
    const AxisTap row = MakeTap(double(y) + inOffsetY);
    uint8_t* out = ioDestination.GetWritableRow(y);
    const bool rowsInside = row.mFirst >= 0 && row.mFirst + 1 < height;
    const uint8_t* top = rowsInside ? inSource.GetRow(int(row.mFirst)) : nullptr;
    const uint8_t* bottom = rowsInside ? inSource.GetRow(int(row.mFirst + 1)) : nullptr;
    for (int64_t x = 0; x < width; ++x) {
      const AxisTap& column = columns[size_t(x)];
      uint8_t* pixel = out + x * N;
      if (rowsInside && column.mFirst >= 0 && column.mFirst + 1 < width) {
        const uint8_t* t = top + column.mFirst * N;
        const uint8_t* b = bottom + column.mFirst * N;
        for (int c = 0; c < N; ++c) {
          const uint8_t upper = RoundBlendToByte(float(t[c]) * column.mWeight0 + float(t[N + c]) * column.mWeight1);
          const uint8_t lower = RoundBlendToByte(float(b[c]) * column.mWeight0 + float(b[N + c]) * column.mWeight1);
          pixel[c] = RoundBlendToByte(float(upper) * row.mWeight0 + float(lower) * row.mWeight1);
        }
        continue;
      }
      const double sx = double(x) + inOffsetX, sy = double(y) + inOffsetY;
      if constexpr (N == 3) SampleBilinearRoundedRGB(pixel, inSource, sx, sy);
      else SampleBilinearRoundedGrey(*pixel, inSource, sx, sy);
    }
  }
}

// Rows [first, end) moved by the flow (plus the offset when asked).
template <int N>
void FlowRows(const Image& inSource, const Image& inFlow, Image& ioDestination, bool inAddOffset, double inOffsetX,
              double inOffsetY, int32_t inFirst, int32_t inEnd) {
  const int64_t width = inSource.GetWidth();
  const double addX = inAddOffset ? inOffsetX : 0.0, addY = inAddOffset ? inOffsetY : 0.0;
  for (int32_t y = inFirst; y < inEnd; ++y) {
    const float* flow = reinterpret_cast<const float*>(inFlow.GetRow(y));
    uint8_t* out = ioDestination.GetWritableRow(y);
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
  ioDestination.MakeWritable();
  if (ioDestination.GetWritablePixels() == nullptr) return false;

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

  if (mWarpMode != 0) {
    if (mWarpOffsetX == 0.0 && mWarpOffsetY == 0.0) {
      if (inWorker == 0) source.CopyRegion(destination, 0, 0, 0, 1);
      return;
    }
    if (rgb) ShiftRows<3>(source, destination, mWarpOffsetX, mWarpOffsetY, first, end);
    else ShiftRows<1>(source, destination, mWarpOffsetX, mWarpOffsetY, first, end);
    return;
  }
  const Image& flow = *mWarpFlow;
  if (!flow.IsValid() || flow.GetFormat() != PixelFormat_RGB32f || flow.GetPixels() == nullptr) return;
  if (!SameSize(flow, source) || !SameSize(destination, source)) return;
  if (rgb) FlowRows<3>(source, flow, destination, mWarpAddOffset, mWarpOffsetX, mWarpOffsetY, first, end);
  else FlowRows<1>(source, flow, destination, mWarpAddOffset, mWarpOffsetX, mWarpOffsetY, first, end);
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
