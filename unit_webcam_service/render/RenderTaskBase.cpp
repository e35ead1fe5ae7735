#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/RenderTask.h"

namespace lumora {

void RenderTaskBase::SetRects(const vek::gfx::IntRect& inSourceRect, const vek::gfx::IntRect& inTargetRect,
                              const vek::gfx::IntRect* inSourceBounds) {
  mSourceRect = inSourceRect;
  mTargetRect = inTargetRect;
  if (inSourceBounds) mSourceBounds = *inSourceBounds;
}

std::pair<double, double> RenderTaskBase::GetViewMapping(const double inPoint[2]) {
  std::pair<double, double> result{0.0, 0.0};
  const double w = double(mSourceBounds.Width()), h = double(mSourceBounds.Height());
  if (w <= 0.0 || h <= 0.0) return result;
  const double a = mSourceRect.left / w, b = mSourceRect.right / w;
  if (mTargetRect.left != mTargetRect.right && a != b)
    result.first = a + (inPoint[0] - mTargetRect.left) * ((b - a) / double(mTargetRect.right - mTargetRect.left));
  const double c = mSourceRect.top / h, d = mSourceRect.bottom / h;
  if (mTargetRect.top != mTargetRect.bottom && c != d)
    result.second = c + (inPoint[1] - mTargetRect.top) * ((d - c) / double(mTargetRect.bottom - mTargetRect.top));
  return result;
}

unsigned GetSourceViewIndex(unsigned inIndex, unsigned inToCount, unsigned inFromCount) {
  return MapViewIndex(inIndex, inFromCount, inToCount);
}

}  // namespace lumora
