#include "unit_webcam_service/io/TGACodec.h"

#include "unit_webcam_service/io/ImageSizeLimit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vek::image {

// What the decoder reads from: an open file or a byte stream. A short read sets the codec's
// read-error flag.
class TGACodec::Input {
public:
  Input(FILE* inFile, bool& ioReadError) : mFile(inFile), mReadError(ioReadError) {}
  Input(IByteStream& ioStream, bool& ioReadError) : mStream(&ioStream), mReadError(ioReadError) {}

  bool Read(void* outData, uint32_t inCount) {
    const uint32_t read = mFile != nullptr ? uint32_t(std::fread(outData, 1, inCount, mFile))
                                           : mStream->Read(outData, inCount);
    if (read != inCount) mReadError = true;
    return read == inCount;
  }
  bool Read16(uint16_t& outValue) {
    uint8_t bytes[2] = {0, 0};
    const bool read = Read(bytes, 2);
    outValue = uint16_t(bytes[0] | bytes[1] << 8);
    return read;
  }
  bool Skip(uint32_t inCount) {
    uint8_t scrap[256];
    while (inCount > 0) {
      const uint32_t part = std::min<uint32_t>(inCount, sizeof scrap);
      if (!Read(scrap, part)) return false;
      inCount -= part;
    }
    return true;
  }
  uint64_t BytesLeft() {
    uint64_t left = gfx::kUnknownInputBytes;
    const bool known = mFile != nullptr ? gfx::GetBytesLeft(mFile, left) : gfx::GetBytesLeft(*mStream, left);
    return known ? left : gfx::kUnknownInputBytes;
  }

private:
  FILE* mFile = nullptr;
  IByteStream* mStream = nullptr;
  bool& mReadError;
};

namespace {

constexpr uint8_t kColourMapped = 1;
constexpr uint8_t kTrueColour = 2;
constexpr uint8_t kGrey = 3;
constexpr uint8_t kRunLengthTrueColour = 10;
constexpr uint8_t kRunLengthGrey = 11;
constexpr uint8_t kTopToBottom = 0x20;
constexpr uint64_t kMostPixelsPerPacket = 128;

struct Header {
  uint8_t mIDLength = 0;
  uint8_t mImageType = 0;
  uint16_t mWidth = 0;
  uint16_t mHeight = 0;
  uint8_t mDepth = 0;
};

bool IsRunLength(uint8_t inType) { return inType == kRunLengthTrueColour || inType == kRunLengthGrey; }

// Run-length packets until every pixel is filled; a packet reaching past the last pixel is cut
// there and its surplus dropped.
template <class In>
bool ReadPackets(In& ioInput, uint8_t* outPixels, uint64_t inPixelCount, uint32_t inBytesPerPixel) {
  uint64_t done = 0;
  while (done < inPixelCount) {
    uint8_t header = 0;
    if (!ioInput.Read(&header, 1)) return false;
    const uint64_t count = std::min<uint64_t>((header & 0x7F) + 1, inPixelCount - done);
    uint8_t* out = outPixels + done * inBytesPerPixel;
    if (header & 0x80) {
      if (!ioInput.Read(out, inBytesPerPixel)) return false;
      for (uint64_t i = 1; i < count; ++i) std::memcpy(out + i * inBytesPerPixel, out, inBytesPerPixel);
    } else if (!ioInput.Read(out, uint32_t(count * inBytesPerPixel))) {
      return false;
    }
    done += count;
  }
  return true;
}

template <class Pixel>
void Convert(const uint8_t* inSource, uint32_t inWidth, uint32_t inHeight, uint32_t inBytesPerPixel, bool inTopDown,
             Pixel* outPixels) {
  for (uint32_t r = 0; r < inHeight; ++r) {
    const uint8_t* in = inSource + size_t(r) * inWidth * inBytesPerPixel;
    Pixel* out = outPixels + size_t(inTopDown ? r : inHeight - 1 - r) * inWidth;
    for (uint32_t x = 0; x < inWidth; ++x, in += inBytesPerPixel) {
      out[x].r = in[2];
      out[x].g = in[1];
      out[x].b = in[0];
      if constexpr (sizeof(Pixel) == 4) out[x].a = inBytesPerPixel == 4 ? in[3] : 255;
    }
  }
}

}  // namespace

TGACodec::TGACodec() : ImageCodec(kImageFormatTGA) {}

std::unique_ptr<ImageCodec> TGACodec::Create() { return std::unique_ptr<ImageCodec>(new TGACodec()); }

