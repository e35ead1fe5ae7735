#include "unit_webcam_service/gfx/ip/Image.h"

#include "vek/Diagnostics.h"

#include <new>

namespace vek::ip {

template <class T>
Image<T>::~Image() {
  Free();
}

template <class T>
void Image<T>::Free() {
  if (!mOwned) return;
  // A changed guard means something wrote past the last pixel: stop before freeing anything.
  VEK_ASSERT(reinterpret_cast<const uint8_t*>(mPixels)[GetGuardOffset()] == kGuard);
  delete[] mPixels;
  mPixels = nullptr;
  mOwned = 0;
}

template <class T>
void Image<T>::Resize(int inWidth, int inHeight) {
  if (mOwned && inWidth == mWidth && inHeight == mHeight) return;
  Free();
  mWidth = inWidth > 0 && inHeight > 0 ? inWidth : 0;
  mHeight = inWidth > 0 && inHeight > 0 ? inHeight : 0;
  mPixels = new (std::nothrow) T[GetPixelCount() + 1];
  if (!mPixels) {
    mWidth = mHeight = 0;
    mPixels = new T[1];
  }
  reinterpret_cast<uint8_t*>(mPixels)[GetGuardOffset()] = kGuard;
  mOwned = 1;
}

template class Image<unsigned short>;
template class Image<TRGB<unsigned char>>;

}  // namespace vek::ip
