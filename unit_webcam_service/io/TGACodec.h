// The TGA member of the codec library: reads uncompressed and run-length true-colour pictures of
// 24 and 32 bits into RGB and RGBA images, from files and from memory. It writes nothing, carries no
// photo data and has no parameters.
#pragma once

#include "unit_webcam_service/io/ImageCodec.h"

#include "vek/IByteStream.h"

#include <cstdint>
#include <cstdio>

namespace vek::image {

class TGACodec : public ImageCodec {
public:
  static std::unique_ptr<ImageCodec> Create();
  // The header is valid and the picture at most kMaxCheckedSide on each side.
  static bool IsTGAFile(const Path& inPath);

  static constexpr uint32_t kMaxCheckedSide = 4096;

  bool ReadGrey(const Path& inPath, std::unique_ptr<GreyImage>* ioImage, ByteBuffer* ioExtra) override;
  // A null image slot only checks the header.
  bool ReadRGB(const Path& inPath, std::unique_ptr<RGBImage>* ioImage, ByteBuffer* ioExtra) override;
  bool ReadRGBA(const Path& inPath, std::unique_ptr<RGBAImage>* ioImage, ByteBuffer* ioExtra) override;
  bool ReadRaw(const Path& inPath, RawImageData* ioRaw, ByteBuffer* ioExtra, uint32_t& outWidth, uint32_t& outHeight,
               StereoInfo* outStereo) override;
  bool WriteGrey(const Path&, const GreyImage&, const ByteBuffer*) override { return false; }
  bool WriteRGB(const Path&, const RGBImage&, const ByteBuffer*, const StereoInfo*) override { return false; }
  bool WriteRGBA(const Path&, const RGBAImage&, const ByteBuffer*, const StereoInfo*) override { return false; }
  bool WriteRaw(const Path&, const RawImageData*, const ByteBuffer*) override { return false; }
  bool GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) override;
  bool DecodeGrey(const RawImageData*, GreyImage*) override { return false; }
  bool DecodeRGB(const RawImageData* inRaw, RGBImage* ioImage) override;
  bool DecodeRGBA(const RawImageData* inRaw, RGBAImage* ioImage) override;
  bool DecodeGreyNew(const RawImageData* inRaw, std::unique_ptr<GreyImage>* ioImage) override;
  bool DecodeRGBNew(const RawImageData* inRaw, std::unique_ptr<RGBImage>* ioImage) override;
  bool DecodeRGBANew(const RawImageData* inRaw, std::unique_ptr<RGBAImage>* ioImage) override;
  bool EncodeGrey(const GreyImage&, std::unique_ptr<RawImageData>*) override { return false; }
  bool EncodeRGB(const RGBImage&, std::unique_ptr<RawImageData>*) override { return false; }
  bool EncodeRGBA(const RGBAImage&, std::unique_ptr<RawImageData>*) override { return false; }
  bool IsLossless() const override { return true; }
  bool CanDecode(const RawImageData* inRaw) override;
  int GetFormat() const override { return kImageFormatTGA; }
  bool SupportsAlpha() const override { return false; }
  void UpdateImageSize() override {}

  // With both image outputs null only the header is read and the size reported; otherwise the
  // pixels are decoded into the output given.
  bool DecodeFile(FILE* inFile, std::unique_ptr<RGBAImage>* outRGBA, std::unique_ptr<RGBImage>* outRGB, int* outWidth,
                  int* outHeight);
  bool DecodeStream(IByteStream& ioStream, std::unique_ptr<RGBAImage>* outRGBA, std::unique_ptr<RGBImage>* outRGB,
                    int* outWidth, int* outHeight);
  // With raw the whole file becomes its bytes and the header is read from them; without, the file
  // is decoded.
  bool ReadFile(const Path& inPath, RawImageData* ioRaw, std::unique_ptr<RGBAImage>* outRGBA,
                std::unique_ptr<RGBImage>* outRGB, int* outWidth, int* outHeight);
  bool DecodeData(const RawImageData* inRaw, std::unique_ptr<RGBAImage>* outRGBA, std::unique_ptr<RGBImage>* outRGB,
                  int* outWidth, int* outHeight);

  // Set when the last reading operation met a short read.
  bool HadReadError() const { return mReadError; }

private:
  TGACodec();

  class Input;
  // Decodes into the out slots, or into an existing image of the encoded size.
  bool Decode(Input& ioInput, std::unique_ptr<RGBAImage>* outRGBA, std::unique_ptr<RGBImage>* outRGB,
              RGBAImage* ioRGBA, RGBImage* ioRGB, int* outWidth, int* outHeight);

  bool mReadError = false;
};

}  // namespace vek::image
