#include "unit_webcam_service/render/SourceLayout.h"

#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/RenderTask.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace vek::gfx {

namespace {

// Truncation toward zero that stays defined for values out of range (a zero divisor of a caller).
int32_t Trunc(double inValue) {
  if (std::isnan(inValue)) return 0;
  if (inValue >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (inValue <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(inValue);
}

Rect FromIntRect(const IntRect& inRect) { return Rect{inRect.left, inRect.top, inRect.right, inRect.bottom}; }
IntRect ToIntRect(const Rect& inRect) { return IntRect{inRect.x0, inRect.y0, inRect.x1, inRect.y1}; }

void SwapAxes(Rect& ioRect) {
  std::swap(ioRect.x0, ioRect.y0);
  std::swap(ioRect.x1, ioRect.y1);
}

}  // namespace

void CropToAspect(int* ioX, int* ioY, uint32_t* ioWidth, uint32_t* ioHeight, double inPixelAspect,
                  double inAspectDivisor, int inPercent, uint32_t inDestWidth, uint32_t inDestHeight) {
  if (inPercent <= 0) return;
  const uint32_t w = *ioWidth, h = *ioHeight;
  double ew = double(w) * inPixelAspect;
  if (inAspectDivisor > 0.0) ew /= inAspectDivisor;
  // Nothing to measure an aspect by.
  if (h == 0 || inDestHeight == 0 || !(ew > 0.0)) return;
  const double minFactor = 1.0 - inPercent / 100.0;
  if (ew / h > double(inDestWidth) / inDestHeight) {
    const int32_t n = Trunc(inDestHeight * ew / h);
    if (n <= 0) return;
    const double f = std::max(double(inDestWidth) / n, minFactor);
    const uint32_t cropped = uint32_t(std::max(0, Trunc(w * f)));
    *ioX += int((w - cropped) / 2);
    *ioWidth = cropped;
  } else {
    const int32_t n = Trunc(h * double(inDestWidth) / ew);
    if (n <= 0) return;
    const double f = std::max(double(inDestHeight) / n, minFactor);
    const uint32_t cropped = uint32_t(std::max(0, Trunc(h * f)));
    *ioY += int((h - cropped) / 2);
    *ioHeight = cropped;
  }
}

double FitScale(const Rect& inSource, const Rect& inDest, double inPixelAspect, double inAspectDivisor,
                double inMaxCrop, double inMaxZoom) {
  const double sw = inSource.Width(), sh = inSource.Height();
  const double dw = inDest.Width(), dh = inDest.Height();
  if (sw <= 0.0 || sh <= 0.0 || dh <= 0.0) return std::min(0.0, inMaxZoom);
  const double divisor = inAspectDivisor > 0.0 ? inAspectDivisor : 1.0;
  const double ew = sw * inPixelAspect / divisor;
  double u = dw / dh > ew / sh ? dh / sh : dw / ew;
  if (u < inMaxZoom) {
    // The displayed width takes the divisor as given (a caller's 0 or less is not replaced here).
    const int32_t W = Trunc(sw * u * inPixelAspect / inAspectDivisor + 0.5);
    const int32_t H = Trunc(sh * u + 0.5);
    double maxCrop = inMaxCrop;
    if (maxCrop > 0.0 && (W < dw || H < dh) && W > 0 && H > 0) {
      if (maxCrop >= 1.0) maxCrop = 0.9999;
      const double r = double(W) / H;
      int32_t croppedH = 0;
      if (W < dw) {
        croppedH = Trunc(dw / r);
        if (croppedH > 0 && (croppedH - dh) / croppedH > maxCrop) croppedH = Trunc(dh / (1.0 - maxCrop));
      } else {
        int32_t croppedW = Trunc(dh * r);
        if (croppedW > 0 && (croppedW - dw) / croppedW > maxCrop) {
          croppedW = Trunc(dw / (1.0 - maxCrop));
          croppedH = Trunc(croppedW / r);
        } else {
          croppedH = int32_t(dh);
        }
      }
      u = croppedH / sh;
    }
  }
  return std::min(u, inMaxZoom);
}

int SourceLayout::ApplyStereo(lumora::RenderTask* inTask) {
  double a = inTask->MapDepthStrength(mStereoA);
  double b = inTask->MapConvergence(1.0 - mStereoB);
  double c = inTask->MapViewSeparation(mStereoC);
  int d = 0, e = 0, g = 0;
  if (!mStereo) {
    a = b = c = 0.0;
  } else {
    if (inTask->UsesDepthStrength() && inTask->UsesConvergence()) {
      const float m = float(mSourceWindow.Width() * (a * 0.05));
      d = Trunc((1.0 - b) * m);
      e = Trunc(-(m * b));
      g = std::max(std::abs(d), std::abs(e));
      c = 0.0;
    }
    if (inTask->UsesViewSeparation()) {
      d = e = Trunc(lumora::ViewOffset(c, uint32_t(mSourceBounds.Width()), 0, 2));
      g = std::abs(d);
      a = b = 0.0;
    }
  }
  inTask->SetDepthStrength(a);
  inTask->SetConvergence(b);
  inTask->SetViewSeparation(c);
  inTask->SetMaxShift(d);
  inTask->SetMinShift(e);
  return g;
}

void SourceLayout::Apply(lumora::RenderTask* inTask, bool inWithBounds) {
  if (!inTask) return;
  ApplyStereo(inTask);
  const IntRect bounds = ToIntRect(mSourceBounds);
  inTask->SetRects(ToIntRect(mSourceWindow), ToIntRect(mDestWindow), inWithBounds ? &bounds : nullptr);
}

bool SourceLayout::Layout(lumora::RenderTask* inTask) {
  if (!inTask) return false;
  // 1. The whole source; the pixel aspect of a source that gives none is 1.
  double aspect = inTask->GetPixelAspect();
  if (aspect <= 0.01) aspect = 1.0;
  mSourceBounds = FromIntRect(inTask->GetSourceBounds());
  Rect src = mSourceBounds;
  double cx = mCentreX, cy = mCentreY;
  const double boundsW = mSourceBounds.Width(), boundsH = mSourceBounds.Height();

  // 2. A mirrored destination is laid out unmirrored and mirrored back at the end.
  const bool flip = mDestRect.x1 < mDestRect.x0;
  Rect dst = mDestRect;
  if (flip) std::swap(dst.x0, dst.x1);
  mDestWindow = dst;

  // 3.
  const int g = ApplyStereo(inTask);

  // 4.
  if (mSwapAxes) {
    SwapAxes(src);
    SwapAxes(dst);
    std::swap(cx, cy);
    aspect = 1.0 / aspect;
  }

  if (mMode != 0) {
    // 6. Stereo margins.
    if (mMode == 3) {
      const int k = src.Width() != 0 ? int((int64_t(src.Height()) * g) / src.Width()) : 0;
      src.y0 += k;
      src.y1 -= k;
    }
    if (mMode == 2 || mMode == 3) {
      src.x0 += g;
      src.x1 -= g;
    }
    if (mAspectDivisor <= 0.0) mAspectDivisor = 1.0;

    // 7. Reset: zoom and centre from a crop to the destination's aspect.
    if (mReset) {
      cx = cy = 0.5;
      int x0 = 0, y0 = 0;
      uint32_t w = uint32_t(std::max(0, src.Width())), h = uint32_t(std::max(0, src.Height()));
      CropToAspect(&x0, &y0, &w, &h, aspect, mAspectDivisor, 100, uint32_t(std::max(0, dst.Width())),
                   uint32_t(std::max(0, dst.Height())));
      double span = 0.0, extent = 0.0;
      if (int64_t(w) < src.Width()) {
        const double frac = boundsW != 0.0 ? (double(w) - src.x0) / boundsW : 0.0;
        cx = (1.0 - frac) * mFill + frac * 0.5;
        span = double(w) - src.x0;
        extent = mDestRect.Width();
      } else {
        const double frac = boundsH != 0.0 ? (double(h) - src.y0) / boundsH : 0.0;
        cy = (1.0 - frac) * mFill + frac * 0.5;
        span = double(h) - src.y0;
        extent = mDestRect.Height();
      }
      // An empty span leaves the zoom to the fit below.
      mZoom = span != 0.0 ? extent / span : 0.0;
      if (mFill > 1.0) {
        const double f = FitScale(src, dst, aspect, mAspectDivisor, mMaxCrop, mMaxZoom);
        mZoom = (mFill - 1.0) * f + (2.0 - mFill) * mZoom;
        if (mFill > 2.0) mZoom = f;
      }
      mRecompute = false;
      mReset = false;
    }

    // 8.
    if (mRecompute || mZoom <= 0.0) {
      mZoom = FitScale(src, dst, aspect, mAspectDivisor, mMaxCrop, mMaxZoom);
      mRecompute = false;
    }

    // 9. Displayed size, at most the destination's.
    int32_t H = Trunc(src.Height() * mZoom + 0.5);
    int32_t W = Trunc(src.Width() * mZoom * aspect / mAspectDivisor + 0.5);
    double sx = 1.0, sy = 1.0;
    if (W > dst.Width()) {
      sx = double(dst.Width()) / W;
      W = dst.Width();
    }
    if (H > dst.Height()) {
      sy = double(dst.Height()) / H;
      H = dst.Height();
    }
    if (mMaxStretch > 0.0) {
      if (W == dst.Width() && H < dst.Height() && H > 0)
        H = Trunc(H * (1.0 + std::min(double(dst.Height()) / H - 1.0, mMaxStretch)));
      else if (H == dst.Height() && W < dst.Width() && W > 0)
        W = Trunc(W * (1.0 + std::min(double(dst.Width()) / W - 1.0, mMaxStretch)));
    }

    // 10. The shown window, centred on the chosen point and kept inside the available one.
    const Rect available = src;
    src.x0 = Trunc(src.x0 * sx);
    src.x1 = Trunc(src.x1 * sx);
    src.y0 = Trunc(src.y0 * sy);
    src.y1 = Trunc(src.y1 * sy);
    const int32_t aw = src.Width(), ah = src.Height();
    const int32_t px = Trunc(boundsW * cx + 0.5), py = Trunc(boundsH * cy + 0.5);
    src.x0 = px - aw / 2;
    src.x1 = src.x0 + aw;
    src.y0 = py - ah / 2;
    src.y1 = src.y0 + ah;
    if (aw <= available.Width() && ah <= available.Height()) {
      if (src.x0 < available.x0) {
        src.x1 += available.x0 - src.x0;
        src.x0 = available.x0;
      }
      if (src.x1 > available.x1) {
        src.x0 -= src.x1 - available.x1;
        src.x1 = available.x1;
      }
      if (src.y0 < available.y0) {
        src.y1 += available.y0 - src.y0;
        src.y0 = available.y0;
      }
      if (src.y1 > available.y1) {
        src.y0 -= src.y1 - available.y1;
        src.y1 = available.y1;
      }
    }

    // 11. Destination centred, or following a window that was clamped away from the centre point.
    double dx = dst.x0 + dst.Width() / 2, dy = dst.y0 + dst.Height() / 2;
    if (mKeepCentre && aw > 0 && ah > 0) {
      dx += ((src.x0 + aw / 2) - boundsW * cx) * W / aw;
      dy += ((src.y0 + ah / 2) - boundsH * cy) * H / ah;
    }
    dst.x0 = Trunc(dx) - W / 2;
    dst.y0 = Trunc(dy) - H / 2;
    dst.x1 = dst.x0 + W;
    dst.y1 = dst.y0 + H;

    // 12. Narrowed (4) or widened (5) by the stereo margin.
    if (src.Width() > 0 && (mMode == 4 || mMode == 5)) {
      const int s = int(int64_t(dst.Width()) * g / src.Width());
      if (mMode == 4) {
        src.x0 += g;
        src.x1 -= 2 * g;
        dst.x0 += s;
        dst.x1 -= 2 * s;
      } else {
        src.x0 -= g;
        src.x1 += g;
        dst.x0 -= s;
        dst.x1 += s;
      }
    }
  }

  // 13.
  if (mSwapAxes) {
    SwapAxes(src);
    SwapAxes(dst);
  }
  if (flip) std::swap(dst.x0, dst.x1);

  // 14.
  if (!mKeepCentre) {
    if (boundsW != 0.0) mCentreX = ((src.x0 + src.x1) * 0.5 - 0.5) / boundsW;
    if (boundsH != 0.0) mCentreY = ((src.y0 + src.y1) * 0.5 - 0.5) / boundsH;
  }

  // 15.
  mSourceWindow = src;
  mDestWindow = dst;
  ApplyStereo(inTask);
  inTask->SetRects(ToIntRect(mSourceWindow), ToIntRect(mDestWindow), nullptr);
  return true;
}

}  // namespace vek::gfx
