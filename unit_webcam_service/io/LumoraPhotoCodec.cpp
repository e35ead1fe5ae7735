#include "unit_webcam_service/io/LumoraPhotoCodec.h"

#include "unit_webcam_service/io/ImageCodecTables.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"

#include <cstdio>
#include <cstring>

namespace vek::image {

namespace {

constexpr size_t kMagicSize = sizeof LumoraPhotoCodec::kMagic;

bool ReadBigEndian32(FILE* inFile, uint32_t& outValue) {
  uint8_t bytes[4];
  if (std::fread(bytes, 1, 4, inFile) != 4) return false;
  outValue = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  return true;
}

bool WriteBigEndian32(FILE* inFile, uint32_t inValue) {
  const uint8_t bytes[4] = {uint8_t(inValue >> 24), uint8_t(inValue >> 16), uint8_t(inValue >> 8), uint8_t(inValue)};
  return std::fwrite(bytes, 1, 4, inFile) == 4;
}

bool WriteBytes(FILE* inFile, const uint8_t* inData, uint32_t inCount) {
  return inCount == 0 || std::fwrite(inData, 1, inCount, inFile) == inCount;
}

// Reads inCount bytes into the buffer, which is sized to them only once the file is known to hold
// them.
bool ReadBlock(FILE* inFile, uint32_t inCount, ByteBuffer& outBuffer) {
  uint64_t left = 0;
  if (!gfx::GetBytesLeft(inFile, left) || inCount > left) return false;
  outBuffer.Resize(inCount);
  return outBuffer.GetSize() == inCount &&
         (inCount == 0 || std::fread(outBuffer.GetData(), 1, inCount, inFile) == inCount);
}

}  // namespace

LumoraPhotoCodec::LumoraPhotoCodec() : ImageCodec(kImageFormatUnknown) {}

std::unique_ptr<ImageCodec> LumoraPhotoCodec::Create() { return std::unique_ptr<ImageCodec>(new LumoraPhotoCodec()); }

bool LumoraPhotoCodec::IsContainerFile(const Path& inPath) {
  uint8_t start[kMagicSize];
  return ReadFileStart(inPath, start, kMagicSize) && std::memcmp(start, kMagic, kMagicSize) == 0;
}

bool LumoraPhotoCodec::HasNewerVersion(const Path& inPath) {
  uint8_t start[kMagicSize + 1];
  return ReadFileStart(inPath, start, sizeof start) && std::memcmp(start, kMagic, kMagicSize) == 0 &&
         start[kMagicSize] > kVersion;
}

std::unique_ptr<ImageCodec> LumoraPhotoCodec::InnerFor(const RawImageData* inRaw) {
  return inRaw != nullptr ? ImageCodec::Create(inRaw->GetFormat()) : nullptr;
}

std::unique_ptr<ImageCodec> LumoraPhotoCodec::EncoderFor(const std::unique_ptr<RawImageData>* inRaw) const {
  int format = kImageFormatPNG;
  if (inRaw != nullptr && *inRaw != nullptr && (*inRaw)->GetFormat() != kImageFormatUnknown) format = (*inRaw)->GetFormat();
  std::unique_ptr<ImageCodec> codec = ImageCodec::Create(format);
  if (codec == nullptr) return nullptr;
  float value = 0.0f;
  if (GetSetValue(kParamJPEGQuality, value)) codec->SetParameterValueById(kParamJPEGQuality, value);
  if (GetSetValue(kParamPNGCompression, value)) codec->SetParameterValueById(kParamPNGCompression, value);
  return codec;
}

bool LumoraPhotoCodec::ReadRaw(const Path& inPath, RawImageData* ioRaw, ByteBuffer* ioExtra, uint32_t& outWidth,
                               uint32_t& outHeight, StereoInfo* outStereo) {
  if (outStereo != nullptr) *outStereo = StereoInfo();
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return false;
  RawImageData local;
  RawImageData& picture = ioRaw != nullptr ? *ioRaw : local;
  uint8_t magic[kMagicSize];
  uint8_t version = 0;
  uint32_t extraLength = 0, pictureLength = 0, format = 0;
  // Both lengths come from the file: each block is compared with what the file still holds before
  // anything is allocated for it.
  bool read = std::fread(magic, 1, kMagicSize, file) == kMagicSize && std::memcmp(magic, kMagic, kMagicSize) == 0 &&
              std::fread(&version, 1, 1, file) == 1 && ReadBigEndian32(file, extraLength) &&
              ReadBigEndian32(file, pictureLength);
  if (read) {
    if (ioExtra != nullptr) {
      read = ReadBlock(file, extraLength, *ioExtra);
    } else {
      uint64_t left = 0;
      read = gfx::GetBytesLeft(file, left) && extraLength <= left && fseeko(file, off_t(extraLength), SEEK_CUR) == 0;
    }
  }
  read = read && ReadBigEndian32(file, format);
  if (read) {
    picture.SetFormat(int32_t(format));
    read = ReadBlock(file, pictureLength, picture.GetBytes());
  }
  std::fclose(file);
  if (!read) return false;
  const std::unique_ptr<ImageCodec> inner = InnerFor(&picture);
  return inner != nullptr && inner->GetImageSize(&picture, outWidth, outHeight);
}

bool LumoraPhotoCodec::ReadGrey(const Path& inPath, std::unique_ptr<GreyImage>* ioImage, ByteBuffer* ioExtra) {
  RawImageData picture;
  uint32_t width = 0, height = 0;
  return ReadRaw(inPath, &picture, ioExtra, width, height, nullptr) && DecodeGreyNew(&picture, ioImage);
}

bool LumoraPhotoCodec::ReadRGB(const Path& inPath, std::unique_ptr<RGBImage>* ioImage, ByteBuffer* ioExtra) {
  RawImageData picture;
  uint32_t width = 0, height = 0;
  return ReadRaw(inPath, &picture, ioExtra, width, height, nullptr) && DecodeRGBNew(&picture, ioImage);
}

bool LumoraPhotoCodec::ReadRGBA(const Path& inPath, std::unique_ptr<RGBAImage>* ioImage, ByteBuffer* ioExtra) {
  RawImageData picture;
  uint32_t width = 0, height = 0;
  return ReadRaw(inPath, &picture, ioExtra, width, height, nullptr) && DecodeRGBANew(&picture, ioImage);
}

bool LumoraPhotoCodec::WriteRaw(const Path& inPath, const RawImageData* inRaw, const ByteBuffer* inExtra) {
  if (inRaw == nullptr || inExtra == nullptr) return false;
  FILE* file = inPath.Open("wb");
  if (file == nullptr) return false;
  const ByteBuffer& picture = inRaw->GetBytes();
  const bool written = WriteBytes(file, kMagic, kMagicSize) && WriteBytes(file, &kVersion, 1) &&
                       WriteBigEndian32(file, inExtra->GetSize()) && WriteBigEndian32(file, picture.GetSize()) &&
                       WriteBytes(file, inExtra->GetData(), inExtra->GetSize()) &&
                       WriteBigEndian32(file, uint32_t(inRaw->GetFormat())) &&
                       WriteBytes(file, picture.GetData(), picture.GetSize());
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool LumoraPhotoCodec::WriteGrey(const Path& inPath, const GreyImage& inImage, const ByteBuffer* inExtra) {
  std::unique_ptr<RawImageData> picture;
  return EncodeGrey(inImage, &picture) && WriteRaw(inPath, picture.get(), inExtra);
}

bool LumoraPhotoCodec::WriteRGB(const Path& inPath, const RGBImage& inImage, const ByteBuffer* inExtra,
                                const StereoInfo* inStereo) {
  if (inStereo != nullptr && !inStereo->IsSingleView()) return false;
  std::unique_ptr<RawImageData> picture;
  return EncodeRGB(inImage, &picture) && WriteRaw(inPath, picture.get(), inExtra);
}

bool LumoraPhotoCodec::WriteRGBA(const Path& inPath, const RGBAImage& inImage, const ByteBuffer* inExtra,
                                 const StereoInfo* inStereo) {
  if (inStereo != nullptr && !inStereo->IsSingleView()) return false;
  std::unique_ptr<RawImageData> picture;
  return EncodeRGBA(inImage, &picture) && WriteRaw(inPath, picture.get(), inExtra);
}

bool LumoraPhotoCodec::EncodeGrey(const GreyImage& inImage, std::unique_ptr<RawImageData>* ioRaw) {
  const std::unique_ptr<ImageCodec> inner = EncoderFor(ioRaw);
  return inner != nullptr && inner->EncodeGrey(inImage, ioRaw);
}

bool LumoraPhotoCodec::EncodeRGB(const RGBImage& inImage, std::unique_ptr<RawImageData>* ioRaw) {
  const std::unique_ptr<ImageCodec> inner = EncoderFor(ioRaw);
  return inner != nullptr && inner->EncodeRGB(inImage, ioRaw);
}

bool LumoraPhotoCodec::EncodeRGBA(const RGBAImage& inImage, std::unique_ptr<RawImageData>* ioRaw) {
  const std::unique_ptr<ImageCodec> inner = EncoderFor(ioRaw);
  return inner != nullptr && inner->EncodeRGBA(inImage, ioRaw);
}

bool LumoraPhotoCodec::GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) {
  const std::unique_ptr<ImageCodec> inner = InnerFor(inRaw);
  return inner != nullptr && inner->GetImageSize(inRaw, outWidth, outHeight);
}

bool LumoraPhotoCodec::DecodeGrey(const RawImageData* inRaw, GreyImage* ioImage) {
  const std::unique_ptr<ImageCodec> inner = InnerFor(inRaw);
  return inner != nullptr && inner->DecodeGrey(inRaw, ioImage);
}

bool LumoraPhotoCodec::DecodeRGB(const RawImageData* inRaw, RGBImage* ioImage) {
  const std::unique_ptr<ImageCodec> inner = InnerFor(inRaw);
  return inner != nullptr && inner->DecodeRGB(inRaw, ioImage);
}

bool LumoraPhotoCodec::DecodeRGBA(const RawImageData* inRaw, RGBAImage* ioImage) {
  const std::unique_ptr<ImageCodec> inner = InnerFor(inRaw);
  return inner != nullptr && inner->DecodeRGBA(inRaw, ioImage);
}

bool LumoraPhotoCodec::DecodeGreyNew(const RawImageData* inRaw, std::unique_ptr<GreyImage>* ioImage) {
  const std::unique_ptr<ImageCodec> inner = InnerFor(inRaw);
  return inner != nullptr && inner->DecodeGreyNew(inRaw, ioImage);
}

bool LumoraPhotoCodec::DecodeRGBNew(const RawImageData* inRaw, std::unique_ptr<RGBImage>* ioImage) {
  const std::unique_ptr<ImageCodec> inner = InnerFor(inRaw);
  return inner != nullptr && inner->DecodeRGBNew(inRaw, ioImage);
}

bool LumoraPhotoCodec::DecodeRGBANew(const RawImageData* inRaw, std::unique_ptr<RGBAImage>* ioImage) {
  const std::unique_ptr<ImageCodec> inner = InnerFor(inRaw);
  return inner != nullptr && inner->DecodeRGBANew(inRaw, ioImage);
}

bool LumoraPhotoCodec::IsLossless() const {
  const std::unique_ptr<ImageCodec> png = ImageCodec::Create(kImageFormatPNG);
  return png->IsLossless();
}

bool LumoraPhotoCodec::CanDecode(const RawImageData* inRaw) {
  const std::unique_ptr<ImageCodec> inner = InnerFor(inRaw);
  return inner != nullptr && inner->CanDecode(inRaw);
}

void LumoraPhotoCodec::UpdateImageSize() { UpdateHeldSize(true); }

}  // namespace vek::image
