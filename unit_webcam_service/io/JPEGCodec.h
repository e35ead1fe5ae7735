// The JPEG member of the codec library, on libjpeg-turbo. Besides grey and RGB pictures it carries
// the stereo descriptors of side-by-side and over-under pictures (a JPS descriptor in APP3, the
// "3Dpic" tag in APP5) and the photo data as a run of APP13 markers: a 20-byte header
// ("LumoraPhotoData", a zero byte, the big-endian chunk count) followed by the chunks of at most
// 65533 bytes. Raw reading and writing copy the DCT coefficients and never recompress. CMYK and YCCK
// pictures decode to RGB, inverted when an Adobe marker says their values are stored so.
#pragma once

#include "unit_webcam_service/io/PixelTypeCodec.h"

#include <cstdint>

namespace vek::image {

// The photo-data collection of one read: the target buffer (not owned), the chunks announced
// (0: no header seen yet) and received, and the bytes the input still held when the read began.
struct JPEGPhotoDataReading {
  ByteBuffer* mTarget = nullptr;
  uint32_t mExpected = 0;
  uint32_t mReceived = 0;
  uint64_t mInputBytes = 0;
};

class JPEGCodec : public PixelTypeCodec {
public:
  static std::unique_ptr<ImageCodec> Create();
  // The file begins with FF D8 FF.
  static bool IsJPEGFile(const Path& inPath);

  // The largest data of one marker, and so of one photo-data chunk.
  static constexpr uint32_t kChunkSize = 65533;

  bool ReadRaw(const Path& inPath, RawImageData* ioRaw, ByteBuffer* ioExtra, uint32_t& outWidth, uint32_t& outHeight,
               StereoInfo* outStereo) override;
  bool WriteRaw(const Path& inPath, const RawImageData* inRaw, const ByteBuffer* inExtra) override;
  bool GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) override;
  bool GetFileImageSize(const Path& inPath, uint32_t& outWidth, uint32_t& outHeight, int& outFlags) override;
  bool IsLossless() const override { return false; }
  bool CanDecode(const RawImageData* inRaw) override;
  int GetFormat() const override { return kImageFormatJPEG; }
  bool SupportsAlpha() const override { return false; }
  void UpdateImageSize() override;

  // Header, size, image flags and stereo record of a file (with the ".jps" rule and the fallback of
  // side-by-side pairs without full format support) or of memory bytes.
  bool ReadFileHeader(const Path& inPath, uint32_t* outWidth, uint32_t* outHeight, int* outFlags,
                      StereoInfo* outStereo);
  bool ReadHeader(const RawImageData* inRaw, uint32_t* outWidth, uint32_t* outHeight, int* outFlags,
                  StereoInfo* outStereo);
  // Pixels of the type into a compact buffer of the given size, which must be the picture's; true
  // only when libjpeg had nothing to warn about. From a file an RGB-coded picture also decodes to
  // grey; with an extra buffer the photo data is collected into it.
  bool DecodeFile(const Path& inPath, int inType, uint32_t inWidth, uint32_t inHeight, uint8_t* outPixels,
                  ByteBuffer* ioExtra);
  bool DecodeData(const RawImageData* inRaw, int inType, uint32_t inWidth, uint32_t inHeight, uint8_t* outPixels);
  // Grey or RGB pixels only.
  bool EncodeFile(const Path& inPath, uint32_t inWidth, uint32_t inHeight, int inType, const uint8_t* inPixels,
                  const ByteBuffer* inExtra, const StereoInfo* inStereo);
  bool EncodeData(std::unique_ptr<RawImageData>* ioRaw, uint32_t inWidth, uint32_t inHeight, int inType,
                  const uint8_t* inPixels);

private:
  JPEGCodec();

  bool DecodeFilePixels(const Path& inPath, int inType, PixelTarget& ioTarget, ByteBuffer* ioExtra) override;
  bool DecodeDataPixels(const RawImageData* inRaw, int inType, PixelTarget& ioTarget) override;
  bool EncodeFilePixels(const Path& inPath, int inType, uint32_t inWidth, uint32_t inHeight, const uint8_t* inPixels,
                        const ByteBuffer* inExtra, const StereoInfo* inStereo) override;
  bool EncodeDataPixels(std::unique_ptr<RawImageData>* ioRaw, int inType, uint32_t inWidth, uint32_t inHeight,
                        const uint8_t* inPixels) override;
  bool AcceptsStereo(const StereoInfo& inStereo) const override;

  int Quality() const;

  JPEGPhotoDataReading mPhotoData;
};

}  // namespace vek::image
