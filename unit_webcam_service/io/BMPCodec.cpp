#include "unit_webcam_service/io/BMPCodec.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/BMPFile.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace vek::image {

namespace {

int GfxType(int inType) {
  switch (inType) {
    case BMPCodec::kTypeRGB: return gfx::PixelFormat_RGB;
    case BMPCodec::kTypeRGBA: return gfx::PixelFormat_RGBA;
    case BMPCodec::kTypeGrey: return gfx::PixelFormat_UInt8;
    default: return 0;
  }
}

uint32_t LittleEndian32(const uint8_t* inBytes) {
  return uint32_t(inBytes[0]) | uint32_t(inBytes[1]) << 8 | uint32_t(inBytes[2]) << 16 | uint32_t(inBytes[3]) << 24;
}

// The header check of the image file layer: the size and whether the bitmap is decodable.
bool ReadInfo(gfx::BMPStream& ioStream, uint32_t& outWidth, uint32_t& outHeight, int& outFlags) {
  int width = 0, height = 0;
  if (!ioStream.ReadInfo(width, height, outFlags)) return false;
  outWidth = uint32_t(width);
  outHeight = uint32_t(height);
  return true;
}

}  // namespace

BMPCodec::BMPCodec() : PixelTypeCodec(kImageFormatBMP) {}

std::unique_ptr<ImageCodec> BMPCodec::Create() { return std::unique_ptr<ImageCodec>(new BMPCodec()); }

bool BMPCodec::IsBMPFile(const Path& inPath) {
  char signature[2];
  return ReadFileStart(inPath, signature, 2) && signature[0] == 'B' && signature[1] == 'M';
}

bool BMPCodec::LoadFile(const Path& inPath, ByteBuffer& outBytes) { return outBytes.LoadFile(inPath) != 0; }

bool BMPCodec::Decode(gfx::BMPStream& ioStream, uint32_t inWidth, uint32_t inHeight, int inType, uint8_t* outPixels) {
  const int type = GfxType(inType);
  gfx::BMPHeader header;
  if (type == 0 || outPixels == nullptr || !ioStream.ReadHeader(header) || uint32_t(header.mWidth) != inWidth ||
      uint32_t(header.mHeight) != inHeight)
    return false;
  return gfx::ReadBMPPixels(ioStream, type, outPixels);
}

bool BMPCodec::Encode(gfx::BMPStream& ioStream, uint32_t inWidth, uint32_t inHeight, int inType,
                      const uint8_t* inPixels, const ByteBuffer* inExtra) {
  const int type = GfxType(inType);
  if (type == 0 || inPixels == nullptr) return false;
  // The image file layer's writer, over the caller's pixels as they lie.
  const gfx::Image view(gfx::ImageDescriptor(inWidth, inHeight, type), const_cast<uint8_t*>(inPixels),
                        gfx::ImageDataKind_Dumb);
  if (!view.IsValid() || !ioStream.WriteImage(view)) return false;
  return inExtra == nullptr || WriteTrailer(ioStream, *inExtra);
}

bool BMPCodec::ReadTrailer(gfx::BMPStream& ioStream, uint64_t inPosition, uint64_t inTotal, ByteBuffer& ioExtra) {
  char magic[4];
  uint32_t length = 0;
  if (inPosition > UINT32_MAX || !ioStream.Seek(uint32_t(inPosition)) || !ioStream.Read(magic, 4) ||
      std::memcmp(magic, kTrailerMagic, 4) != 0 || !ioStream.Read32(length))
    return false;
  // In 64 bits: the length never wraps the sum.
  if (inTotal != inPosition + 8 + uint64_t(length)) return false;
  ByteBuffer data(length);
  if (data.GetSize() != length || (length > 0 && !ioStream.Read(data.GetData(), length))) return false;
  ioExtra.Swap(data);
  return true;
}

bool BMPCodec::WriteTrailer(gfx::BMPStream& ioStream, const ByteBuffer& inExtra) {
  return ioStream.Write(kTrailerMagic, 4) && ioStream.Write32(inExtra.GetSize()) &&
         (inExtra.GetSize() == 0 || ioStream.Write(inExtra.GetData(), inExtra.GetSize()));
}

bool BMPCodec::DecodeFilePixels(const Path& inPath, int inType, PixelTarget& ioTarget, ByteBuffer*) {
  ByteBuffer bytes;
  if (!LoadFile(inPath, bytes)) return false;
  gfx::BMPStream stream(&static_cast<const ByteBuffer&>(bytes));
  return DecodeStream(stream, inType, ioTarget);
}

bool BMPCodec::DecodeDataPixels(const RawImageData* inRaw, int inType, PixelTarget& ioTarget) {
  if (inRaw == nullptr) return false;
  gfx::BMPStream stream(&inRaw->GetBytes());
  return DecodeStream(stream, inType, ioTarget);
}

