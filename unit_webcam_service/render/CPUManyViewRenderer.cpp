// Fixed-point set-up of a many-view render: every product and sum wraps in 32 bits, as the kernels
// expect, every divisor is checked first, and every row and column read is kept inside its view.
#include "unit_webcam_service/render/CPUManyViewRenderer.h"

#include "unit_webcam_service/gfx/rowops/RowConversion.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/GfxSurface.h"
#include "unit_webcam_service/render/LerpRows.h"
#include "unit_webcam_service/render/SrcDepthKernels.h"
#include "unit_webcam_service/render/StereoMask.h"
#include "unit_webcam_service/render/SubpixelKernels.h"

#include "vek/CpuFeatures.h"
#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdlib>

#include "DepthRenderFlags.h"

namespace lumora {

namespace {

using namespace depth_render;
inline int64_t ClampIndex(int64_t inIndex, int64_t inCount) {
  return inIndex < 0 ? 0 : (inIndex >= inCount ? inCount - 1 : inIndex);
}

// A double truncated the way the processor does it: out-of-range values give INT32_MIN.
int32_t TruncToInt32(double inValue) {
  if (!(inValue > -2147483649.0 && inValue < 2147483648.0)) return INT32_MIN;
  return int32_t(inValue);
}

// The next multiple of 65536 above a positive value, wrapped to 32 bits.
int32_t NextCycle(int64_t inValue) { return int32_t(uint32_t(uint64_t(65536) * uint64_t(inValue / 65536 + 1))); }

// A task with more views than this is taken for a broken request and given none.
constexpr uint64_t kMaxViews = 65536;

bool SameLayout(const vek::gfx::Image& inPicture, const vek::gfx::ImageDescriptor& inDescriptor) {
  return inPicture.GetWidth() == inDescriptor.mWidth && inPicture.GetHeight() == inDescriptor.mHeight &&
         inPicture.GetFormat() == inDescriptor.mFormat && inPicture.GetStride() == inDescriptor.mStride;
}

}  // namespace

template <class Pixel>
CPUManyViewRenderer<Pixel>::CPUManyViewRenderer(MyCPU3D<Pixel>* inDevice, const vek::gfx::ImageDescriptor& inDescriptor,
                                                const vek::gfx::StereoLayout& inLayout)
    : mDevice(inDevice), mMadeFor(inDescriptor), mSourceDescriptor(inDescriptor) {
  mPixelAspect = inDescriptor.mPixelAspect;
  mSourceBounds = vek::gfx::IntRect{0, 0, 0, 0};
  mUsesDepthStrength = mUsesConvergence = mUsesViewSeparation = false;
  mMultiImage = false;
  mHeldImages.resize(1);
  const bool valid = inDescriptor.IsValid();

  if (vek::gfx::IsYUVFormat(inDescriptor.mFormat)) {
    mYUVDescriptor = inDescriptor;
    mSourceIsYUV = true;
    if (valid) {
      vek::gfx::ImageDescriptor own;
      own.mWidth = inDescriptor.mWidth;
      own.mHeight = inDescriptor.mHeight;
      own.mFormat = Pixel::kFormat;
      own.mStride = int32_t(inDescriptor.mWidth) * std::abs(vek::gfx::GetBytesPerPixel(Pixel::kFormat));
      own.mPixelAspect = 1.0;
      mHeldImages[0] = vek::gfx::Image(own, nullptr, vek::gfx::ImageDataKind_Shared);
    }
    mSourceDescriptor = mHeldImages[0].GetDescriptor();
    mSourceDescriptor.mPixelAspect = inDescriptor.mPixelAspect;
  }

  // A row-interleaved picture is read as two views side by side: each row of the unfolded picture
  // holds a row of the first view followed by the next picture row, of the second view.
  vek::gfx::StereoLayout layout = inLayout;
  const uint64_t tiles = uint64_t(uint32_t(layout.mColumns)) * uint32_t(layout.mRows);
  const bool sizedPair = layout.mImagePlusDepth;
  bool unfolded = false;
  if (layout.mRowInterleaved && tiles != 0 &&
      ((!sizedPair && layout.mColumns == 1 && layout.mRows == 2 && !layout.mColumnPairFlag) ||
       (sizedPair && tiles == 2 && uint64_t(uint32_t(layout.mImageShare)) * uint32_t(layout.mDepthShare) != 0))) {
    layout.mColumns = 2;
    layout.mRows = 1;
    layout.mRowInterleaved = false;
    layout.mColumnPairFlag = true;
    mSourceDescriptor.mStride = Mul(mSourceDescriptor.mStride, 2);
    mSourceDescriptor.mWidth *= 2;
    mSourceDescriptor.mHeight /= 2;
    unfolded = true;
  }

  const uint32_t columns = uint32_t(layout.mColumns), rows = uint32_t(layout.mRows);
  const double aspectScale = vek::gfx::StereoLayout::GetAspectScale(layout);
  mTileDescriptor = mSourceDescriptor;
  mTileDescriptor.mWidth = columns ? mSourceDescriptor.mWidth / columns : 0;
  mTileDescriptor.mHeight = rows ? mSourceDescriptor.mHeight / rows : 0;
  mTileDescriptor.mPixelAspect = mSourceDescriptor.mPixelAspect * aspectScale;

  uint64_t views = uint64_t(columns) * rows;
  if (sizedPair && views > 0) --views;
  if (!valid || views > kMaxViews || mTileDescriptor.mWidth == 0 || mTileDescriptor.mHeight == 0) views = 0;
  mViewCount = int(views);

  const int64_t bytes = std::abs(vek::gfx::GetBytesPerPixel(mSourceDescriptor.mFormat));
  const int64_t stride = mSourceDescriptor.mStride;
  mTileOffsets.resize(size_t(mViewCount));
  for (int i = 0; i < mViewCount; ++i) {
    const uint32_t t = layout.mSwapped ? uint32_t(mViewCount - 1 - i) : uint32_t(i);
    const uint32_t c = t % columns, r = t / columns;
    mTileOffsets[size_t(i)] = bytes * mTileDescriptor.mWidth * c + int64_t(mTileDescriptor.mHeight) * r * stride;
    // The second view of an unfolded picture starts on the next picture row, also when its rows
    // are padded (there the first view's width would land in the padding).
    if (unfolded && c == 1) mTileOffsets[size_t(i)] = stride / 2;
  }

  mSourceBounds = vek::gfx::IntRect{0, 0, int32_t(mTileDescriptor.mWidth), int32_t(mTileDescriptor.mHeight)};
  mPixelAspect *= aspectScale;
  mViewDescriptor = mTileDescriptor;
  MakeBuffers(mViewCount > 0 ? mTileDescriptor.mWidth : 0, mTileDescriptor.mFormat, true);
  mViewBases.assign(size_t(mViewCount), nullptr);
  mViewRows.assign(size_t(mViewCount), nullptr);
}

template <class Pixel>
CPUManyViewRenderer<Pixel>::CPUManyViewRenderer(MyCPU3D<Pixel>* inDevice, const vek::gfx::ImageDescriptor& inDescriptor,
                                                int inViewCount)
    : mDevice(inDevice), mMadeFor(inDescriptor), mSourceDescriptor(inDescriptor), mViewDescriptor(inDescriptor) {
  mPixelAspect = inDescriptor.mPixelAspect;
  mSourceBounds = vek::gfx::IntRect{0, 0, int32_t(inDescriptor.mWidth), int32_t(inDescriptor.mHeight)};
  mUsesDepthStrength = mUsesConvergence = false;
  mUsesViewSeparation = true;
  mMultiImage = true;
  mSourceIsYUV = false;
  const bool valid = inDescriptor.IsValid();
  // An RGB565 device without a desaturation table needs no scale row until it gets one.
  MakeBuffers(valid ? inDescriptor.mWidth : 0, inDescriptor.mFormat,
              !Pixel::kIs565 || !mDevice->GetDesaturationTable().empty());
  mViewCount = inViewCount > 0 && uint64_t(inViewCount) <= kMaxViews ? inViewCount : 0;
  mHeldImages.resize(size_t(mViewCount));
  mViewPixels.assign(size_t(mViewCount), nullptr);
  mViewBases.assign(size_t(mViewCount), nullptr);
  mViewRows.assign(size_t(mViewCount), nullptr);
}

template <class Pixel>
void CPUManyViewRenderer<Pixel>::MakeBuffers(uint32_t inWidth, int32_t inViewFormat, bool inScaleRow) {
  mViewBytes = std::abs(vek::gfx::GetBytesPerPixel(inViewFormat));
  const size_t width = inWidth;
  mBlendRows.assign(2 * width * size_t(mViewBytes), 0);
  if (inViewFormat != Pixel::kFormat) mConvertRows.assign(2 * width * Pixel::kBytes, 0);
  if (inScaleRow) mScaleRow.assign(width * Pixel::kBytes, 0);
  if (inViewFormat == Pixel::kFormat) {
    mViewReadable = inWidth > 0;
  } else {
    // The row converters take packed formats only; one pixel of zeros tells whether this one is.
    uint8_t in[64] = {}, out[64] = {};
    mViewReadable = inWidth > 0 && mViewBytes > 0 && mViewBytes <= 16 && !vek::gfx::IsYUVFormat(inViewFormat) &&
                    vek::gfx::ConvertRow(out, in, 1, Pixel::kFormat, inViewFormat, 1);
  }
}

template <class Pixel>
bool CPUManyViewRenderer<Pixel>::SetSource(GfxSurface* inSurface) {
  if (mMultiImage || !inSurface) return false;
  vek::gfx::Image picture = inSurface->GetImage(0, -1);
  bool taken = false;
  if (picture.IsValid() && picture.GetPixels()) {
    if (mSourceIsYUV) {
      if (mHeldImages[0].GetPixels() && picture.GetWidth() == mYUVDescriptor.mWidth &&
          picture.GetHeight() == mYUVDescriptor.mHeight && picture.GetFormat() == mYUVDescriptor.mFormat) {
        vek::ProfileScope scope("YUV Conversion");
        taken = picture.CopyRegion(mHeldImages[0], 0, 0, 0, 1);
      }
    } else if (SameLayout(picture, mMadeFor)) {
      mHeldImages[0] = picture;
      taken = true;
    }
  }
  inSurface->EndImageAccess();
  if (!taken) return false;
  // Read in place: the kernels never write a view.
  mCompositePixels = mHeldImages[0].GetPixels();
  return true;
}

template <class Pixel>
bool CPUManyViewRenderer<Pixel>::SetViewSource(int inViewIndex, GfxSurface* inSurface) {
  if (!mMultiImage || !inSurface || inViewIndex < 0 || inViewIndex >= mViewCount) return false;
  vek::gfx::Image picture = inSurface->GetImage(0, -1);
  inSurface->EndImageAccess();
  if (!picture.IsValid() || !picture.GetPixels() || !SameLayout(picture, mMadeFor)) return false;
  mHeldImages[size_t(inViewIndex)] = std::move(picture);
  mViewPixels[size_t(inViewIndex)] = mHeldImages[size_t(inViewIndex)].GetPixels();
  return true;
}

template <class Pixel>
const uint8_t* CPUManyViewRenderer<Pixel>::GetViewPixels(int inViewIndex) const {
  if (inViewIndex < 0 || inViewIndex >= mViewCount) return nullptr;
  if (mMultiImage) return mViewPixels[size_t(inViewIndex)];
  return mCompositePixels ? mCompositePixels + mTileOffsets[size_t(inViewIndex)] : nullptr;
}

template <class Pixel>
vek::gfx::Image CPUManyViewRenderer<Pixel>::GetViewImage(int inViewIndex) const {
  const uint8_t* pixels = GetViewPixels(inViewIndex);
  if (!pixels) return vek::gfx::Image();
  return vek::gfx::Image(mMultiImage ? mSourceDescriptor : mTileDescriptor, const_cast<uint8_t*>(pixels),
                         vek::gfx::ImageDataKind_Dumb);
}

template <class Pixel>
const char* CPUManyViewRenderer<Pixel>::GetModeName() const {
  const DisplayConfig* config = mDevice->GetDisplayConfig();
  const bool multiView = config && (config->mLayoutFlags & kMultiView);
  if (mMultiImage) return multiView ? "MultiImage MultiView" : "MultiImage Stereo";
  return multiView ? "CompositeImage MultiView" : "CompositeImage Stereo";
}

template <class Pixel>
void CPUManyViewRenderer<Pixel>::Refuse(const char* inReason) {
  if (mLastRefusal == inReason) return;
  mLastRefusal = inReason;
  vek::DebugPrint("CPUManyViewRenderer: nothing drawn, %s\n", inReason);
}

template <class Pixel>
bool CPUManyViewRenderer<Pixel>::RenderRows(int inRowLimit) {
  vek::gfx::IntRect s = mSourceRect, t = mTargetRect;
  if (inRowLimit != 0) {
    if (inRowLimit <= t.top) return false;
    if (inRowLimit < t.bottom) {
      s.bottom = Add(s.top, Mul(Sub(s.bottom, s.top), Sub(inRowLimit, t.top)) / Sub(t.bottom, t.top));
      t.bottom = inRowLimit;
    }
  }
  if (s.Width() < 1 || s.Height() < 1) return false;
  const vek::gfx::Image view = GetViewImage(mViewCount / 2);
  vek::gfx::Image* target = mDevice->GetCurrentTarget();
  if (!view.IsValid() || !target) return false;
  return view.DrawInto(vek::Rect{s.left, s.top, s.right, s.bottom}, *target, vek::Rect{t.left, t.top, t.right, t.bottom},
                       10);
}

template <class Pixel>
bool CPUManyViewRenderer<Pixel>::BeginRender() {
  const vek::gfx::IntRect& S = mSourceRect;
  const vek::gfx::IntRect& T = mTargetRect;
  mFlags = mDevice->GetRenderFlags();
  mTargetWidth = Sub(T.right, T.left);
  mTargetHeight = Sub(T.bottom, T.top);
  if (mTargetWidth < 1 || mTargetHeight < 1) return false;
  mSourceWidth = Sub(S.right, S.left);
  mSourceHeight = Sub(S.bottom, S.top);
  mSourceStep = Mul(mSourceWidth, 65536) / mTargetWidth;
  mViewWidth = int32_t(mViewDescriptor.mWidth);
  if (mViewCount < 1) {
    Refuse("the task has no views");
    return false;
  }
  if (!mViewReadable) {
    Refuse("the views' pixel format cannot be read");
    return false;
  }
  // The kernels write whole rows of the target rectangle: it must lie inside a target of the
  // device's pixel type.
  mOutput = mDevice->GetCurrentTarget();
  if (!mOutput || !mOutput->IsValid() || mOutput->GetFormat() != Pixel::kFormat || T.left < 0 || T.top < 0 ||
      int64_t(T.right) > int64_t(mOutput->GetWidth()) || int64_t(T.bottom) > int64_t(mOutput->GetHeight())) {
    Refuse("the target rectangle does not lie in a target of the device's pixel type");
    return false;
  }
  return true;
}

template <class Pixel>
const uint8_t* CPUManyViewRenderer<Pixel>::GetViewRow(int inViewIndex, int32_t inRow, int32_t inLowerRow, int inWeight,
                                                      int inSlot) {
  const uint8_t* base = GetViewPixels(inViewIndex);
  if (!base) return nullptr;
  const int64_t stride = mViewDescriptor.mStride, height = mViewDescriptor.mHeight;
  const int width = int(mViewDescriptor.mWidth);
  const int32_t format = mViewDescriptor.mFormat;
  const uint8_t* row = base + ClampIndex(inRow, height) * stride;
  if (inWeight != 0) {
    const uint8_t* lower = base + ClampIndex(inLowerRow, height) * stride;
    row = vek::gfx::LerpRows(format, row, lower, mBlendRows.data() + size_t(inSlot) * size_t(width) * size_t(mViewBytes),
                             width, inWeight);
  }
  if (format != Pixel::kFormat) {
    uint8_t* converted = mConvertRows.data() + size_t(inSlot) * size_t(width) * Pixel::kBytes;
    if (!vek::gfx::ConvertRow(converted, row, width, Pixel::kFormat, format, 1)) return nullptr;
    row = converted;
  }
  return row;
}

template <class Pixel>
uint8_t* CPUManyViewRenderer<Pixel>::GetOutputRow(int inRow) {
  uint8_t* row = mOutput->GetWritableRow(Add(mTargetRect.top, inRow));
  return row ? row + int64_t(mTargetRect.left) * Pixel::kBytes : nullptr;
}

template <class Pixel>
bool CPUManyViewRenderer<Pixel>::RenderView(int inViewIndex, int inOutputViews, double) {
  vek::ProfileScope scope("CPU RenderView");
  if (!BeginRender()) return false;
  // The mapping spreads task views over output views; an output view outside them has no view.
  if (inOutputViews < 1 || inViewIndex < 0 || inViewIndex >= inOutputViews) {
    Refuse("the output view lies outside the output views");
    return false;
  }
  const unsigned view = GetSourceViewIndex(unsigned(inViewIndex), unsigned(mViewCount), unsigned(inOutputViews));
  if (view >= unsigned(mViewCount) || !GetViewPixels(int(view))) {
    Refuse("the view has no picture yet");
    return false;
  }
  mLastRefusal = nullptr;

  const vek::gfx::IntRect& S = mSourceRect;
  const typename ManyViewKernels<Pixel::kBytes>::Scaling scaling = ManyViewKernels<Pixel::kBytes>::MakeScaling(
      mViewWidth, S.left, mSourceWidth, mTargetWidth, mSourceStep, (mFlags & (kHalfPixel | kBilinear)) != 0);
  for (int r = 0; r < mTargetHeight; ++r) {
    const int32_t fy = Add(Mul(S.top, 256), Mul(Mul(r, 256), mSourceHeight) / mTargetHeight);
    const int32_t sy = fy >> 8;
    const int weight =
        (mFlags & kBlendSourceRows) && (fy & 0xFF) && int64_t(sy) + 1 < mSourceHeight ? int(fy & 0xFF) : 0;
    const uint8_t* row = GetViewRow(int(view), sy, Add(sy, 1), weight, 0);
    if (!row) return false;
    if constexpr (Pixel::kIs565) {
      // A table that came with a later display configuration gets its row now.
      const std::vector<uint16_t>& table = mDevice->GetDesaturationTable();
      if (table.size() >= 65536) {
        if (mScaleRow.size() < size_t(mViewWidth) * 2) mScaleRow.assign(size_t(mViewWidth) * 2, 0);
        uint8_t* mapped = mScaleRow.data();
        for (int i = 0; i < mViewWidth; ++i) Pixel::Store(mapped + 2 * i, table[Pixel::Load(row + 2 * i)]);
        row = mapped;
      }
    }
    uint8_t* out = GetOutputRow(r);
    if (!out) continue;
    ManyViewKernels<Pixel::kBytes>::ScaleRow(out, row, scaling);
  }
  return true;
}

template <class Pixel>
bool CPUManyViewRenderer<Pixel>::RenderDirect(double) {
  vek::ProfileScope scope("CPU RenderDirect");
  if (!BeginRender()) return false;
  mColumnPhase = Add(mDevice->GetOutputOriginX(), mTargetRect.left);
  mRowPhase = Add(mDevice->GetOutputOriginY(), mTargetRect.top);
  const DisplayConfig* config = mDevice->GetDisplayConfig();
  if (!config) return false;
  const uint32_t layout = config->mLayoutFlags;

  if (layout & kMultiView) {
    for (int v = 0; v < mViewCount; ++v)
      if (!GetViewPixels(v)) {
        Refuse("a view has no picture yet");
        return false;
      }
    mLastRefusal = nullptr;
    RenderSubpixelInterleaved(*config);
    return true;
  }

  mFirstView = int(GetSourceViewIndex(0, unsigned(mViewCount), 2));
  mSecondView = int(GetSourceViewIndex(1, unsigned(mViewCount), 2));
  if (!GetViewPixels(mFirstView) || !GetViewPixels(mSecondView)) {
    Refuse("a view of the stereo pair has no picture yet");
    return false;
  }
  mLastRefusal = nullptr;
  mFirstShift = TruncToInt32(ViewShift(double(mMaxShift), 0, 2));
  mSecondShift = TruncToInt32(ViewShift(double(mMaxShift), 1, 2));
  mVertical = (layout & kVertical) != 0;

  StereoPattern pattern;
  pattern.mMask = MakeStereoMask(*mDevice, Pixel::kFormat);
  pattern.mRowMask = pattern.mMask;
  pattern.mAlternateRows = (layout & kRows) != 0;
  const bool half = (mFlags & (kHalfPixel | kBilinear)) != 0;
  if (layout & kColumns) {
    if (half) RenderHalfPixelColumnInterleaved(pattern);
    else RenderNearestColumnInterleaved(pattern);
  } else {
    if (half) RenderHalfPixelChannelMasked(pattern);
    else RenderNearestChannelMasked(pattern);
  }
  return true;
}

template <class Pixel>
bool CPUManyViewRenderer<Pixel>::GetStereoRows(int inRow, StereoRows& outRows) {
  const vek::gfx::IntRect& S = mSourceRect;
  const int32_t fy = Add(Mul(S.top, 256), Mul(Mul(inRow, 256), mSourceHeight) / mTargetHeight);
  const int32_t sy = fy >> 8;
  const int weight = (mFlags & kBlendSourceRows) && (fy & 0xFF) && int64_t(sy) + 1 < mSourceHeight ? int(fy & 0xFF) : 0;
  int32_t firstRow = sy, secondRow = sy;
  if (mVertical) {
    firstRow = Sub(sy, mFirstShift);
    secondRow = Sub(sy, mSecondShift);
    outRows.mFirstStart = outRows.mSecondStart = S.left;
  } else {
    outRows.mFirstStart = Sub(S.left, mFirstShift);
    outRows.mSecondStart = Sub(S.left, mSecondShift);
  }
  outRows.mFirst = GetViewRow(mFirstView, firstRow, Add(firstRow, 1), weight, 0);
  outRows.mSecond = GetViewRow(mSecondView, secondRow, Add(secondRow, 1), weight, 1);
  return outRows.mFirst && outRows.mSecond;
}

#define VEK_FORWARD_KERNEL(inName)                                                   \
  template <class Pixel>                                                             \
  void CPUManyViewRenderer<Pixel>::inName(StereoPattern& inPattern) {                \
    ManyViewKernels<Pixel::kBytes>::inName(*this, *this, inPattern);                 \
  }
VEK_FORWARD_KERNEL(RenderNearestColumnInterleaved)
VEK_FORWARD_KERNEL(RenderHalfPixelColumnInterleaved)
VEK_FORWARD_KERNEL(RenderNearestChannelMasked)
VEK_FORWARD_KERNEL(RenderHalfPixelChannelMasked)
#undef VEK_FORWARD_KERNEL

template <class Pixel>
void CPUManyViewRenderer<Pixel>::RenderSubpixelInterleaved(const DisplayConfig& inConfig) {
  const int32_t format = mViewDescriptor.mFormat;
  const int n = mViewCount;
  if (n < 1 || mTargetWidth < 1 || mTargetHeight < 1) return;
  for (int v = 0; v < n; ++v) {
    mViewBases[size_t(v)] = GetViewPixels(v);
    if (!mViewBases[size_t(v)]) return;
  }
  // The phase table holds view indices; the views' own pointers turn them into pixels, so views in
  // separate pictures need no distance between their allocations.
  int32_t table[256];
  for (int k = 0; k < 256; ++k) table[k] = int32_t((int64_t(k) * n) / 256);

  const SubpixelPhaseSteps steps =
      MakeSubpixelPhaseSteps(inConfig.mSubpixelOffset, inConfig.mSubpixelPitch, inConfig.mSubpixelSlant);
  int32_t rowStep = steps.mRowStep;
  int32_t phase = Add(Add(Mul(steps.mPixelStep, mColumnPhase), steps.mOffset), Mul(mRowPhase, rowStep));
  // Whole cycles keep every phase's fraction and keep the phases of a row non-negative.
  if (phase < 0) phase = Add(phase, NextCycle(-int64_t(phase)));
  const int32_t across = Mul(steps.mPixelStep, mTargetWidth);
  if (across < 0) phase = Add(phase, NextCycle(-int64_t(across)));
  if (rowStep < 0) rowStep = Add(rowStep, NextCycle(-int64_t(rowStep)));

  DispatchPackedPixel(format, [&](auto inSource) {
    InterleaveViewSubpixels<decltype(inSource)>(table, phase, rowStep, steps.mSubpixelStep);
  });
}

template <class Pixel>
template <class SourcePixel>
void CPUManyViewRenderer<Pixel>::InterleaveViewSubpixels(const int32_t* inViewTable, int32_t inPhase, int32_t inRowStep,
                                                         int32_t inSubpixelStep) {
  const vek::gfx::IntRect& S = mSourceRect;
  const int n = mViewCount, width = mTargetWidth;
  const int64_t viewWidth = mViewDescriptor.mWidth, viewHeight = mViewDescriptor.mHeight;
  const int64_t stride = mViewDescriptor.mStride;
  const uint32_t q = uint32_t(inSubpixelStep);
  const uint8_t* const* rows = mViewRows.data();

  // Channel c (0 red, 1 green, 2 blue) of the source pixel at p, as an 8-bit value.
  auto channel = [](const uint8_t* inPixel, int inChannel) -> unsigned {
    if constexpr (SourcePixel::kIs565) {
      const unsigned v = SourcePixel::Load(inPixel);
      return inChannel == 0 ? (v >> 8) & 0xF8 : (inChannel == 1 ? (v >> 3) & 0xFC : (v << 3) & 0xF8);
    } else {
      return inPixel[inChannel == 0 ? SourcePixel::kRed : (inChannel == 1 ? SourcePixel::kGreen : SourcePixel::kBlue)];
    }
  };

  // Per row, the table's views turned into that row of each view: one lookup per sub-pixel.
  const uint8_t* rowOfPhase[256];
  uint8_t* out = nullptr;
  uint32_t rowPhase = uint32_t(inPhase);
  // Target pixels first up to last, the phase and source position carried from the row's start.
  auto interleave = [&](int inFirst, int inLast) {
    uint32_t phase = rowPhase + 3u * uint32_t(inFirst) * q;
    uint32_t x = uint32_t(S.left) * 65536u + uint32_t(inFirst) * uint32_t(mSourceStep);
    uint8_t* pixel = out + int64_t(inFirst) * Pixel::kBytes;
    for (int i = inFirst; i < inLast; ++i, x += uint32_t(mSourceStep), pixel += Pixel::kBytes) {
      const int64_t column = ClampIndex(int32_t(x) >> 16, viewWidth) * SourcePixel::kBytes;
      const unsigned red = channel(rowOfPhase[(phase >> 8) & 0xFF] + column, 0);
      phase += q;
      const unsigned green = channel(rowOfPhase[(phase >> 8) & 0xFF] + column, 1);
      phase += q;
      const unsigned blue = channel(rowOfPhase[(phase >> 8) & 0xFF] + column, 2);
      phase += q;
      if constexpr (Pixel::kIs565) Pixel::Store(pixel, uint16_t(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3)));
      else Pixel::Write(pixel, red, green, blue);
    }
  };

