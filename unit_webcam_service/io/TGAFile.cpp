#include "unit_webcam_service/io/TGAFile.h"

#include "unit_webcam_service/gfx/rowops/RowConversion.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vek::gfx {

namespace {

constexpr uint8_t kColourMapped = 1;
constexpr uint8_t kTrueColour = 2;
constexpr uint8_t kRunLengthTrueColour = 10;
constexpr uint8_t kTopLeftOrigin = 0x20;
constexpr uint32_t kPacketBufferSize = 1000;  // a raw packet holds at most 128 x 4 bytes
constexpr uint64_t kMostPixelsPerPacket = 128;

// Packets are read through a buffer, so each pixel value is not a call of its own.
class PacketReader {
public:
  explicit PacketReader(IByteStream& ioStream) : mStream(ioStream) {}

  bool Get(uint8_t* outData, uint32_t inCount) {
    while (inCount > 0) {
      if (mPosition == mLength) {
        mLength = mStream.Read(mBuffer, kPacketBufferSize);
        mPosition = 0;
        if (mLength == 0) return false;
      }
      const uint32_t part = std::min(inCount, mLength - mPosition);
      std::memcpy(outData, mBuffer + mPosition, part);
      mPosition += part;
      outData += part;
      inCount -= part;
    }
    return true;
  }

private:
  IByteStream& mStream;
  uint8_t mBuffer[kPacketBufferSize];
  uint32_t mPosition = 0;
  uint32_t mLength = 0;
};

// Fills the pixels one after the other from run-length packets. A packet reaching past the last
// pixel is clipped (its surplus is never needed), and pixels the stream does not reach stay black.
void ReadPackets(IByteStream& ioStream, uint8_t* outPixels, uint64_t inPixelCount, uint32_t inBytesPerPixel) {
  PacketReader reader(ioStream);
  uint64_t done = 0;
  while (done < inPixelCount) {
    uint8_t header = 0;
    if (!reader.Get(&header, 1)) return;
    const uint64_t count = std::min<uint64_t>((header & 0x7F) + 1, inPixelCount - done);
    uint8_t* out = outPixels + done * inBytesPerPixel;
    if (header & 0x80) {
      if (!reader.Get(out, inBytesPerPixel)) return;
      for (uint64_t i = 1; i < count; ++i) std::memcpy(out + i * inBytesPerPixel, out, inBytesPerPixel);
    } else if (!reader.Get(out, uint32_t(count * inBytesPerPixel))) {
      return;
    }
    done += count;
  }
}

void FlipRows(Image& ioImage) {
  const size_t rowBytes = size_t(ioImage.GetWidth()) * size_t(ioImage.GetBytesPerPixel());
  const int height = int(ioImage.GetHeight());
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(ioImage.GetWritableRow(top), ioImage.GetWritableRow(top) + rowBytes, ioImage.GetWritableRow(bottom));
}

}  // namespace

bool ReadTGAImage(IByteStream& ioStream, Image& outImage) {
  outImage = Image();
  uint8_t header[18];
  if (ioStream.Read(header, sizeof header) != sizeof header) return false;
  const uint8_t idLength = header[0];
  const uint8_t mapType = header[1];
  const uint8_t imageType = header[2];
  const uint32_t width = uint32_t(header[12] | header[13] << 8);
  const uint32_t height = uint32_t(header[14] | header[15] << 8);
  const uint8_t depth = header[16];
  const uint8_t descriptor = header[17];
  if (mapType == kColourMapped) return false;
  if (imageType != kTrueColour && imageType != kRunLengthTrueColour) return false;
  // 8- and 16-bit values are not widened to the BGR layout: such files are refused.
  if (depth != 24 && depth != 32) return false;
  if ((descriptor & 0x07) != 0) return false;
  if (idLength > 0 && !ioStream.Seek64(idLength, 1)) return false;

  const uint32_t bytesPerPixel = depth / 8;
  const uint64_t pixels = uint64_t(width) * height;
  const uint64_t least = imageType == kTrueColour ? pixels * bytesPerPixel
                                                  : DivideRoundingUp(pixels, kMostPixelsPerPacket) * (1 + bytesPerPixel);
  uint64_t left = kUnknownInputBytes;
  GetBytesLeft(ioStream, left);
  if (!IsPlausibleImageSize(width, height, least, left)) return false;

  Image image(width, height, depth == 32 ? PixelFormat_BGRA : PixelFormat_BGR);
  uint8_t* out = image.IsValid() ? image.GetWritablePixels() : nullptr;
  if (out == nullptr) return false;
  const uint64_t bytes = pixels * bytesPerPixel;
  bool complete = true;
  if (imageType == kTrueColour) {
    const uint32_t read = ioStream.Read(out, uint32_t(bytes));
    complete = read == bytes;
    if (!complete) std::memset(out + read, 0, size_t(bytes - read));
  } else {
    std::memset(out, 0, size_t(bytes));
    ReadPackets(ioStream, out, pixels, bytesPerPixel);
  }
  // Row 0 is always the top row.
  if (!(descriptor & kTopLeftOrigin)) FlipRows(image);
  outImage = image;
  return complete;
}

Image DecodeTGA(const ByteBuffer& inBytes, int inPixelType) {
  IByteStream stream(&inBytes);
  Image image;
  ReadTGAImage(stream, image);
  if (inPixelType == 0 || !image.IsValid()) return image;
  Image converted(image.GetWidth(), image.GetHeight(), inPixelType);
  uint8_t* out = converted.IsValid() ? converted.GetWritablePixels() : nullptr;
  if (out == nullptr || converted.GetStride() != int32_t(image.GetWidth() * uint32_t(converted.GetBytesPerPixel())))
    return image;
  const int count = int(uint64_t(image.GetWidth()) * image.GetHeight());
  if (!ConvertRow(out, image.GetPixels(), count, inPixelType, image.GetFormat(), 1)) return image;
  return converted;
}

}  // namespace vek::gfx
