// The factories of the image-backed, crop, flip, mirror, RGB access, format and random-access sources.
#include "unit_webcam_service/gfx/source/CropImageSource.h"
#include "unit_webcam_service/gfx/source/FlipImageSource.h"
#include "unit_webcam_service/gfx/source/FlipXImageSource.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/RGBAAccessSource.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"

#include "vek/PixelFormat.h"

namespace vek::gfx {

ImageSourcePtr MakeImageSource(const Image& inImage) { return std::make_unique<ImageImageSource<Image>>(inImage); }

ImageSourcePtr MakeImageSourceRef(const Image& inImage) {
  return std::make_unique<ImageImageSource<const Image&>>(inImage);
}

ImageSourcePtr MakeCropSource(ImageSourcePtr inSource, int inLeft, int inTop, int inRight, int inBottom) {
  if (!inSource) return nullptr;
  const int width = inSource->GetWidth();
  const int height = inSource->GetHeight();
  if (inLeft < 0 || inRight < 0 || int64_t(inLeft) + inRight >= width || inTop < 0 || inBottom < 0 ||
      int64_t(inTop) + inBottom >= height)
    return nullptr;
  return std::make_unique<CropImageSource>(std::move(inSource), inLeft, inTop, inRight, inBottom);
}

ImageSourcePtr MakeFlipSource(ImageSourcePtr inSource) {
  if (!inSource) return nullptr;
  return std::make_unique<FlipImageSource>(std::move(inSource));
}

ImageSourcePtr MakeFlipXSource(ImageSourcePtr inSource) {
  if (!inSource) return nullptr;
  switch (const int bytes = GetBytesPerPixel(inSource->GetFormat())) {
    case 1: return std::make_unique<TFlipXImageSource<char>>(std::move(inSource));
    case 3: return std::make_unique<TFlipXImageSource<vekRGB_T<unsigned char, int>>>(std::move(inSource));
    case 4: return std::make_unique<TFlipXImageSource<int>>(std::move(inSource));
    default: return std::make_unique<FlipXImageSource>(std::move(inSource), bytes);
  }
}

ImageSourcePtr MakeRGBAAccessSource(const ImageView<vekBGR>& inView) {
  // Rows run downward from the pixel pointer; a view turned upward is not taken.
  if (inView.GetStride() < 0) return nullptr;
  return std::make_unique<RGBAAccessSource>(inView);
}

namespace {

// The whole image converted into inFormat, or the empty image when no conversion exists.
Image ConvertWholeImage(const Image& inImage, int inFormat) {
  Image result(inImage.GetWidth(), inImage.GetHeight(), inFormat);
  if (!result.IsValid() || !ConvertImageInto(inImage, result)) return Image();
  return result;
}

}  // namespace

ImageSourcePtr MakeFormatSource(ImageSourcePtr inSource, int inFormat) {
  if (!inSource || inSource->GetFormat() == inFormat) return inSource;
  auto transform = std::make_unique<TransformImageSource>(std::move(inSource), inFormat);
  if (transform->HasTransform()) return transform;
  inSource = transform->TakeSource();
  transform.reset();
  if (const Image* backing = inSource->GetImage()) {
    Image converted = ConvertWholeImage(*backing, inFormat);
    return MakeImageSource(converted);
  }
  const Image rendered = RenderToImage(std::move(inSource), true);
  return MakeImageSource(ConvertWholeImage(rendered, inFormat));
}

ImageSourcePtr MakeRandomAccessSource(ImageSourcePtr inSource, int inFormat) {
  if (!inSource) return nullptr;
  if (inFormat != 0 && inFormat != inSource->GetFormat()) inSource = MakeFormatSource(std::move(inSource), inFormat);
  if (inSource->GetValidRowCount() == inSource->GetHeight()) return inSource;
  return MakeImageSource(RenderToImage(std::move(inSource), true));
}

}  // namespace vek::gfx
