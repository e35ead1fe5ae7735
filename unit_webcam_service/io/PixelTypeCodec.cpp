#include "unit_webcam_service/io/PixelTypeCodec.h"

namespace vek::image {

namespace {

template <class T>
const uint8_t* BytesOf(const ImageTmpl<T>& inImage) {
  return reinterpret_cast<const uint8_t*>(inImage.GetPixels());
}

template <class T>
uint8_t* BytesOf(ImageTmpl<T>& ioImage) {
  return reinterpret_cast<uint8_t*>(ioImage.GetPixels());
}

GreyImage* Ensure(std::unique_ptr<GreyImage>* ioImage, uint32_t inWidth, uint32_t inHeight) {
  return EnsureGreyImage(ioImage, inWidth, inHeight);
}
RGBImage* Ensure(std::unique_ptr<RGBImage>* ioImage, uint32_t inWidth, uint32_t inHeight) {
  return EnsureRGBImage(ioImage, inWidth, inHeight);
}
RGBAImage* Ensure(std::unique_ptr<RGBAImage>* ioImage, uint32_t inWidth, uint32_t inHeight) {
  return EnsureRGBAImage(ioImage, inWidth, inHeight);
}

// An image of the caller's: only a picture of its own size goes in.
template <class T>
class ImageTarget final : public PixelTypeCodec::PixelTarget {
public:
  explicit ImageTarget(T& ioImage) : mImage(ioImage) {}
  uint8_t* PixelsFor(uint32_t inWidth, uint32_t inHeight) override {
    return inWidth == mImage.GetWidth() && inHeight == mImage.GetHeight() ? BytesOf(mImage) : nullptr;
  }

private:
  T& mImage;
};

// An out slot: its image is reused at the picture's size, else replaced by one of that size.
template <class T>
class SlotTarget final : public PixelTypeCodec::PixelTarget {
public:
  explicit SlotTarget(std::unique_ptr<T>* ioSlot) : mSlot(ioSlot) {}
  uint8_t* PixelsFor(uint32_t inWidth, uint32_t inHeight) override {
    return BytesOf(*Ensure(mSlot, inWidth, inHeight));
  }

private:
  std::unique_ptr<T>* mSlot;
};

}  // namespace

bool PixelTypeCodec::ReadGrey(const Path& inPath, std::unique_ptr<GreyImage>* ioImage, ByteBuffer* ioExtra) {
  if (ioImage == nullptr) return false;
  SlotTarget target(ioImage);
  return DecodeFilePixels(inPath, kTypeGrey, target, ioExtra);
}

bool PixelTypeCodec::ReadRGB(const Path& inPath, std::unique_ptr<RGBImage>* ioImage, ByteBuffer* ioExtra) {
  if (ioImage == nullptr) return false;
  SlotTarget target(ioImage);
  return DecodeFilePixels(inPath, kTypeRGB, target, ioExtra);
}

bool PixelTypeCodec::ReadRGBA(const Path& inPath, std::unique_ptr<RGBAImage>* ioImage, ByteBuffer* ioExtra) {
  if (ioImage == nullptr) return false;
  SlotTarget target(ioImage);
  return DecodeFilePixels(inPath, kTypeRGBA, target, ioExtra);
}

bool PixelTypeCodec::WriteGrey(const Path& inPath, const GreyImage& inImage, const ByteBuffer* inExtra) {
  return EncodeFilePixels(inPath, kTypeGrey, inImage.GetWidth(), inImage.GetHeight(), BytesOf(inImage), inExtra,
                          nullptr);
}

bool PixelTypeCodec::WriteRGB(const Path& inPath, const RGBImage& inImage, const ByteBuffer* inExtra,
                              const StereoInfo* inStereo) {
  if (inStereo != nullptr && !AcceptsStereo(*inStereo)) return false;
  return EncodeFilePixels(inPath, kTypeRGB, inImage.GetWidth(), inImage.GetHeight(), BytesOf(inImage), inExtra,
                          inStereo);
}

bool PixelTypeCodec::WriteRGBA(const Path& inPath, const RGBAImage& inImage, const ByteBuffer* inExtra,
                               const StereoInfo* inStereo) {
  if (!SupportsAlpha()) return WriteRGB(inPath, inImage.ToRGB(), inExtra, inStereo);
  if (inStereo != nullptr && !AcceptsStereo(*inStereo)) return false;
  return EncodeFilePixels(inPath, kTypeRGBA, inImage.GetWidth(), inImage.GetHeight(), BytesOf(inImage), inExtra,
                          inStereo);
}

bool PixelTypeCodec::DecodeGrey(const RawImageData* inRaw, GreyImage* ioImage) {
  if (ioImage == nullptr) return false;
  ImageTarget target(*ioImage);
  return DecodeDataPixels(inRaw, kTypeGrey, target);
}

bool PixelTypeCodec::DecodeRGB(const RawImageData* inRaw, RGBImage* ioImage) {
  if (ioImage == nullptr) return false;
  ImageTarget target(*ioImage);
  return DecodeDataPixels(inRaw, kTypeRGB, target);
}

bool PixelTypeCodec::DecodeRGBA(const RawImageData* inRaw, RGBAImage* ioImage) {
  if (ioImage == nullptr) return false;
  ImageTarget target(*ioImage);
  return DecodeDataPixels(inRaw, kTypeRGBA, target);
}

bool PixelTypeCodec::DecodeGreyNew(const RawImageData* inRaw, std::unique_ptr<GreyImage>* ioImage) {
  if (ioImage == nullptr) return false;
  SlotTarget target(ioImage);
  return DecodeDataPixels(inRaw, kTypeGrey, target);
}

bool PixelTypeCodec::DecodeRGBNew(const RawImageData* inRaw, std::unique_ptr<RGBImage>* ioImage) {
  if (ioImage == nullptr) return false;
  SlotTarget target(ioImage);
  return DecodeDataPixels(inRaw, kTypeRGB, target);
}

bool PixelTypeCodec::DecodeRGBANew(const RawImageData* inRaw, std::unique_ptr<RGBAImage>* ioImage) {
  if (ioImage == nullptr) return false;
  SlotTarget target(ioImage);
  return DecodeDataPixels(inRaw, kTypeRGBA, target);
}

bool PixelTypeCodec::EncodeGrey(const GreyImage& inImage, std::unique_ptr<RawImageData>* ioRaw) {
  return EncodeDataPixels(ioRaw, kTypeGrey, inImage.GetWidth(), inImage.GetHeight(), BytesOf(inImage));
}

bool PixelTypeCodec::EncodeRGB(const RGBImage& inImage, std::unique_ptr<RawImageData>* ioRaw) {
  return EncodeDataPixels(ioRaw, kTypeRGB, inImage.GetWidth(), inImage.GetHeight(), BytesOf(inImage));
}

bool PixelTypeCodec::EncodeRGBA(const RGBAImage& inImage, std::unique_ptr<RawImageData>* ioRaw) {
  if (!SupportsAlpha()) return EncodeRGB(inImage.ToRGB(), ioRaw);
  return EncodeDataPixels(ioRaw, kTypeRGBA, inImage.GetWidth(), inImage.GetHeight(), BytesOf(inImage));
}

}  // namespace vek::image
