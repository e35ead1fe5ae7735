// A non-owning, typed window onto the pixels of an image: the pointer to the first visible pixel
// and a copy of the image's descriptor (width and height those of the rectangle for a rectangle
// view). Jobs build their views before any worker starts; workers then address pixel (x, y) as
// pointer + y * stride + x * sizeof(P) without touching the image.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"

#include "vek/Diagnostics.h"
#include "vek/Rect.h"

#include <cstdint>

namespace vek::gfx {

// Pixel elements of a view: N bytes, read and written as bytes.
template <int N>
struct PixelBytes {
  uint8_t mBytes[N];
};
using vekA = PixelBytes<1>;     // 8-bit grey or alpha
using vekBGR = PixelBytes<3>;   // BGR and RGB
using vekBGRA = PixelBytes<4>;  // BGRA and RGBA

template <class P>
class ImageView {
public:
  static constexpr int kPixelSize = int(sizeof(P));

  // The empty view: null pointer, a descriptor of zeros with pixel aspect 1.
  ImageView() = default;

  // The view of the image. An invalid image gives the empty view whatever the other arguments
  // say; an image of another pixel size is a programming error that ends the process. With
  // inTopDown a bottom-up image is viewed from its last stored row with the stride negated (the
  // rectangle is then ignored); otherwise a rectangle {left, top, right, bottom} crops the view.
  // The rectangle is neither clipped nor tested: the caller passes one that lies inside.
  ImageView(const Image& inImage, const Rect* inRect, bool inTopDown) { Init(inImage, inRect, inTopDown); }
  explicit ImageView(const Image& inImage) { Init(inImage, nullptr, false); }
  ImageView(const Image& inImage, const Rect& inRect) { Init(inImage, &inRect, false); }

  // The writable view: the plain view, then, for a valid image, the pointer taken from the image's
  // writable pixels (which makes its storage unique first). Done once, before any row is written.
  // Made writable first: a shared image is copied then, and the copy may have another stride.
  static ImageView Writable(Image& ioImage) {
    uint8_t* first = ioImage.IsValid() ? ioImage.GetWritablePixels() : nullptr;
    ImageView view(ioImage);
    if (ioImage.IsValid()) view.mPixels = reinterpret_cast<P*>(first);
    return view;
  }
  // The same cropped to a rectangle.
  static ImageView Writable(Image& ioImage, const Rect& inRect) {
    uint8_t* first = ioImage.IsValid() ? ioImage.GetWritablePixels() : nullptr;
    ImageView view(ioImage, inRect);
    if (ioImage.IsValid()) {
      view.mPixels = first == nullptr ? nullptr
                                      : reinterpret_cast<P*>(first + int64_t(inRect.y0) * view.mDescriptor.mStride +
                                                             int64_t(inRect.x0) * kPixelSize);
    }
    return view;
  }

  P* GetFirstPixel() const { return mPixels; }
  uint8_t* GetPixels() const { return reinterpret_cast<uint8_t*>(mPixels); }
  const ImageDescriptor& GetDescriptor() const { return mDescriptor; }
  int32_t GetWidth() const { return int32_t(mDescriptor.mWidth); }
  int32_t GetHeight() const { return int32_t(mDescriptor.mHeight); }
  int32_t GetStride() const { return mDescriptor.mStride; }
  uint8_t* GetRow(int32_t inY) const { return GetPixels() + int64_t(inY) * mDescriptor.mStride; }

  // A view whose rows run the other way: the pointer on the last row, the stride negated.
  ImageView Flipped() const {
    ImageView view(*this);
    if (mPixels != nullptr && mDescriptor.mHeight > 0) {
      view.mPixels = reinterpret_cast<P*>(GetRow(int32_t(mDescriptor.mHeight) - 1));
      view.mDescriptor.mStride = -mDescriptor.mStride;
    }
    return view;
  }

private:
  void Init(const Image& inImage, const Rect* inRect, bool inTopDown) {
    mDescriptor = ImageDescriptor();
    mPixels = nullptr;
    if (!inImage.IsValid()) return;
    AssertionFailure(inImage.GetBytesPerPixel() == kPixelSize, "ImageView", __LINE__,
                     "image.GetBytesPerPixel() == sizeof(P)");
    uint8_t* first = const_cast<uint8_t*>(inImage.GetPixels());
    mDescriptor = inImage.GetDescriptor();
    if (inTopDown && mDescriptor.mBottomUp != 0) {
      if (first != nullptr) first += int64_t(mDescriptor.mHeight - 1) * mDescriptor.mStride;
      mDescriptor.mStride = -mDescriptor.mStride;
    } else if (inRect != nullptr) {
      if (first != nullptr) first += int64_t(inRect->y0) * mDescriptor.mStride + int64_t(inRect->x0) * kPixelSize;
      mDescriptor.mWidth = uint32_t(inRect->x1 - inRect->x0);
      mDescriptor.mHeight = uint32_t(inRect->y1 - inRect->y0);
    }
    mPixels = reinterpret_cast<P*>(first);
  }

  P* mPixels = nullptr;
  ImageDescriptor mDescriptor;
};

}  // namespace vek::gfx
