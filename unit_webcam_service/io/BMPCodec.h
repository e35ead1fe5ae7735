// The BMP member of the codec library. The bitmap rules are the image file layer's (BMPStream,
// ReadBMPPixels); the codec adds its pixel types, its images and the photo data, kept in a trailer
// after the bitmap: "LMPD", the little-endian length, the bytes. A trailer counts only when it ends
// exactly where the file ends.
#pragma once

#include "unit_webcam_service/io/BMPStream.h"
#include "unit_webcam_service/io/PixelTypeCodec.h"

#include <cstdint>

namespace vek::image {

class BMPCodec : public PixelTypeCodec {
public:
  static std::unique_ptr<ImageCodec> Create();
  // The file begins with "BM".
  static bool IsBMPFile(const Path& inPath);

  static constexpr char kTrailerMagic[5] = "LMPD";

  bool ReadRaw(const Path& inPath, RawImageData* ioRaw, ByteBuffer* ioExtra, uint32_t& outWidth, uint32_t& outHeight,
               StereoInfo* outStereo) override;
  bool WriteRaw(const Path& inPath, const RawImageData* inRaw, const ByteBuffer* inExtra) override;
  bool GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) override;
  bool GetFileImageSize(const Path& inPath, uint32_t& outWidth, uint32_t& outHeight, int& outFlags) override;
  bool IsLossless() const override { return true; }
  bool CanDecode(const RawImageData* inRaw) override;
  int GetFormat() const override { return kImageFormatBMP; }
  bool SupportsAlpha() const override { return true; }
  void UpdateImageSize() override;

  // The whole bitmap into compact rows, top row first, of a picture of the given size (which the
  // stream's header must still say).
  static bool Decode(gfx::BMPStream& ioStream, uint32_t inWidth, uint32_t inHeight, int inType, uint8_t* outPixels);
  // The bitmap from position 0 of the stream, then, with extra data, the trailer; true when all of
  // it was written.
  static bool Encode(gfx::BMPStream& ioStream, uint32_t inWidth, uint32_t inHeight, int inType,
                     const uint8_t* inPixels, const ByteBuffer* inExtra);
  // The trailer at inPosition of an input of inTotal bytes: read into the extra buffer only when it
  // ends exactly at the end; otherwise the buffer is left as it was.
  static bool ReadTrailer(gfx::BMPStream& ioStream, uint64_t inPosition, uint64_t inTotal, ByteBuffer& ioExtra);
  static bool WriteTrailer(gfx::BMPStream& ioStream, const ByteBuffer& inExtra);

private:
  BMPCodec();

  // Reads a whole file for the stream, so what is checked is what is decoded.
  static bool LoadFile(const Path& inPath, ByteBuffer& outBytes);
  bool DecodeFilePixels(const Path& inPath, int inType, PixelTarget& ioTarget, ByteBuffer* ioExtra) override;
  bool DecodeDataPixels(const RawImageData* inRaw, int inType, PixelTarget& ioTarget) override;
  bool EncodeFilePixels(const Path& inPath, int inType, uint32_t inWidth, uint32_t inHeight, const uint8_t* inPixels,
                        const ByteBuffer* inExtra, const StereoInfo* inStereo) override;
  bool EncodeDataPixels(std::unique_ptr<RawImageData>* ioRaw, int inType, uint32_t inWidth, uint32_t inHeight,
                        const uint8_t* inPixels) override;
  // The header check, then the whole bitmap into the target's pixels.
  static bool DecodeStream(gfx::BMPStream& ioStream, int inType, PixelTarget& ioTarget);
};

}  // namespace vek::image