bool BMPCodec::DecodeStream(gfx::BMPStream& ioStream, int inType, PixelTarget& ioTarget) {
  uint32_t width = 0, height = 0;
  int flags = 0;
  if (!ReadInfo(ioStream, width, height, flags) || !(flags & gfx::kBMPDecodable)) return false;
  uint8_t* pixels = ioTarget.PixelsFor(width, height);
  return pixels != nullptr && Decode(ioStream, width, height, inType, pixels);
}

bool BMPCodec::EncodeFilePixels(const Path& inPath, int inType, uint32_t inWidth, uint32_t inHeight,
                                const uint8_t* inPixels, const ByteBuffer* inExtra, const StereoInfo*) {
  if (GfxType(inType) == 0) return false;
  FILE* file = inPath.Open("wb");
  if (file == nullptr) return false;
  gfx::BMPStream stream(file, true);
  const bool written = Encode(stream, inWidth, inHeight, inType, inPixels, inExtra);
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool BMPCodec::EncodeDataPixels(std::unique_ptr<RawImageData>* ioRaw, int inType, uint32_t inWidth,
                                uint32_t inHeight, const uint8_t* inPixels) {
  if (ioRaw == nullptr) return false;
  if (*ioRaw == nullptr) *ioRaw = std::make_unique<RawImageData>();
  RawImageData& raw = **ioRaw;
  raw.SetFormat(kImageFormatBMP);
  // The bitmap replaces whatever the bytes held.
  ByteBuffer bytes;
  gfx::BMPStream stream(&bytes);
  if (!Encode(stream, inWidth, inHeight, inType, inPixels, nullptr)) return false;
  raw.GetBytes().Swap(bytes);
  return true;
}

bool BMPCodec::ReadRaw(const Path& inPath, RawImageData* ioRaw, ByteBuffer* ioExtra, uint32_t& outWidth,
                       uint32_t& outHeight, StereoInfo* outStereo) {
  if (outStereo != nullptr) *outStereo = StereoInfo();
  int flags = 0;
  if (ioRaw == nullptr && ioExtra == nullptr) {
    FILE* file = inPath.Open("rb");
    if (file == nullptr) return false;
    gfx::BMPStream stream(file, false);
    const bool read = ReadInfo(stream, outWidth, outHeight, flags);
    std::fclose(file);
    return read && (flags & gfx::kBMPDecodable);
  }
  ByteBuffer bytes;
  if (!LoadFile(inPath, bytes)) return false;
  gfx::BMPStream stream(&static_cast<const ByteBuffer&>(bytes));
  if (!ReadInfo(stream, outWidth, outHeight, flags) || !(flags & gfx::kBMPDecodable)) return false;
  const uint64_t total = bytes.GetSize();
  const uint32_t fileSize = LittleEndian32(bytes.GetData() + 2);
  bool read = true;
  if (ioRaw != nullptr) {
    ioRaw->SetFormat(kImageFormatBMP);
    read = fileSize <= total;
    if (read) ioRaw->GetBytes().Assign(bytes.GetData(), fileSize);
  }
  if (ioExtra != nullptr && fileSize < total) ReadTrailer(stream, fileSize, total, *ioExtra);
  return read;
}

bool BMPCodec::WriteRaw(const Path& inPath, const RawImageData* inRaw, const ByteBuffer* inExtra) {
  if (inRaw == nullptr || inRaw->GetFormat() != kImageFormatBMP) return false;
  FILE* file = inPath.Open("wb");
  if (file == nullptr) return false;
  gfx::BMPStream stream(file, true);
  const ByteBuffer& bytes = inRaw->GetBytes();
  const bool written = (bytes.GetSize() == 0 || stream.Write(bytes.GetData(), bytes.GetSize())) &&
                       (inExtra == nullptr || WriteTrailer(stream, *inExtra));
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool BMPCodec::GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) {
  if (inRaw == nullptr) return false;
  gfx::BMPStream stream(&inRaw->GetBytes());
  int flags = 0;
  return ReadInfo(stream, outWidth, outHeight, flags);
}

bool BMPCodec::GetFileImageSize(const Path& inPath, uint32_t& outWidth, uint32_t& outHeight, int& outFlags) {
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return false;
  gfx::BMPStream stream(file, false);
  const bool read = ReadInfo(stream, outWidth, outHeight, outFlags);
  std::fclose(file);
  return read;
}

bool BMPCodec::CanDecode(const RawImageData* inRaw) {
  return inRaw != nullptr && inRaw->GetSize() >= 2 && inRaw->GetBytes().GetData()[0] == 'B' &&
         inRaw->GetBytes().GetData()[1] == 'M';
}

void BMPCodec::UpdateImageSize() { UpdateHeldSize(true); }

}  // namespace vek::image
