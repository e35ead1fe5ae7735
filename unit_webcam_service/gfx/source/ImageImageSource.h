// Sources backed by an image: every row points into the image and stays valid for the source's
// life. The by-value form holds a shared copy of the image (keeping its pixels alive); the
// by-reference form points at the caller's image, which must outlive the source and its clones.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/source/ImageSource.h"

#include <cstring>

namespace vek::gfx {

template <class T>
class ImageImageSource;

// Operations shared by both forms, over the image that Held() names.
template <class Derived>
class ImageBackedSource : public ImageDataSourceBase {
public:
  int GetWidth() const override { return int(Held().GetWidth()); }
  int GetHeight() const override { return int(Held().GetHeight()); }
  int GetFormat() const override { return Held().GetFormat(); }
  const uint8_t* GetRow(int inY) override { return Held().GetRow(inY); }
  void ReadRow(int inY, void* outRow) override {
    const int32_t bytes = Held().GetBytesPerPixel();
    if (bytes > 0) std::memcpy(outRow, Held().GetRow(inY), size_t(Held().GetWidth()) * size_t(bytes));
  }
  int GetValidRowCount() const override { return GetHeight(); }
  const Image* GetImage() const override { return &Held(); }

protected:
  using ImageDataSourceBase::ImageDataSourceBase;

private:
  const Image& Held() const { return static_cast<const Derived*>(this)->GetHeldImage(); }
};

template <>
class ImageImageSource<Image> : public ImageBackedSource<ImageImageSource<Image>> {
public:
  explicit ImageImageSource(const Image& inImage, const ImageSourcePropertyMap* inProperties = nullptr)
      : ImageBackedSource(inProperties), mImage(inImage) {}
  ImageSourcePtr Clone() const override { return std::make_unique<ImageImageSource>(mImage, &mProperties); }
  const Image& GetHeldImage() const { return mImage; }

private:
  Image mImage;
};

template <>
class ImageImageSource<const Image&> : public ImageBackedSource<ImageImageSource<const Image&>> {
public:
  explicit ImageImageSource(const Image& inImage, const ImageSourcePropertyMap* inProperties = nullptr)
      : ImageBackedSource(inProperties), mImage(&inImage) {}
  ImageSourcePtr Clone() const override { return std::make_unique<ImageImageSource>(*mImage, &mProperties); }
  const Image& GetHeldImage() const { return *mImage; }

private:
  const Image* mImage;
};

ImageSourcePtr MakeImageSource(const Image& inImage);
ImageSourcePtr MakeImageSourceRef(const Image& inImage);

}  // namespace vek::gfx
