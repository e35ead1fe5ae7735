// The PNG member of the codec library, on libpng, and the default inner format of the photo
// container. The photo data travels in a private ancillary chunk "fbAr" placed after the image
// data, just before IEND; raw reading takes it out and raw writing puts it back, byte for byte,
// without re-encoding.
#pragma once

#include "unit_webcam_service/io/PixelTypeCodec.h"

#include <cstdint>
#include <cstdio>

namespace vek::image {

// The chunk of the photo data: ancillary, private, safe to copy.
inline constexpr char kPrivateChunkType[5] = "fbAr";

class PNGCodec : public PixelTypeCodec {
public:
  static std::unique_ptr<ImageCodec> Create();
  // The file begins with the 8-byte PNG signature.
  static bool IsPNGFile(const Path& inPath);

  bool ReadRaw(const Path& inPath, RawImageData* ioRaw, ByteBuffer* ioExtra, uint32_t& outWidth, uint32_t& outHeight,
               StereoInfo* outStereo) override;
  bool WriteRaw(const Path& inPath, const RawImageData* inRaw, const ByteBuffer* inExtra) override;
  bool GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) override;
  bool GetFileImageSize(const Path& inPath, uint32_t& outWidth, uint32_t& outHeight, int& outFlags) override;
  bool IsLossless() const override { return true; }
  bool CanDecode(const RawImageData* inRaw) override;
  int GetFormat() const override { return kImageFormatPNG; }
  bool SupportsAlpha() const override { return true; }
  void UpdateImageSize() override;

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

  bool DecodeFilePixels(const Path& inPath, int inType, PixelTarget& ioTarget, ByteBuffer* ioExtra) override;
  bool DecodeDataPixels(const RawImageData* inRaw, int inType, PixelTarget& ioTarget) override;
  bool EncodeFilePixels(const Path& inPath, int inType, uint32_t inWidth, uint32_t inHeight, const uint8_t* inPixels,
                        const ByteBuffer* inExtra, const StereoInfo* inStereo) override;
  bool EncodeDataPixels(std::unique_ptr<RawImageData>* ioRaw, int inType, uint32_t inWidth, uint32_t inHeight,
                        const uint8_t* inPixels) override;

  // The level handed to libpng, or -1 to keep its own.
  int CompressionLevel() const;
};

}  // namespace vek::image
