// A plain typed pixel array: rows of exactly width elements with nothing between them. An image
// that allocated its pixels keeps one guard byte 'E' right after the last pixel and checks it when
// it ends, so code that wrote past the end is caught; a view over someone else's pixels frees
// nothing and has no guard.
#pragma once

#include "unit_webcam_service/gfx/ip/TRGB.h"

#include <cstddef>
#include <cstdint>

namespace vek::ip {

template <class T>
class Image {
public:
  static constexpr uint8_t kGuard = 'E';

  Image() = default;
  // An owned image of the size (pixel values undefined).
  Image(int inWidth, int inHeight) { Resize(inWidth, inHeight); }
  // A view over the caller's pixels, which must outlive it.
  Image(T* inPixels, int inWidth, int inHeight) : mWidth(inWidth), mHeight(inHeight), mPixels(inPixels) {}
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Owned storage of the size; the old pixel values are not kept. Nothing happens when an owned
  // image already has the size. A size that is not positive, or storage that cannot be had, leaves
  // an owned image of no pixels.
  void Resize(int inWidth, int inHeight);

  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }
  bool IsOwned() const { return mOwned != 0; }
  T* GetPixels() { return mPixels; }
  const T* GetPixels() const { return mPixels; }
  T* GetRow(int inY) { return mPixels + static_cast<size_t>(inY) * static_cast<size_t>(mWidth); }
  const T* GetRow(int inY) const { return mPixels + static_cast<size_t>(inY) * static_cast<size_t>(mWidth); }
  // The guard's byte offset from the first pixel.
  size_t GetGuardOffset() const { return GetPixelCount() * sizeof(T); }
  size_t GetPixelCount() const { return static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight); }

private:
  void Free();

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  uint8_t mOwned = 0;
  T* mPixels = nullptr;
};

extern template class Image<unsigned short>;
extern template class Image<TRGB<unsigned char>>;

}  // namespace vek::ip
