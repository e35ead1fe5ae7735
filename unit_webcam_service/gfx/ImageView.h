// A non-owning window onto the pixels of an image with a fixed pixel size: the pointer to the first
// visible pixel and a copy of the image's descriptor (width and height those of the rectangle for a
// rectangle view). Jobs build their views before any worker starts; workers then address pixel
// (x, y) as pointer + y * stride + x * PixelSize without touching the image.
#pragma once

#include "unit_webcam_service/gfx/Image.h"
#include "unit_webcam_service/gfx/ImageDescriptor.h"

#include "vek/Diagnostics.h"
#include "vek/Rect.h"

#include <cstdint>

namespace vek::gfx {

template <int PixelSize>
class ImageView {
public:
  static constexpr int kPixelSize = PixelSize;

  ImageView() = default;

  // The view of the whole image, read only. An invalid image gives the empty view (null pointer,
  // width and height 0); an image of another pixel size is a programming error that ends the process.
  explicit ImageView(const Image& inImage) { Init(inImage, nullptr); }

  // The view of a rectangle inside the image (neither clipped nor tested: the caller passes one
  // that lies inside).
  ImageView(const Image& inImage, const Rect& inRect) { Init(inImage, &inRect); }

  // The writable view: as above, then, for a valid image, the pointer is taken from the image's
  // writable pixels (which makes its storage unique first). Done once, before any row is written.
  static ImageView Writable(Image& ioImage) {
    ImageView view(ioImage);
    if (ioImage.IsValid()) view.mPixels = ioImage.GetWritablePixels();
    return view;
  }
  static ImageView Writable(Image& ioImage, const Rect& inRect) {
    ImageView view(ioImage, inRect);
    if (ioImage.IsValid()) {
      view.mPixels = ioImage.GetWritablePixels();
      if (view.mPixels != nullptr)
        view.mPixels += int64_t(inRect.y0) * view.mDescriptor.mStride + int64_t(inRect.x0) * PixelSize;
    }
    return view;
  }

  uint8_t* GetPixels() const { return mPixels; }
  const ImageDescriptor& GetDescriptor() const { return mDescriptor; }
  int32_t GetWidth() const { return int32_t(mDescriptor.mWidth); }
  int32_t GetHeight() const { return int32_t(mDescriptor.mHeight); }
  int32_t GetStride() const { return mDescriptor.mStride; }
  uint8_t* GetRow(int32_t inY) const { return mPixels + int64_t(inY) * mDescriptor.mStride; }

  // A view whose rows run the other way: the pointer on the last row, the stride negated.
  ImageView Flipped() const {
    ImageView view(*this);
    if (mPixels != nullptr && mDescriptor.mHeight > 0) {
      view.mPixels = GetRow(int32_t(mDescriptor.mHeight) - 1);
      view.mDescriptor.mStride = -mDescriptor.mStride;
    }
    return view;
  }

private:
  void Init(const Image& inImage, const Rect* inRect) {
    mDescriptor = ImageDescriptor();
    mPixels = nullptr;
    if (!inImage.IsValid()) return;
    AssertionFailure(inImage.GetBytesPerPixel() == PixelSize, "ImageView", __LINE__,
                     "image.GetBytesPerPixel() == PixelSize");
    mPixels = const_cast<uint8_t*>(inImage.GetPixels());
    mDescriptor = inImage.GetDescriptor();
    if (inRect != nullptr) {
      if (mPixels != nullptr) mPixels += int64_t(inRect->y0) * mDescriptor.mStride + int64_t(inRect->x0) * PixelSize;
      mDescriptor.mWidth = uint32_t(inRect->x1 - inRect->x0);
      mDescriptor.mHeight = uint32_t(inRect->y1 - inRect->y0);
    }
  }

  uint8_t* mPixels = nullptr;
  ImageDescriptor mDescriptor;
};

}  // namespace vek::gfx
