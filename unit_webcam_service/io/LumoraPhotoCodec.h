// The system's own still-photo container: one encoded picture (JPEG, PNG or BMP bytes, exactly as
// such a file holds them) beside an opaque block of photo data. Layout, big-endian: the magic
// "LumoraPhoto" with a zero byte (12 bytes), a version byte (1), the photo data length E and the
// picture length N (4 bytes each), the photo data, the picture's format code (4 bytes), the picture.
// Every pixel operation is handed to a codec of the inner picture's format.
#pragma once

#include "unit_webcam_service/io/ImageCodec.h"

#include <cstdint>

namespace vek::image {

class LumoraPhotoCodec : public ImageCodec {
public:
  static std::unique_ptr<ImageCodec> Create();
  // The file opens and begins with the 12 magic bytes.
  static bool IsContainerFile(const Path& inPath);

  static constexpr uint8_t kMagic[12] = {'L', 'u', 'm', 'o', 'r', 'a', 'P', 'h', 'o', 't', 'o', 0};
  static constexpr uint8_t kVersion = 1;

  bool ReadGrey(const Path& inPath, std::unique_ptr<GreyImage>* ioImage, ByteBuffer* ioExtra) override;
  bool ReadRGB(const Path& inPath, std::unique_ptr<RGBImage>* ioImage, ByteBuffer* ioExtra) override;
  bool ReadRGBA(const Path& inPath, std::unique_ptr<RGBAImage>* ioImage, ByteBuffer* ioExtra) override;
  bool ReadRaw(const Path& inPath, RawImageData* ioRaw, ByteBuffer* ioExtra, uint32_t& outWidth, uint32_t& outHeight,
               StereoInfo* outStereo) override;
  bool WriteGrey(const Path& inPath, const GreyImage& inImage, const ByteBuffer* inExtra) override;
  bool WriteRGB(const Path& inPath, const RGBImage& inImage, const ByteBuffer* inExtra,
                const StereoInfo* inStereo) override;
  bool WriteRGBA(const Path& inPath, const RGBAImage& inImage, const ByteBuffer* inExtra,
                 const StereoInfo* inStereo) override;
  // Both the picture and the extra buffer must be given.
  bool WriteRaw(const Path& inPath, const RawImageData* inRaw, const ByteBuffer* inExtra) override;
  bool GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) override;
  bool DecodeGrey(const RawImageData* inRaw, GreyImage* ioImage) override;
  bool DecodeRGB(const RawImageData* inRaw, RGBImage* ioImage) override;
  bool DecodeRGBA(const RawImageData* inRaw, RGBAImage* ioImage) override;
  bool DecodeGreyNew(const RawImageData* inRaw, std::unique_ptr<GreyImage>* ioImage) override;
  bool DecodeRGBNew(const RawImageData* inRaw, std::unique_ptr<RGBImage>* ioImage) override;
  bool DecodeRGBANew(const RawImageData* inRaw, std::unique_ptr<RGBAImage>* ioImage) override;
  // The inner format is the out slot's when it holds a picture of a known format, else PNG.
  bool EncodeGrey(const GreyImage& inImage, std::unique_ptr<RawImageData>* ioRaw) override;
  bool EncodeRGB(const RGBImage& inImage, std::unique_ptr<RawImageData>* ioRaw) override;
  bool EncodeRGBA(const RGBAImage& inImage, std::unique_ptr<RawImageData>* ioRaw) override;
  bool IsLossless() const override;
  bool CanDecode(const RawImageData* inRaw) override;
  int GetFormat() const override { return kImageFormatUnknown; }
  // The version byte is above the one this system writes.
  bool HasNewerVersion(const Path& inPath) override;
  bool SupportsAlpha() const override { return true; }
  void UpdateImageSize() override;

private:
  LumoraPhotoCodec();

  // A codec for the raw data's format, for one call; null for none.
  static std::unique_ptr<ImageCodec> InnerFor(const RawImageData* inRaw);
  // The codec for encoding into the slot, with this codec's set parameters handed on.
  std::unique_ptr<ImageCodec> EncoderFor(const std::unique_ptr<RawImageData>* inRaw) const;
};

}  // namespace vek::image
