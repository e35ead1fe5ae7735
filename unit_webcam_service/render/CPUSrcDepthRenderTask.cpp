// Fixed-point set-up of a source-and-depth render: every product and sum wraps in 32 bits, as the
// kernels expect, and every divisor is checked first.
#include "unit_webcam_service/render/CPUSrcDepthRenderTask.h"

#include "unit_webcam_service/io/SpreadDecayingMax.h"
#include "unit_webcam_service/render/GfxSurface.h"
#include "unit_webcam_service/render/LerpRows.h"
#include "unit_webcam_service/render/SrcDepthKernels.h"
#include "unit_webcam_service/render/StereoMask.h"

#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "DepthRenderFlags.h"

namespace lumora {

namespace {

using namespace depth_render;
inline int Clamp(int32_t inIndex, int inCount) { return inIndex < 0 ? 0 : (inIndex >= inCount ? inCount - 1 : inIndex); }

}  // namespace

template <class Pixel>
const typename CPUSrcDepthRenderTask<Pixel>::Kernel CPUSrcDepthRenderTask<Pixel>::kRowModes[24] = {
    &CPUSrcDepthRenderTask::RenderBilinearSubpixelInterleaved,
    &CPUSrcDepthRenderTask::RenderBilinearVerticalChannelMasked,
    &CPUSrcDepthRenderTask::RenderBilinearVerticalSingleView,
    &CPUSrcDepthRenderTask::RenderBilinearSingleView,
    &CPUSrcDepthRenderTask::RenderBilinearChannelMasked,
    &CPUSrcDepthRenderTask::RenderBilinearColumnInterleaved,
    &CPUSrcDepthRenderTask::RenderHalfPixelColumnInterleaved,
    &CPUSrcDepthRenderTask::RenderHalfPixelVerticalChannelMasked,
    &CPUSrcDepthRenderTask::RenderHalfPixelVerticalSingleView,
    &CPUSrcDepthRenderTask::RenderHalfPixelSingleView,
    &CPUSrcDepthRenderTask::RenderHalfPixelChannelMasked,
    &CPUSrcDepthRenderTask::RenderHalfPixelColumnInterleaved,
    &CPUSrcDepthRenderTask::RenderNearestColumnInterleaved,
    &CPUSrcDepthRenderTask::RenderNearestVerticalChannelMasked,
    &CPUSrcDepthRenderTask::RenderNearestVerticalSingleView,
    &CPUSrcDepthRenderTask::RenderNearestSingleView,
    &CPUSrcDepthRenderTask::RenderNearestChannelMasked,
    &CPUSrcDepthRenderTask::RenderNearestColumnInterleaved,
    &CPUSrcDepthRenderTask::RenderSteppedColumnInterleaved,
    &CPUSrcDepthRenderTask::RenderSteppedVerticalChannelMasked,
    &CPUSrcDepthRenderTask::RenderSteppedVerticalSingleView,
    &CPUSrcDepthRenderTask::RenderSteppedSingleView,
    &CPUSrcDepthRenderTask::RenderSteppedChannelMasked,
    &CPUSrcDepthRenderTask::RenderSteppedColumnInterleaved,
};

template <class Pixel>
CPUSrcDepthRenderTask<Pixel>::CPUSrcDepthRenderTask(MyCPU3D<Pixel>* inDevice,
                                                    const vek::gfx::ImageDescriptor& inDescriptor)
    : mDevice(inDevice), mMadeFor(inDescriptor), mSourceDescriptor(inDescriptor) {
  mSourceBounds = vek::gfx::IntRect{0, 0, int32_t(inDescriptor.mWidth), int32_t(inDescriptor.mHeight)};
  mPixelAspect = inDescriptor.mPixelAspect;
  mUsesDepthStrength = true;
  mUsesConvergence = true;
  mUsesViewSeparation = false;
  const size_t width = inDescriptor.mWidth;
  const size_t bytes = size_t(std::max(std::abs(vek::gfx::GetBytesPerPixel(inDescriptor.mFormat)), Pixel::kBytes));
  mBlendRow.resize(bytes * width);
  if (inDescriptor.mFormat != Pixel::kFormat) mConvertRow.resize(width * Pixel::kBytes);
  // Always there, also for RGB565 without a desaturation table: a table set after construction
  // must find a row to map into.
  mSourceRow.resize(width * Pixel::kBytes);
}

template <class Pixel>
bool CPUSrcDepthRenderTask<Pixel>::SetSource(GfxSurface* inSource) {
  if (!inSource) return false;
  vek::gfx::Image image = inSource->GetImage(0, 0);
  inSource->EndImageAccess();
  if (!image.IsValid() || !image.GetPixels() || image.GetWidth() != mMadeFor.mWidth ||
      image.GetHeight() != mMadeFor.mHeight || image.GetFormat() != mMadeFor.mFormat)
    return false;
  mSourceImage = std::move(image);
  mSourcePixels = mSourceImage.GetPixels();
  mSourceDescriptor = mSourceImage.GetDescriptor();
  return true;
}

template <class Pixel>
bool CPUSrcDepthRenderTask<Pixel>::SetDepth(GfxSurface* inDepth) {
  if (!inDepth) return false;
  vek::gfx::Image image = inDepth->GetImage(0, 0);
  inDepth->EndImageAccess();
  // The kernels read one byte per sample through the row pitch.
  if (!image.IsValid() || !image.GetPixels()) return false;
  mDepthImage = std::move(image);
  mDepthPixels = mDepthImage.GetPixels();
  mDepthDescriptor = mDepthImage.GetDescriptor();
  mSmoothedTargetWidth = -1;
  const size_t width = mDepthDescriptor.mWidth;
  if (mDepthBlendBuffer.size() < 3 * width) {
    mDepthBlendBuffer.assign(3 * width, 0);
    mDepthBlendRow = mDepthBlendBuffer.data() + width;
  }
  return true;
}

template <class Pixel>
bool CPUSrcDepthRenderTask<Pixel>::RenderView(int inView, int inViewCount, double) {
  vek::ProfileScope scope("CPU RenderView");
  return RenderSourceDepth(true, inView, inViewCount);
}

template <class Pixel>
bool CPUSrcDepthRenderTask<Pixel>::RenderDirect(double) {
  vek::ProfileScope scope("CPU RenderDirect");
  return RenderSourceDepth(false, 0, 0);
}

template <class Pixel>
const char* CPUSrcDepthRenderTask<Pixel>::GetModeName() const {
  const DisplayConfig* config = mDevice->GetDisplayConfig();
  const uint32_t layout = config ? config->mLayoutFlags : 0;
  if (mFlags & kRenderZ) mModeName = "RenderZ";
  else if (!(layout & kMultiView)) mModeName = "Stereo SrcDepth";
  else if (int64_t(mTargetWidth) < 3 * int64_t(mDepthColumns)) mModeName = "MultiView SrcDepth(hires depth)";
  else mModeName = "MultiView SrcDepth";
  mModeName += (mDevice->GetRenderFlags() & kSmoothDepth) ? "[smooth z]" : "[raw z]";
  return mModeName.c_str();
}

template <class Pixel>
void CPUSrcDepthRenderTask<Pixel>::Refuse(const char* inReason) {
  if (mLastRefusal == inReason) return;
  mLastRefusal = inReason;
  vek::DebugPrint("CPUSrcDepthRenderTask: nothing drawn, %s\n", inReason);
}

template <class Pixel>
void CPUSrcDepthRenderTask<Pixel>::PrepareDepth(int inShiftRange) {
  if (!(mFlags & kSmoothDepth)) {
    mWorkDepthDescriptor = mDepthDescriptor;
    mWorkDepthPixels = mDepthPixels;
    return;
  }
  vek::ProfileScope scope("Depth smoothing");
  const int32_t targetWidth = Sub(mTargetRect.right, mTargetRect.left);
  if (inShiftRange != mSmoothedShiftRange || targetWidth != mSmoothedTargetWidth) {
    if (mSmoothedDepth.GetWidth() != mDepthDescriptor.mWidth || mSmoothedDepth.GetHeight() != mDepthDescriptor.mHeight) {
      vek::gfx::ImageDescriptor descriptor;
      descriptor.mWidth = mDepthDescriptor.mWidth;
      descriptor.mHeight = mDepthDescriptor.mHeight;
      descriptor.mFormat = vek::gfx::PixelFormat_UInt8;
      descriptor.mStride = vek::gfx::GetBytesPerPixel(vek::gfx::PixelFormat_UInt8) * int32_t(descriptor.mWidth);
      descriptor.mPixelAspect = 1.0;
      mSmoothedDepth = vek::gfx::Image(descriptor, nullptr, vek::gfx::ImageDataKind_InternalBuffer);
    }
    uint8_t* smoothed = mSmoothedDepth.GetWritablePixels();
    vek::gfx::SpreadDecayingMax(mDepthPixels, mDepthDescriptor, smoothed, mSmoothedDepth.GetDescriptor(), targetWidth,
                                inShiftRange, true);
    mSmoothedShiftRange = inShiftRange;
    mSmoothedTargetWidth = targetWidth;
  }
  mWorkDepthDescriptor = mSmoothedDepth.GetDescriptor();
  mWorkDepthPixels = mSmoothedDepth.GetPixels();
}

template <class Pixel>
bool CPUSrcDepthRenderTask<Pixel>::ConvertSource() {
  vek::ProfileScope scope("CPU convert src");
  if (!mSourcePixels) return false;
  bool converted;
  if (mSourceImage.GetFormat() == Pixel::kFormat) {
    // Already the device's pixels: the kernels read the source itself.
    mConvertedSource = mSourceImage;
    converted = true;
  } else if (mConvertedSource.GetFormat() == Pixel::kFormat && mConvertedSource.GetWidth() == mSourceImage.GetWidth() &&
             mConvertedSource.GetHeight() == mSourceImage.GetHeight() &&
             mConvertedSource.GetData() != mSourceImage.GetData()) {
    // The same size as last time: convert into the image we have.
    converted = mSourceImage.CopyRegion(mConvertedSource, 0, 0, Pixel::kFormat, 1);
  } else {
    converted = mSourceImage.ConvertInto(mConvertedSource, Pixel::kFormat, 1);
  }
  // A failed conversion draws nothing rather than last frame's picture with this frame's geometry.
  if (!converted || !mConvertedSource.GetPixels()) {
    mConvertedSource.Reset();
    return false;
  }
  mSourceStride = mConvertedSource.GetStride();
  mSourceImageWidth = int32_t(mConvertedSource.GetWidth());
  mSourceImageHeight = int32_t(mConvertedSource.GetHeight());
  mConverted = true;
  return true;
}

template <class Pixel>
bool CPUSrcDepthRenderTask<Pixel>::RenderSourceDepth(bool inSingleView, int inView, int inViewCount) {
  const vek::gfx::IntRect& F = mSourceBounds;
  const vek::gfx::IntRect& S = mSourceRect;
  const vek::gfx::IntRect& T = mTargetRect;
  const DisplayConfig* config = mDevice->GetDisplayConfig();
  const uint32_t layout = config ? config->mLayoutFlags : 0;

  mFlags = mDevice->GetRenderFlags();
  PrepareDepth(Sub(mMaxShift, mMinShift));
  mTargetWidth = Sub(T.right, T.left);
  mTargetHeight = Sub(T.bottom, T.top);
  if (mTargetWidth < 1 || mTargetHeight < 1) return false;

  mSourceWidth = Sub(S.right, S.left);
  mSourceHeight = Sub(S.bottom, S.top);
  mSourceX0 = Mul(S.left, 65536);
  if ((mFlags & (kHalfPixel | kBilinear)) && !(layout & kVertical)) mSourceX0 = Sub(mSourceX0, 32768);
  mSourceStride = mSourceDescriptor.mStride;
  mSourceTop = S.top;
  if (mSourceWidth < 1 || mSourceHeight < 1) return false;

  if (!ConvertSource()) {
    Refuse(mSourcePixels ? "the source could not be converted" : "no source yet");
    return false;
  }

  // An empty full rectangle gives no depth scale: the depth then spans the source rectangle and
  // nothing is shifted.
  const int32_t fullWidth = Sub(F.right, F.left), fullHeight = Sub(F.bottom, F.top);
  const bool fullEmpty = fullWidth < 1 || fullHeight < 1;
  const int32_t depthHeight = int32_t(mDepthDescriptor.mHeight);
  mDepthWidth = int32_t(mDepthDescriptor.mWidth);
  if (fullEmpty) {
    mDepthX0 = 0;
    mDepthY0 = -128;
  } else {
    mDepthX0 = int32_t(uint32_t(Mul(Mul(mDepthWidth, S.left), 256)) / uint32_t(fullWidth));
    mDepthY0 = Sub(int32_t(uint32_t(Mul(Mul(depthHeight, S.top), 256)) / uint32_t(fullHeight)), 128);
  }
  if (mFlags & kInterpolateShift) mDepthX0 = Sub(mDepthX0, 128);
  if (mFlags & kBlendDepthRows) mDepthY0 = Sub(mDepthY0, 128);

  if (fullEmpty) {
    mDepthColumns = mDepthWidth;
    mDepthRows = depthHeight;
  } else {
    mDepthColumns = int32_t(uint32_t(Mul(mDepthWidth, mSourceWidth)) / uint32_t(fullWidth));
    mDepthRows = int32_t(uint32_t(Mul(depthHeight, mSourceHeight)) / uint32_t(fullHeight));
  }
  if (mDepthColumns < 1 || mDepthRows < 1) {
    Refuse("no depth under the source rectangle");
    return false;
  }

  if ((mFlags & (kHalfPixel | kBilinear)) && mTargetWidth > 2)
    mSourceStep = Sub(Mul(mSourceWidth, 65536), 65536) / (mTargetWidth - 1);
  else
    mSourceStep = Mul(mSourceWidth, 65536) / mTargetWidth;

  mShiftPerDepth = Mul(Sub(mMaxShift, mMinShift), 256);
  mShiftBase = Mul(mMinShift, 65536);
  mShiftSlope = Mul(mShiftPerDepth, mDepthColumns) / mTargetWidth;

  int32_t a = S.left, b = S.right, l = F.right;
  if (layout & kVertical) {
    a = S.top;
    b = S.bottom;
    l = F.bottom;
  }
  const bool outside = Add(Mul(a, 65536), mShiftBase) < 0 ||
                       Add(Add(Mul(255, mShiftPerDepth), Mul(b, 32768)), mShiftBase) >= Mul(l, 65536);
  // A view index above 0 with fewer than two views would divide by zero below: no shift either.
  if (outside || fullEmpty || (inSingleView && inView > 0 && inViewCount <= 1)) {
    mShiftPerDepth = mShiftBase = mShiftSlope = 0;
  }

  mDepthPerShift = mShiftPerDepth == 0 ? 16777216 : 16777216 / mShiftPerDepth;
  mSpanPerDepth = Mul(mTargetWidth, 65536) / mDepthColumns;
  mColumnPhase = Add(mDevice->GetOutputOriginX(), T.left);
  mRowPhase = Add(mDevice->GetOutputOriginY(), T.top);

  if (inSingleView && inView > 0 && inViewCount > 1) {
    const int32_t f = Sub(Sub(inViewCount, Mul(2, inView)), 1), d = inViewCount - 1;
    mDepthPerShift = Mul(mDepthPerShift, f) / d;
    mShiftSlope = Mul(mShiftSlope, f) / d;
    mShiftPerDepth = Mul(mShiftPerDepth, f) / d;
    mShiftBase = Mul(mShiftBase, f) / d;
  }

  // The kernels write whole rows of the target rectangle: it must lie inside a target of the
  // device's pixel type.
  mOutput = mDevice->GetCurrentTarget();
  if (!mOutput || !mOutput->IsValid() || mOutput->GetFormat() != Pixel::kFormat || T.left < 0 || T.top < 0 ||
      int64_t(T.right) > int64_t(mOutput->GetWidth()) || int64_t(T.bottom) > int64_t(mOutput->GetHeight())) {
    Refuse("the target rectangle does not lie in a target of the device's pixel type");
    return false;
  }
  mLastRefusal = nullptr;

  if (mFlags & kRenderZ) RenderDepthMap();
  else if (inSingleView) RenderRowMode(true);
  else if (layout & kMultiView) RenderInterleavedDirect();
  else RenderRowMode(false);
  return true;
}

template <class Pixel>
void CPUSrcDepthRenderTask<Pixel>::RenderRowMode(bool inSingleView) {
  int group = 4;
  if (mFlags & kBilinear) group = 1;
  else if ((mFlags & kInterpolateShift) && (mFlags & kHalfPixel)) group = 2;
  else if (mFlags & kInterpolateShift) group = 3;

  const DisplayConfig* config = mDevice->GetDisplayConfig();
  const uint32_t m = config ? config->mLayoutFlags : 0;
  const bool x = config && config->mLayoutOption;
  StereoPattern pattern;
  int variant;
  if (inSingleView) {
    variant = 3;
    pattern.mMask = 0xFFFFFFFFu;
    pattern.mAlternateRows = false;
  } else {
    pattern.mMask = StereoMaskForLayout(Pixel::kFormat, m);
    pattern.mAlternateRows = (m & kRows) != 0;
    if (m == 0x501 || m == 0x201) variant = 0;
    else if ((m & kVertical) && x && (m & 0xFF) == 2) variant = 2;
    else if (m & kVertical) variant = 1;
    else if (x && (m & 0xFF) == 2) variant = 3;
    else if (m & kColumns) variant = 5;
    else variant = 4;
  }
  pattern.mRowMask = pattern.mMask;
  (this->*kRowModes[6 * (group - 1) + variant])(pattern);
}

template <class Pixel>
void CPUSrcDepthRenderTask<Pixel>::RenderDepthMap() {
  StereoPattern pattern;
  if (mFlags & kInterpolateShift) RenderDepthInterpolated(pattern);
  else RenderDepthStepped(pattern);
}

template <class Pixel>
void CPUSrcDepthRenderTask<Pixel>::RenderInterleavedDirect() {
  const DisplayConfig* config = mDevice->GetDisplayConfig();
  const SubpixelPhaseSteps steps = config ? MakeSubpixelPhaseSteps(config->mSubpixelOffset, config->mSubpixelPitch,
                                                                   config->mSubpixelSlant)
                                          : MakeSubpixelPhaseSteps(0.0, 1.0, 1.0);
  SrcDepthKernels<Pixel::kBytes>::RenderInterleavedDirect(*this, *this, steps, Pixel::kFormat == 8 || Pixel::kFormat == 9);
}

template <class Pixel>
bool CPUSrcDepthRenderTask<Pixel>::RenderRows(int inRowLimit) {
  vek::gfx::IntRect s = mSourceRect, t = mTargetRect;
  if (inRowLimit != 0) {
    if (t.top >= inRowLimit) return false;
    if (t.bottom > inRowLimit) {
      const int32_t height = Sub(t.bottom, t.top);
      s.bottom = Add(mSourceRect.top, Mul(Sub(mSourceRect.bottom, mSourceRect.top), Sub(inRowLimit, t.top)) / height);
      t.bottom = inRowLimit;
    }
  }
  if (s.Width() < 1 || s.Height() < 1) return false;
  vek::gfx::Image* target = mDevice->GetCurrentTarget();
  if (!target) return false;

  vek::gfx::Image image;
  if (mDevice->GetRenderFlags() & kRenderZ) {
    image = mDepthImage;
  } else if (vek::gfx::IsYUVFormat(mSourceImage.GetFormat())) {
    vek::ProfileScope scope("CPU 2D convert YUV");
    mSourceImage.ConvertInto(image, Pixel::kFormat, 1);
  } else {
    image = mSourceImage;
  }
  if (!image.IsValid()) return false;
  return image.DrawInto(vek::Rect{s.left, s.top, s.right, s.bottom}, *target, vek::Rect{t.left, t.top, t.right, t.bottom},
                        10);
}

template <class Pixel>
const uint8_t* CPUSrcDepthRenderTask<Pixel>::GetSourceRowBytes(int inRow, bool inWhole) {
  vek::ProfileScope scope("GetSourceRow");
  const uint8_t* base = mConvertedSource.GetPixels();
  if (!base || inWhole) return base;
  const int height = mSourceImageHeight, width = mSourceImageWidth;
  const int64_t stride = mSourceStride;
  const uint8_t* row;
  if (mFlags & kBlendSourceRows) {
    int32_t y8 = Sub(Add(Mul(Mul(inRow, 256), mSourceHeight) / mTargetHeight, Mul(mSourceTop, 256)), 128);
    if (y8 < 0) y8 = 0;
    const int32_t index = y8 >> 8, weight = y8 & 0xFF;
    row = base + Clamp(index, height) * stride;
    // The lower row must exist in the rectangle and in the image.
    if (weight != 0 && index + 1 < mSourceHeight && index + 1 < height)
      row = vek::gfx::LerpRows(Pixel::kFormat, row, row + stride, mBlendRow.data(), width, weight);
  } else {
    row = base + Clamp(Add(Mul(inRow, mSourceHeight) / mTargetHeight, mSourceTop), height) * stride;
  }
  if constexpr (Pixel::kIs565) {
    const std::vector<uint16_t>& table = mDevice->GetDesaturationTable();
    if (table.size() < 65536) return row;
    uint8_t* out = mSourceRow.data();
    for (int i = 0; i < width; ++i) Pixel::Store(out + 2 * i, table[Pixel::Load(row + 2 * i)]);
    return out;
  }
  // The byte types read the row where it lies; a copy would hand out the same pixels.
  return row;
}

template <class Pixel>
const Pixel* CPUSrcDepthRenderTask<Pixel>::GetSourceRow(int inRow, bool inWhole) {
  return reinterpret_cast<const Pixel*>(GetSourceRowBytes(inRow, inWhole));
}

template <class Pixel>
const uint8_t* CPUSrcDepthRenderTask<Pixel>::GetDepthRow(int inRow) {
  if (!mWorkDepthPixels) return nullptr;
  const int32_t pos = Add(Mul(Mul(mDepthRows, inRow), 256) / mTargetHeight, mDepthY0);
  if (pos < 0) return mWorkDepthPixels;
  const int height = int(mWorkDepthDescriptor.mHeight);
  const int64_t stride = mWorkDepthDescriptor.mStride;
  const int32_t row = pos >> 8;
  if ((mFlags & kBlendDepthRows) && (pos & 0xFF) && row + 1 < mDepthRows && row + 1 < height)
    return BlendDepthRows(mWorkDepthPixels + row * stride, mWorkDepthPixels + (row + 1) * stride, pos & 0xFF);
  return mWorkDepthPixels + Clamp(row, height) * stride;
}

template <class Pixel>
const uint8_t* CPUSrcDepthRenderTask<Pixel>::BlendDepthRows(const uint8_t* inUpper, const uint8_t* inLower,
                                                             int inWeight) {
  const int count = std::min<int64_t>(mDepthWidth, int64_t(mDepthBlendBuffer.size()) / 3);
  const unsigned w = unsigned(inWeight), rest = 256u - w;
  for (int k = 0; k < count; ++k) mDepthBlendRow[k] = uint8_t((inLower[k] * w + inUpper[k] * rest) >> 8);
  return mDepthBlendRow;
}

template <class Pixel>
uint8_t* CPUSrcDepthRenderTask<Pixel>::GetOutputRow(int inRow) {
  uint8_t* row = mOutput->GetWritableRow(mTargetRect.top + inRow);
  return row ? row + int64_t(mTargetRect.left) * Pixel::kBytes : nullptr;
}

#define VEK_FORWARD_KERNEL(inName)                                                   \
  template <class Pixel>                                                             \
  void CPUSrcDepthRenderTask<Pixel>::inName(StereoPattern& inPattern) {              \
    SrcDepthKernels<Pixel::kBytes>::inName(*this, *this, inPattern);                 \
  }
VEK_FORWARD_KERNEL(RenderBilinearSubpixelInterleaved)
VEK_FORWARD_KERNEL(RenderBilinearVerticalChannelMasked)
VEK_FORWARD_KERNEL(RenderBilinearVerticalSingleView)
VEK_FORWARD_KERNEL(RenderBilinearSingleView)
VEK_FORWARD_KERNEL(RenderBilinearChannelMasked)
VEK_FORWARD_KERNEL(RenderBilinearColumnInterleaved)
VEK_FORWARD_KERNEL(RenderHalfPixelColumnInterleaved)
VEK_FORWARD_KERNEL(RenderHalfPixelVerticalChannelMasked)
VEK_FORWARD_KERNEL(RenderHalfPixelVerticalSingleView)
VEK_FORWARD_KERNEL(RenderHalfPixelSingleView)
VEK_FORWARD_KERNEL(RenderHalfPixelChannelMasked)
VEK_FORWARD_KERNEL(RenderNearestColumnInterleaved)
VEK_FORWARD_KERNEL(RenderNearestVerticalChannelMasked)
VEK_FORWARD_KERNEL(RenderNearestVerticalSingleView)
VEK_FORWARD_KERNEL(RenderNearestSingleView)
VEK_FORWARD_KERNEL(RenderNearestChannelMasked)
VEK_FORWARD_KERNEL(RenderSteppedColumnInterleaved)
VEK_FORWARD_KERNEL(RenderSteppedVerticalChannelMasked)
VEK_FORWARD_KERNEL(RenderSteppedVerticalSingleView)
VEK_FORWARD_KERNEL(RenderSteppedSingleView)
VEK_FORWARD_KERNEL(RenderSteppedChannelMasked)
VEK_FORWARD_KERNEL(RenderDepthStepped)
VEK_FORWARD_KERNEL(RenderDepthInterpolated)
#undef VEK_FORWARD_KERNEL

template class CPUSrcDepthRenderTask<PackedPixel<1>>;
template class CPUSrcDepthRenderTask<PackedPixel<2>>;
template class CPUSrcDepthRenderTask<PackedPixel<5>>;
template class CPUSrcDepthRenderTask<PackedPixel<8>>;
template class CPUSrcDepthRenderTask<PackedPixel<9>>;

}  // namespace lumora