  // At one view column per target pixel between 4-byte pixels, the columns that need no clamping go
  // through the row kernel, which reads each view's pixels in a run.
  constexpr bool kFourBytes = SourcePixel::kBytes == 4 && Pixel::kBytes == 4 && !SourcePixel::kIs565 && !Pixel::kIs565;
  int innerBegin = 0, innerEnd = 0;
  SubpixelSpan span;
  std::vector<const uint8_t*> spanRows(static_cast<size_t>(n));
  if constexpr (kFourBytes) {
    if (mSourceStep == 65536) {
      innerBegin = int(std::clamp<int64_t>(-int64_t(S.left), 0, width));
      innerEnd = int(std::clamp<int64_t>(viewWidth - int64_t(S.left), innerBegin, width));
      span.mViewRows = spanRows.data();
      span.mViewCount = n;
      span.mStep = q;
      span.mSourceChannels[0] = SourcePixel::kRed;
      span.mSourceChannels[1] = SourcePixel::kGreen;
      span.mSourceChannels[2] = SourcePixel::kBlue;
      span.mTargetChannels[0] = Pixel::kRed;
      span.mTargetChannels[1] = Pixel::kGreen;
      span.mTargetChannels[2] = Pixel::kBlue;
    }
  }

  for (int r = 0; r < mTargetHeight; ++r, rowPhase += uint32_t(inRowStep)) {
    const int64_t sourceRow = ClampIndex(Add(Mul(r, mSourceHeight) / mTargetHeight, S.top), viewHeight);
    for (int v = 0; v < n; ++v) mViewRows[size_t(v)] = mViewBases[size_t(v)] + sourceRow * stride;
    for (int k = 0; k < 256; ++k) rowOfPhase[k] = rows[inViewTable[k]];
    out = GetOutputRow(r);
    if (!out) continue;
    if (innerBegin == innerEnd) {
      interleave(0, width);
      continue;
    }
    interleave(0, innerBegin);
    for (int v = 0; v < n; ++v) spanRows[size_t(v)] = rows[v] + (int64_t(S.left) + innerBegin) * 4;
    const uint32_t spanPhase = rowPhase + 3u * uint32_t(innerBegin) * q;
    uint8_t* spanOut = out + int64_t(innerBegin) * 4;
    const int count = innerEnd - innerBegin;
    int done = 0;
#if defined(__x86_64__)
    if (vek::CpuHasAVX2()) done = InterleaveSubpixelsAVX2(span, spanPhase, count, spanOut);
#endif
    InterleaveSubpixelsPlain(span, spanPhase, done, count, spanOut);
    interleave(innerEnd, width);
  }
}

template class CPUManyViewRenderer<PackedPixel<1>>;
template class CPUManyViewRenderer<PackedPixel<2>>;
template class CPUManyViewRenderer<PackedPixel<5>>;
template class CPUManyViewRenderer<PackedPixel<8>>;
template class CPUManyViewRenderer<PackedPixel<9>>;

}  // namespace lumora
