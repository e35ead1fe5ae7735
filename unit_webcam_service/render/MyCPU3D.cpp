#include "unit_webcam_service/render/MyCPU3D.h"

#include "unit_webcam_service/gfx/draw/AlphaMask.h"
#include "unit_webcam_service/render/CPUManyViewRenderer.h"
#include "unit_webcam_service/render/CPUSceneGraphRenderTask.h"
#include "unit_webcam_service/render/CPUSrcDepthRenderTask.h"
#include "unit_webcam_service/render/HQCPUSrcDepthRenderTask.h"
#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/GfxSurfaceBase.h"
#include "unit_webcam_service/render/PackedPixel.h"

#include "vek/ProfileScope.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

namespace lumora {

namespace {

std::atomic<int> gTextureGeneration{1};

// The 32-bit colour 0xAARRGGBB as one pixel of the type; 3-byte types and RGB565 drop alpha.
template <class Pixel>
void PackColour(uint32_t inColour, uint8_t* outPixel) {
  if constexpr (Pixel::kIs565) {
    Pixel::Store(outPixel, uint16_t(((inColour >> 8) & 0xF800) | ((inColour >> 5) & 0x07E0) | ((inColour >> 3) & 0x001F)));
  } else {
    Pixel::Write(outPixel, (inColour >> 16) & 0xFF, (inColour >> 8) & 0xFF, inColour & 0xFF);
    if constexpr (Pixel::kAlpha >= 0) outPixel[Pixel::kAlpha] = uint8_t(inColour >> 24);
  }
}

// Byte masks of the colour channels the three switches select (alpha never), and of the alpha
// byte alone.
template <class Pixel>
void ChannelMask(bool inRed, bool inGreen, bool inBlue, uint8_t* outMask, uint8_t* outAlpha) {
  for (int i = 0; i < Pixel::kBytes; ++i) outMask[i] = outAlpha[i] = 0;
  if constexpr (Pixel::kIs565) {
    const uint16_t word = uint16_t((inRed ? 0xF800 : 0) | (inGreen ? 0x07E0 : 0) | (inBlue ? 0x001F : 0));
    outMask[0] = uint8_t(word);
    outMask[1] = uint8_t(word >> 8);
  } else {
    outMask[Pixel::kRed] = inRed ? 0xFF : 0;
    outMask[Pixel::kGreen] = inGreen ? 0xFF : 0;
    outMask[Pixel::kBlue] = inBlue ? 0xFF : 0;
    if constexpr (Pixel::kAlpha >= 0) outAlpha[Pixel::kAlpha] = 0xFF;
  }
}

// One compose kernel: writing (view 0) or merging, with or without column alternation. The mask
// state carries over from row to row.
template <class Pixel, bool Merge, bool Alternate>
void ComposeRow(const uint8_t* inView, uint8_t* ioTarget, int inWidth, const uint8_t inMasks[2][4],
                const uint8_t* inAlpha, int& ioState) {
  constexpr int kBytes = Pixel::kBytes;
  for (int x = 0; x < inWidth; ++x, inView += kBytes, ioTarget += kBytes) {
    const uint8_t* mask = inMasks[ioState];
    for (int i = 0; i < kBytes; ++i) {
      const uint8_t keep = Merge ? uint8_t(~mask[i]) : inAlpha[i];
      ioTarget[i] = uint8_t((inView[i] & mask[i]) | (ioTarget[i] & keep));
    }
    if (Alternate) ioState ^= 1;
  }
}

}  // namespace

int NextTextureGeneration() { return gTextureGeneration.fetch_add(1); }

CPU3D* CPU3D::Create(int32_t inFormat) {
  CPU3D* device = nullptr;
  DispatchPackedPixel(inFormat, [&](auto inPixel) { device = new (std::nothrow) MyCPU3D<decltype(inPixel)>(); });
  return device;
}

template <class Pixel>
MyCPU3D<Pixel>::MyCPU3D() : mGeneration(NextTextureGeneration()) {
  mGUIRenderer = vek::gfx::GUIRenderer::Create(Pixel::kFormat);
}

template <class Pixel>
MyCPU3D<Pixel>::~MyCPU3D() {
  // Resources give back their textures while the device is still whole; the manager's own
  // destructor then finds nothing left.
  DetachRegisteredResources();
  ReleasePendingResources();
  mDesaturationTable.clear();
  mViewImage = vek::gfx::Image();
  mTextureTable.clear();
  delete mGUIRenderer;
  mGUIRenderer = nullptr;
}

template <class Pixel>
bool MyCPU3D<Pixel>::SetDisplayConfig(const DisplayConfig& inConfig) {
  mDisplayConfig = inConfig;
  if constexpr (Pixel::kIs565) {
    const double s = std::max({inConfig.mDesaturation[0], inConfig.mDesaturation[1], inConfig.mDesaturation[2]});
    if (s > 0.0) {
      const unsigned k = unsigned(int64_t(s * 255.0)) & 0xFF;
      mDesaturationTable.assign(65536, 0);
      for (unsigned n = 0; n < 65536; ++n) {
        const uint16_t r8 = uint16_t((n >> 8) & 0xFC), g8 = uint16_t((n >> 3) & 0xFE);
        const uint16_t b8 = uint16_t(((n << 3) & 0xFF) + 4);
        const uint16_t grey = uint16_t((r8 + g8 + b8) / 3);
        const uint16_t r = uint16_t((255 - k) * r8 + k * grey);
        const uint16_t g = uint16_t((255 - k) * g8 + k * grey);
        const uint16_t b = uint16_t((255 - k) * b8 + k * grey);
        mDesaturationTable[n] = uint16_t((r & 0xF800) | ((g >> 5) & 0x07E0) | (b >> 11));
      }
    }
  }
  return true;
}

template <class Pixel>
bool MyCPU3D<Pixel>::BindTexture(int inStage, int inTextureId) {
  if (inStage == 1 && mGUIRenderer) mGUIRenderer->SetTexture(*GetTextureImage(inTextureId));
  return false;
}

template <class Pixel>
bool MyCPU3D<Pixel>::Clear() {
  FillRect(0, vek::gfx::IntRect{0, 0, mTargetWidth, mTargetHeight}, true);
  return true;
}

template <class Pixel>
bool MyCPU3D<Pixel>::BeginView(int inView, bool inUseViewImage) {
  mViewIndex = inView;
  if (inUseViewImage) {
    vek::gfx::ImageDescriptor wanted;
    if (mTarget) {
      wanted.mWidth = mTarget->GetWidth();
      wanted.mHeight = mTarget->GetHeight();
      wanted.mFormat = mTarget->GetFormat();
      wanted.mStride = std::abs(vek::gfx::GetBytesPerPixel(wanted.mFormat)) * int32_t(wanted.mWidth);
    }
    wanted.mPixelAspect = 1.0;
    if (!(mViewImage.GetDescriptor() == wanted)) mViewImage = vek::gfx::Image(wanted);
    mCurrentTarget = &mViewImage;
  } else {
    mCurrentTarget = mTarget;
  }
  return inView >= 0 && inView < mDisplayConfig.mViewCount;
}

template <class Pixel>
bool MyCPU3D<Pixel>::ComposeView() {
  vek::ProfileScope scope("CPU compose");
  // A view image smaller than the target (or none) composes nothing.
  if (!mTarget || int(mViewImage.GetWidth()) < mTargetWidth || int(mViewImage.GetHeight()) < mTargetHeight ||
      mViewImage.GetFormat() != mTarget->GetFormat()) {
    mCurrentTarget = mTarget;
    return false;
  }
  const uint32_t layout = mDisplayConfig.mLayoutFlags;
  const bool columns = layout & 1, rows = layout & 2;
  uint8_t masks[2][4], alpha[4], unused[4];
  const bool red = layout & 0x100, green = layout & 0x200, blue = layout & 0x400;
  ChannelMask<Pixel>(red, green, blue, masks[0], alpha);
  ChannelMask<Pixel>(!red, !green, !blue, masks[1], unused);
  int state = 0;
  if (columns && (mOutputOriginX & 1)) state ^= 1;
  if (rows && (mOutputOriginY & 1)) state ^= 1;
  if (mViewIndex != 0) state ^= 1;
  const bool merge = mViewIndex != 0;
  for (int y = 0; y < mTargetHeight; ++y) {
    const uint8_t* view = mViewImage.GetRow(y);
    uint8_t* target = mTarget->GetWritableRow(y);
    if (!view || !target) break;
    if (merge) {
      if (columns) ComposeRow<Pixel, true, true>(view, target, mTargetWidth, masks, alpha, state);
      else ComposeRow<Pixel, true, false>(view, target, mTargetWidth, masks, alpha, state);
    } else {
      if (columns) ComposeRow<Pixel, false, true>(view, target, mTargetWidth, masks, alpha, state);
      else ComposeRow<Pixel, false, false>(view, target, mTargetWidth, masks, alpha, state);
    }
    if (rows) state ^= 1;
  }
  mCurrentTarget = mTarget;
  return true;
}

template <class Pixel>
void MyCPU3D<Pixel>::SetRenderFlags(uint32_t inFlags) {
  if ((inFlags ^ mRenderFlags) & 0x80) mGeneration = NextTextureGeneration();
  mRenderFlags = inFlags;
}

namespace {

// A task that cannot be had is no task; the caller goes on without it.
template <class Task, class... Args>
Task* MakeTask(Args&&... inArgs) {
  try {
    return new Task(std::forward<Args>(inArgs)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

}  // namespace

template <class Pixel>
MultiViewRenderTask* MyCPU3D<Pixel>::CreateMultiViewRenderTask(const vek::gfx::ImageDescriptor& inViewDescriptor,
                                                               int inViewCount) {
  return MakeTask<CPUManyViewRenderer<Pixel>>(this, inViewDescriptor, inViewCount);
}

template <class Pixel>
SrcDepthRenderTask* MyCPU3D<Pixel>::CreateSrcDepthRenderTask(const vek::gfx::ImageDescriptor& inSourceDescriptor) {
  if (!(mRenderFlags & 0x80)) return MakeTask<CPUSrcDepthRenderTask<Pixel>>(this, inSourceDescriptor);
  SrcDepthRenderTask* task = nullptr;
  DispatchPackedPixel(inSourceDescriptor.mFormat, [&](auto inSourcePixel) {
    task = MakeTask<HQCPUSrcDepthRenderTask<Pixel, decltype(inSourcePixel)>>(this, inSourceDescriptor);
  });
  return task;
}

template <class Pixel>
SceneGraphRenderTask* MyCPU3D<Pixel>::CreateSceneGraphRenderTask(vek::gfx::SceneGraph* inScene, int, int, double) {
  return MakeTask<CPUSceneGraphRenderTask>(this, inScene);
}

template <class Pixel>
TiledImageRenderTask* MyCPU3D<Pixel>::CreateTiledImageRenderTask(const vek::gfx::ImageDescriptor& inTiledDescriptor,
                                                                 const vek::gfx::StereoLayout& inLayout) {
  return MakeTask<CPUManyViewRenderer<Pixel>>(this, inTiledDescriptor, inLayout);
}

template <class Pixel>
void MyCPU3D<Pixel>::ToggleHighQuality() {
  mRenderFlags ^= 0x80;
  mGeneration = NextTextureGeneration();
}

template <class Pixel>
int MyCPU3D<Pixel>::GetTextMode() const {
  if (!mTextModeEnabled) return 0;
  return ((mDisplayConfig.mLayoutFlags & 1) ? 1 : 0) + ((mDisplayConfig.mLayoutFlags & 2) ? 2 : 0);
}

template <class Pixel>
GfxSurface* MyCPU3D<Pixel>::CreateSurface() {
  return new (std::nothrow) GfxSurfaceBase();
}

template <class Pixel>
bool MyCPU3D<Pixel>::SetTarget(vek::gfx::Image* inTarget) {
  mTarget = mCurrentTarget = inTarget;
  mTargetWidth = inTarget ? int(inTarget->GetWidth()) : 0;
  mTargetHeight = inTarget ? int(inTarget->GetHeight()) : 0;
  return true;
}

template <class Pixel>
bool MyCPU3D<Pixel>::FillRect(uint32_t inColour, const vek::gfx::IntRect& inRect, bool inFill) {
  if (inRect.right - inRect.left < 1 || !mCurrentTarget) return true;
  uint8_t pixel[4] = {};
  PackColour<Pixel>(inColour, pixel);
  const int width = int(mCurrentTarget->GetWidth()), height = int(mCurrentTarget->GetHeight());
  const int x0 = std::clamp(inRect.left, 0, width), x1 = std::clamp(inRect.right, 0, width);
  const int y0 = std::clamp(inRect.top, 0, height), y1 = std::clamp(inRect.bottom, 0, height);
  if (x1 <= x0 || y1 <= y0) return true;
  constexpr int kBytes = Pixel::kBytes;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = mCurrentTarget->GetWritableRow(y);
    if (!row) break;
    const bool edgeRow = !inFill && (y == y0 || y == y1 - 1);
    if (inFill || edgeRow) {
      for (int x = x0; x < x1; ++x)
        for (int i = 0; i < kBytes; ++i) row[x * kBytes + i] = pixel[i];
    } else {
      for (int i = 0; i < kBytes; ++i) {
        row[x0 * kBytes + i] = pixel[i];
        row[(x1 - 1) * kBytes + i] = pixel[i];
      }
    }
  }
  return true;
}

template <class Pixel>
bool MyCPU3D<Pixel>::UploadTexture(int inTextureId, const vek::gfx::Image& inImage) {
  vek::gfx::Image& entry = mTextureTable[inTextureId];
  if (inImage.GetFormat() == vek::gfx::PixelFormat_GreyAlpah8) {
    vek::gfx::Image converted;
    inImage.ConvertInto(converted, vek::gfx::PixelFormat_RGBA, 1);
    entry = converted;
  } else {
    entry = inImage;
  }
  return true;
}

template <class Pixel>
bool MyCPU3D<Pixel>::DrawTexture(int inTextureId, int inX, int inY, const vek::gfx::IntRect* inSourceRect,
                                 const vek::Colour* inColour) {
  vek::gfx::Image& texture = mTextureTable[inTextureId];
  if (!texture.IsValid()) return false;
  const vek::gfx::IntRect s =
      inSourceRect ? *inSourceRect : vek::gfx::IntRect{0, 0, int(texture.GetWidth()), int(texture.GetHeight())};
  vek::Rect c;
  if (mGUIRenderer) c = *mGUIRenderer->GetClip();
  const int left = std::clamp(inX, c.x0, c.x1), right = std::clamp(inX + s.Width(), c.x0, c.x1);
  const int top = std::clamp(inY, c.y0, c.y1), bottom = std::clamp(inY + s.Height(), c.y0, c.y1);
  const vek::Rect cut{s.left + (left - inX), s.top + (top - inY), s.left + (left - inX) + (right - left),
                      s.top + (top - inY) + (bottom - top)};
  if (cut.IsEmpty() || !mCurrentTarget) return true;
  if (inColour) {
    vek::gfx::DrawAlphaMask(texture, cut, *mCurrentTarget, left, top, *inColour);
  } else {
    // Blended over the target with the linear filter (the sizes match, so nothing is scaled).
    texture.DrawIntoClipped(cut, *mCurrentTarget, vek::Rect{left, top, right, bottom}, c, 0x12);
  }
  return true;
}

template <class Pixel>
bool MyCPU3D<Pixel>::DrawGlyphRun(int inTextureId, int inCount, int inX, int inY, const vek::gfx::IntRect* inRects,
                                  const vek::Colour* inColour) {
  if (!inRects || !HasTexture(inTextureId)) return false;
  int x = inX;
  for (int i = 0; i < inCount; ++i) {
    if (!DrawTexture(inTextureId, x, inY, &inRects[i], inColour)) return false;
    x += inRects[i].Width();
  }
  return true;
}

template class MyCPU3D<PackedPixel<1>>;
template class MyCPU3D<PackedPixel<2>>;
template class MyCPU3D<PackedPixel<5>>;
template class MyCPU3D<PackedPixel<8>>;
template class MyCPU3D<PackedPixel<9>>;

}  // namespace lumora
