// A reference-counted surface through which a capture source lends a locked sample buffer as an
// image. Implementations give the image in Lock and count nested locks themselves.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/CriticalSection.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class IImageSurface {
public:
  // An image over the surface's pixels (the empty image when they cannot be had).
  virtual void Lock(Image& outImage) = 0;
  // Undoes one Lock; the last one gives the pixels back.
  virtual void Unlock() = 0;
  virtual ~IImageSurface();

  void AddRef() { mRefCount.fetch_add(1); }
  // The surface deletes itself when the last reference goes.
  void Release();
  // The visible rectangle (x1 and y1 exclusive); all zero means the whole image.
  void SetRect(int32_t inLeft, int32_t inTop, int32_t inRight, int32_t inBottom);
  Rect GetRect();
  int32_t GetId() const { return mId; }

  // Surfaces alive in the process.
  static int32_t GetLiveSurfaceCount();

protected:
  IImageSurface();
  IImageSurface(const IImageSurface&) = delete;
  IImageSurface& operator=(const IImageSurface&) = delete;

  int32_t mLeft = 0;
  int32_t mTop = 0;
  int32_t mRight = 0;
  int32_t mBottom = 0;
  std::atomic<int32_t> mRefCount{1};
  int32_t mId;
  CriticalSection mLock;  // the rectangle and the implementation's lock state
};

}  // namespace vek::gfx
