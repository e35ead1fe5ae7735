#include "unit_webcam_service/render/HQCPUSrcDepthRenderTaskImpl.h"

#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/render/Gfx3D.h"
#include "unit_webcam_service/render/GfxSurface.h"
#include "unit_webcam_service/render/LayeredViewSynthesis.h"
#include "unit_webcam_service/render/SourceLayerPreparation.h"

#include "vek/PixelFormat.h"
#include "vek/Rect.h"

#include <utility>

namespace lumora {

namespace {

constexpr int kPlainDraw = 9;       // no alpha blending
constexpr int kResampledDraw = 10;  // no alpha blending, area resampling when the sizes differ

int32_t Area(const vek::gfx::IntRect& inRect) {
  const uint32_t w = uint32_t(inRect.right) - uint32_t(inRect.left);
  const uint32_t h = uint32_t(inRect.bottom) - uint32_t(inRect.top);
  return int32_t(h * w);
}

vek::Rect ToRect(const vek::gfx::IntRect& inRect) {
  return vek::Rect{inRect.left, inRect.top, inRect.right, inRect.bottom};
}

}  // namespace

HQCPUSrcDepthRenderTaskImpl::HQCPUSrcDepthRenderTaskImpl(CPU3D* inDevice, const vek::gfx::ImageDescriptor& inDescriptor)
    : mDevice(inDevice), mSourceDescriptor(inDescriptor) {
  mSourceBounds = vek::gfx::IntRect{0, 0, int32_t(inDescriptor.mWidth), int32_t(inDescriptor.mHeight)};
  mPixelAspect = inDescriptor.mPixelAspect;
  mUsesDepthStrength = true;
  mUsesConvergence = true;
  mUsesViewSeparation = false;
}

bool HQCPUSrcDepthRenderTaskImpl::SetSource(GfxSurface* inSource) {
  if (!inSource) return false;
  vek::gfx::Image image = inSource->GetImage(0, 0);
  inSource->EndImageAccess();
  if (!image.GetPixels() || image.GetWidth() != mSourceDescriptor.mWidth ||
      image.GetHeight() != mSourceDescriptor.mHeight || image.GetFormat() != mSourceDescriptor.mFormat)
    return false;
  mSourceImage = std::move(image);
  mSourcePixels = mSourceImage.GetPixels();
  return mSourcePixels != nullptr;
}

bool HQCPUSrcDepthRenderTaskImpl::SetDepth(GfxSurface* inDepth) {
  if (!inDepth) return false;
  mDepthImage = inDepth->GetImage(0, 0);
  inDepth->EndImageAccess();
  mDepthPixels = mDepthImage.GetPixels();
  mDepthDescriptor = mDepthImage.GetDescriptor();
  return mDepthDescriptor.IsValid();
}

bool HQCPUSrcDepthRenderTaskImpl::RenderRows(int) { return RenderView(0, 1, 1.0); }

bool HQCPUSrcDepthRenderTaskImpl::RenderView(int inView, int inViewCount, double) {
  if (Area(mSourceRect) == 0 || Area(mTargetRect) == 0) return false;
  if (mLayers.empty()) {
    // Without a source nothing is built; the next render tries again.
    if (!mSourcePixels) return false;
    // The stored pictures themselves: SetSource keeps only pictures of the task's own layout.
    const vek::gfx::Image depth = mDepthPixels ? mDepthImage : vek::gfx::Image();
    CreateLayeredSourceDepth(mSourceImage, depth, mLayers, mBlurMap);
  }
  if (mLayers.empty()) return false;

  const double strength = mDepthStrength, convergence = mConvergence;
  vek::gfx::Image viewDepth;
  vek::gfx::Image view = RenderViewFromLayeredSourceDepth(inView, inViewCount, strength, convergence, mLayers, viewDepth);
  if (!view.IsValid()) return false;
  FillViewHoles(view);
  BlurDepthDiscontinuities(view, inView, inViewCount, strength, convergence, viewDepth, mBlurMap, mLayers[0].mDepth,
                           mLayers[0].mDiscontinuityThreshold);
  view = vek::gfx::RedrawImage(view, vek::gfx::PixelFormat_RGB, 0, 0, 0, kPlainDraw);
  vek::gfx::Image* target = mDevice ? mDevice->GetCurrentTarget() : nullptr;
  if (!target || !view.IsValid()) return false;
  view.DrawInto(ToRect(mSourceRect), *target, ToRect(mTargetRect), kResampledDraw);
  return true;
}

}  // namespace lumora
