#include "unit_webcam_service/gfx/image/IImageSurface.h"

#include "vek/AutoLock.h"

namespace vek::gfx {

namespace {
std::atomic<int32_t> gNextSurfaceId{0};
std::atomic<int32_t> gLiveSurfaces{0};
}  // namespace

IImageSurface::IImageSurface() : mId(gNextSurfaceId.fetch_add(1)) { gLiveSurfaces.fetch_add(1); }

IImageSurface::~IImageSurface() { gLiveSurfaces.fetch_sub(1); }

void IImageSurface::Release() {
  if (mRefCount.fetch_sub(1) == 1) delete this;
}

void IImageSurface::SetRect(int32_t inLeft, int32_t inTop, int32_t inRight, int32_t inBottom) {
  AutoLock guard(mLock);
  mLeft = inLeft;
  mTop = inTop;
  mRight = inRight;
  mBottom = inBottom;
}

Rect IImageSurface::GetRect() {
  AutoLock guard(mLock);
  return Rect{mLeft, mTop, mRight, mBottom};
}

int32_t IImageSurface::GetLiveSurfaceCount() { return gLiveSurfaces.load(); }

}  // namespace vek::gfx
