// The PNG member of the codec library, on libpng, and the default inner format of the photo
// container. The photo data travels in a private ancillary chunk "fbAr" placed after the image
// data, just before IEND; raw reading takes it out and raw writing puts it back, byte for byte,
// without re-encoding.
#pragma once

#include "unit_webcam_service/io/ImageCodec.h"

#include <cstdint>
#include <cstdio>

namespace vek::image {

// The chunk of the photo data: ancillary, private, safe to copy.
inline constexpr char kPrivateChunkType[5] = "fbAr";

class PNGCodec : public ImageCodec {
public:
  static std::unique_ptr<ImageCodec> Create();
  // The file begins with the 8-byte PNG signature.
  static bool IsPNGFile(const Path& inPath);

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
  bool WriteRaw(const Path& inPath, const RawImageData* inRaw, const ByteBuffer* inExtra) override;
  bool GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) override;
  bool GetFileImageSize(const Path& inPath, uint32_t& outWidth, uint32_t& outHeight, int& outFlags) override;
  bool DecodeGrey(const RawImageData* inRaw, GreyImage* ioImage) override;
  bool DecodeRGB(const RawImageData* inRaw, RGBImage* ioImage) override;
  bool DecodeRGBA(const RawImageData* inRaw, RGBAImage* ioImage) override;
  bool DecodeGreyNew(const RawImageData* inRaw, std::unique_ptr<GreyImage>* ioImage) override;
  bool DecodeRGBNew(const RawImageData* inRaw, std::unique_ptr<RGBImage>* ioImage) override;
  bool DecodeRGBANew(const RawImageData* inRaw, std::unique_ptr<RGBAImage>* ioImage) override;
  bool EncodeGrey(const GreyImage& inImage, std::unique_ptr<RawImageData>* ioRaw) override;
  bool EncodeRGB(const RGBImage& inImage, std::unique_ptr<RawImageData>* ioRaw) override;
  bool EncodeRGBA(const RGBAImage& inImage, std::unique_ptr<RawImageData>* ioRaw) override;
  bool IsLossless() const override { return true; }
  bool CanDecode(const RawImageData* inRaw) override;
  int GetFormat() const override { return kImageFormatPNG; }
  bool SupportsAlpha() const override { return true; }
  void UpdateImageSize() override;

  // Pixel types of the internal operations.
  enum PixelType : int { kTypeRGB = 1, kTypeRGBA = 2, kTypeGrey = 3 };

  bool ReadFileHeader(const Path& inPath, uint32_t* outWidth, uint32_t* outHeight, int* outFlags);
  bool ReadHeader(const RawImageData* inRaw, uint32_t* outWidth, uint32_t* outHeight, int* outFlags);
  // Rows top to bottom into a compact buffer of the given size, which must be the picture's; with
  // an extra buffer the data of "fbAr" chunks is appended to it.
  bool DecodeFile(const Path& inPath, int inType, uint32_t inWidth, uint32_t inHeight, uint8_t* outPixels,
                  ByteBuffer* ioExtra);
  bool DecodeData(const RawImageData* inRaw, int inType, uint32_t inWidth, uint32_t inHeight, uint8_t* outPixels);
  bool EncodeFile(const Path& inPath, uint32_t inWidth, uint32_t inHeight, int inType, const uint8_t* inPixels,
                  const ByteBuffer* inExtra);
  bool EncodeData(std::unique_ptr<RawImageData>* ioRaw, uint32_t inWidth, uint32_t inHeight, int inType,
                  const uint8_t* inPixels);

private:
  PNGCodec();

  // The level handed to libpng, or -1 to keep its own.
  int CompressionLevel() const;
};

}  // namespace vek::image