bool TGACodec::Decode(Input& ioInput, std::unique_ptr<RGBAImage>* outRGBA, std::unique_ptr<RGBImage>* outRGB,
                      RGBAImage* ioRGBA, RGBImage* ioRGB, int* outWidth, int* outHeight) {
  mReadError = false;
  Header header;
  uint8_t mapType = 0;
  uint16_t xOrigin = 0, yOrigin = 0;
  // A header cut short is refused like any other bad header.
  if (!ioInput.Read(&header.mIDLength, 1) || !ioInput.Read(&mapType, 1) || mapType == kColourMapped) return false;
  if (!ioInput.Read(&header.mImageType, 1)) return false;
  if (header.mImageType != kTrueColour && header.mImageType != kGrey && header.mImageType != kRunLengthTrueColour &&
      header.mImageType != kRunLengthGrey)
    return false;
  if (!ioInput.Skip(5) || !ioInput.Read16(xOrigin) || !ioInput.Read16(yOrigin) || !ioInput.Read16(header.mWidth) ||
      !ioInput.Read16(header.mHeight) || !ioInput.Read(&header.mDepth, 1))
    return false;
  if (header.mDepth != 8 && header.mDepth != 16 && header.mDepth != 24 && header.mDepth != 32) return false;
  if (outWidth != nullptr) *outWidth = header.mWidth;
  if (outHeight != nullptr) *outHeight = header.mHeight;
  const bool wanted = outRGBA != nullptr || outRGB != nullptr || ioRGBA != nullptr || ioRGB != nullptr;
  if (!wanted) return true;

  uint8_t descriptor = 0;
  if (!ioInput.Read(&descriptor, 1) || (descriptor & 0x07) != 0) return false;
  if (!ioInput.Skip(header.mIDLength)) return false;
  // Only true colour of 3 or 4 bytes a pixel is converted; nothing is read past the pixel buffer.
  if (header.mImageType == kGrey || header.mImageType == kRunLengthGrey || header.mDepth < 24) return false;
  const uint32_t width = header.mWidth, height = header.mHeight, bytes = header.mDepth / 8u;
  const uint64_t pixels = uint64_t(width) * height;
  // The picture must be plausible and within what the input can still hold at its densest coding.
  const uint64_t least = IsRunLength(header.mImageType)
                             ? gfx::DivideRoundingUp(pixels, kMostPixelsPerPacket) * (1 + bytes)
                             : pixels * bytes;
  if (!gfx::IsPlausibleImageSize(width, height, least, ioInput.BytesLeft())) return false;
  if ((ioRGBA != nullptr && (ioRGBA->GetWidth() != width || ioRGBA->GetHeight() != height)) ||
      (ioRGB != nullptr && (ioRGB->GetWidth() != width || ioRGB->GetHeight() != height)))
    return false;

  std::vector<uint8_t> data(size_t(pixels * bytes));
  const bool read = IsRunLength(header.mImageType) ? ReadPackets(ioInput, data.data(), pixels, bytes)
                                                   : ioInput.Read(data.data(), uint32_t(data.size()));
  if (!read || mReadError) return false;

  const bool topDown = (descriptor & kTopToBottom) != 0;
  if (outRGBA != nullptr) ioRGBA = EnsureRGBAImage(outRGBA, width, height);
  if (outRGB != nullptr) ioRGB = EnsureRGBImage(outRGB, width, height);
  if (ioRGBA != nullptr) Convert(data.data(), width, height, bytes, topDown, ioRGBA->GetPixels());
  if (ioRGB != nullptr) Convert(data.data(), width, height, bytes, topDown, ioRGB->GetPixels());
  return true;
}

bool TGACodec::DecodeFile(FILE* inFile, std::unique_ptr<RGBAImage>* outRGBA, std::unique_ptr<RGBImage>* outRGB,
                          int* outWidth, int* outHeight) {
  if (inFile == nullptr) return false;
  Input input(inFile, mReadError);
  return Decode(input, outRGBA, outRGB, nullptr, nullptr, outWidth, outHeight);
}

bool TGACodec::DecodeStream(IByteStream& ioStream, std::unique_ptr<RGBAImage>* outRGBA,
                            std::unique_ptr<RGBImage>* outRGB, int* outWidth, int* outHeight) {
  Input input(ioStream, mReadError);
  return Decode(input, outRGBA, outRGB, nullptr, nullptr, outWidth, outHeight);
}

bool TGACodec::DecodeData(const RawImageData* inRaw, std::unique_ptr<RGBAImage>* outRGBA,
                          std::unique_ptr<RGBImage>* outRGB, int* outWidth, int* outHeight) {
  if (inRaw == nullptr) return false;
  IByteStream stream(&inRaw->GetBytes());
  return DecodeStream(stream, outRGBA, outRGB, outWidth, outHeight);
}

