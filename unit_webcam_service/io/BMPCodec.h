// The BMP member of the codec library. The bitmap rules are the image file layer's (BMPStream,
// ReadBMPPixels); the codec adds its pixel types, its images and the photo data, kept in a trailer
// after the bitmap: "LMPD", the little-endian length, the bytes. A trailer counts only when it ends
// exactly where the file ends.
#pragma once

#include "unit_webcam_service/io/BMPStream.h"
#include "unit_webcam_service/io/ImageCodec.h"

#include <cstdint>

namespace vek::image {

class BMPCodec : public ImageCodec {
public:
  static std::unique_ptr<ImageCodec> Create();
  // The file begins with "BM".
  static bool IsBMPFile(const Path& inPath);

  static constexpr char kTrailerMagic[5] = "LMPD";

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
  int GetFormat() const override { return kImageFormatBMP; }
  bool SupportsAlpha() const override { return true; }
  void UpdateImageSize() override;

  // Pixel types of the internal operations.
  enum PixelType : int { kTypeRGB = 1, kTypeRGBA = 2, kTypeGrey = 3 };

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
  template <class T>
  bool ReadFileInto(const Path& inPath, std::unique_ptr<T>* ioImage, int inType);
  template <class T>
  bool DecodeInto(const RawImageData* inRaw, T* ioImage, int inType);
  template <class T>
  bool DecodeNew(const RawImageData* inRaw, std::unique_ptr<T>* ioImage, int inType);
  bool EncodeFile(const Path& inPath, uint32_t inWidth, uint32_t inHeight, int inType, const uint8_t* inPixels,
                  const ByteBuffer* inExtra);
  bool EncodeData(std::unique_ptr<RawImageData>* ioRaw, uint32_t inWidth, uint32_t inHeight, int inType,
                  const uint8_t* inPixels);
};

}  // namespace vek::image
