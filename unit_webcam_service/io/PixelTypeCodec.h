// The per-pixel-type operations of a codec that decodes and encodes compact rows of grey, RGB or
// RGBA pixels: reading, writing, decoding into an image or a slot, and encoding, each for the
// three image types, are made here from a few hooks of the codec, so every such codec checks sizes,
// fills slots and treats stereo records and alpha the same way.
#pragma once

#include "unit_webcam_service/io/ImageCodec.h"

#include <cstdint>
#include <memory>

namespace vek::image {

class PixelTypeCodec : public ImageCodec {
public:
  // Pixel types of the hooks.
  enum PixelType : int { kTypeRGB = 1, kTypeRGBA = 2, kTypeGrey = 3 };

  // Where a decoder puts its pixels once it knows the picture's size: compact rows of that size,
  // or null when the destination cannot take a picture of it.
  class PixelTarget {
  public:
    virtual uint8_t* PixelsFor(uint32_t inWidth, uint32_t inHeight) = 0;

  protected:
    ~PixelTarget() = default;
  };

  bool ReadGrey(const Path& inPath, std::unique_ptr<GreyImage>* ioImage, ByteBuffer* ioExtra) override;
  bool ReadRGB(const Path& inPath, std::unique_ptr<RGBImage>* ioImage, ByteBuffer* ioExtra) override;
  bool ReadRGBA(const Path& inPath, std::unique_ptr<RGBAImage>* ioImage, ByteBuffer* ioExtra) override;
  bool WriteGrey(const Path& inPath, const GreyImage& inImage, const ByteBuffer* inExtra) override;
  bool WriteRGB(const Path& inPath, const RGBImage& inImage, const ByteBuffer* inExtra,
                const StereoInfo* inStereo) override;
  // A codec without alpha writes the colour and drops the alpha.
  bool WriteRGBA(const Path& inPath, const RGBAImage& inImage, const ByteBuffer* inExtra,
                 const StereoInfo* inStereo) override;
  bool DecodeGrey(const RawImageData* inRaw, GreyImage* ioImage) override;
  bool DecodeRGB(const RawImageData* inRaw, RGBImage* ioImage) override;
  bool DecodeRGBA(const RawImageData* inRaw, RGBAImage* ioImage) override;
  bool DecodeGreyNew(const RawImageData* inRaw, std::unique_ptr<GreyImage>* ioImage) override;
  bool DecodeRGBNew(const RawImageData* inRaw, std::unique_ptr<RGBImage>* ioImage) override;
  bool DecodeRGBANew(const RawImageData* inRaw, std::unique_ptr<RGBAImage>* ioImage) override;
  bool EncodeGrey(const GreyImage& inImage, std::unique_ptr<RawImageData>* ioRaw) override;
  bool EncodeRGB(const RGBImage& inImage, std::unique_ptr<RawImageData>* ioRaw) override;
  bool EncodeRGBA(const RGBAImage& inImage, std::unique_ptr<RawImageData>* ioRaw) override;

protected:
  using ImageCodec::ImageCodec;

  // The file's or the bytes' picture: its size from the header (false when the header is bad or
  // the picture not decodable), then the pixels of the type into the target (false when the
  // target gives none). From a file the extra data is collected when the codec keeps any.
  virtual bool DecodeFilePixels(const Path& inPath, int inType, PixelTarget& ioTarget, ByteBuffer* ioExtra) = 0;
  virtual bool DecodeDataPixels(const RawImageData* inRaw, int inType, PixelTarget& ioTarget) = 0;
  // Compact rows of the type into a file, with the extra data and an accepted stereo record, or
  // into a RawImageData slot, created when it holds none.
  virtual bool EncodeFilePixels(const Path& inPath, int inType, uint32_t inWidth, uint32_t inHeight,
                                const uint8_t* inPixels, const ByteBuffer* inExtra, const StereoInfo* inStereo) = 0;
  virtual bool EncodeDataPixels(std::unique_ptr<RawImageData>* ioRaw, int inType, uint32_t inWidth,
                                uint32_t inHeight, const uint8_t* inPixels) = 0;
  // Which stereo records a colour picture may be written with.
  virtual bool AcceptsStereo(const StereoInfo& inStereo) const { return inStereo.IsSingleView(); }
};

}  // namespace vek::image