bool TGACodec::ReadFile(const Path& inPath, RawImageData* ioRaw, std::unique_ptr<RGBAImage>* outRGBA,
                        std::unique_ptr<RGBImage>* outRGB, int* outWidth, int* outHeight) {
  if (ioRaw == nullptr) {
    FILE* file = inPath.Open("rb");
    if (file == nullptr) return false;
    const bool decoded = DecodeFile(file, outRGBA, outRGB, outWidth, outHeight);
    std::fclose(file);
    return decoded;
  }
  ByteBuffer bytes;
  if (bytes.LoadFile(inPath) == 0) return false;
  ioRaw->GetBytes().Swap(bytes);
  ioRaw->SetFormat(kImageFormatTGA);
  return DecodeData(ioRaw, nullptr, nullptr, outWidth, outHeight);
}

bool TGACodec::IsTGAFile(const Path& inPath) {
  TGACodec codec;
  int width = 0, height = 0;
  return codec.ReadFile(inPath, nullptr, nullptr, nullptr, &width, &height) && uint32_t(width) <= kMaxCheckedSide &&
         uint32_t(height) <= kMaxCheckedSide;
}

bool TGACodec::ReadGrey(const Path&, std::unique_ptr<GreyImage>* ioImage, ByteBuffer* ioExtra) {
  if (ioExtra != nullptr) ioExtra->Clear();
  if (ioImage != nullptr) ioImage->reset();
  return false;
}

bool TGACodec::ReadRGB(const Path& inPath, std::unique_ptr<RGBImage>* ioImage, ByteBuffer* ioExtra) {
  if (ioExtra != nullptr) ioExtra->Clear();
  int width = 0, height = 0;
  return ReadFile(inPath, nullptr, nullptr, ioImage, &width, &height);
}

bool TGACodec::ReadRGBA(const Path& inPath, std::unique_ptr<RGBAImage>* ioImage, ByteBuffer* ioExtra) {
  if (ioExtra != nullptr) ioExtra->Clear();
  int width = 0, height = 0;
  return ReadFile(inPath, nullptr, ioImage, nullptr, &width, &height);
}

bool TGACodec::ReadRaw(const Path& inPath, RawImageData* ioRaw, ByteBuffer* ioExtra, uint32_t& outWidth,
                       uint32_t& outHeight, StereoInfo* outStereo) {
  if (ioExtra != nullptr) ioExtra->Clear();
  if (outStereo != nullptr) *outStereo = StereoInfo();
  int width = 0, height = 0;
  if (!ReadFile(inPath, ioRaw, nullptr, nullptr, &width, &height)) return false;
  outWidth = uint32_t(width);
  outHeight = uint32_t(height);
  return true;
}

bool TGACodec::GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) {
  int width = 0, height = 0;
  if (!DecodeData(inRaw, nullptr, nullptr, &width, &height)) return false;
  outWidth = uint32_t(width);
  outHeight = uint32_t(height);
  return true;
}

bool TGACodec::DecodeRGB(const RawImageData* inRaw, RGBImage* ioImage) {
  if (inRaw == nullptr || ioImage == nullptr) return false;
  IByteStream stream(&inRaw->GetBytes());
  Input input(stream, mReadError);
  return Decode(input, nullptr, nullptr, nullptr, ioImage, nullptr, nullptr);
}

bool TGACodec::DecodeRGBA(const RawImageData* inRaw, RGBAImage* ioImage) {
  if (inRaw == nullptr || ioImage == nullptr) return false;
  IByteStream stream(&inRaw->GetBytes());
  Input input(stream, mReadError);
  return Decode(input, nullptr, nullptr, ioImage, nullptr, nullptr, nullptr);
}

bool TGACodec::DecodeGreyNew(const RawImageData*, std::unique_ptr<GreyImage>* ioImage) {
  if (ioImage != nullptr) ioImage->reset();
  return false;
}

bool TGACodec::DecodeRGBNew(const RawImageData* inRaw, std::unique_ptr<RGBImage>* ioImage) {
  int width = 0, height = 0;
  return DecodeData(inRaw, nullptr, ioImage, &width, &height);
}

bool TGACodec::DecodeRGBANew(const RawImageData* inRaw, std::unique_ptr<RGBAImage>* ioImage) {
  int width = 0, height = 0;
  return DecodeData(inRaw, ioImage, nullptr, &width, &height);
}

bool TGACodec::CanDecode(const RawImageData* inRaw) {
  int width = 0, height = 0;
  return DecodeData(inRaw, nullptr, nullptr, &width, &height) && uint32_t(width) <= kMaxCheckedSide &&
         uint32_t(height) <= kMaxCheckedSide;
}

}  // namespace vek::image
