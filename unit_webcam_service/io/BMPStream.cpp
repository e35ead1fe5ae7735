#include "unit_webcam_service/io/BMPStream.h"

#include "unit_webcam_service/io/ImageSizeLimit.h"

#include "vek/PixelFormat.h"

#include <cstring>
#include <vector>

namespace vek::gfx {

namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kColourSpaceHeaderSize = 108;
constexpr uint32_t kColourSpaceTypeOffset = 70;

bool IsAcceptedDepth(uint32_t inBitsPerPixel) {
  switch (inBitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
  }
}

int FlagsForDepth(uint32_t inBitsPerPixel) {
  int flags = kBMPDecodable;
  if (inBitsPerPixel > 1) flags |= kBMPColour;
  if (inBitsPerPixel == 16 || inBitsPerPixel == 32) flags |= kBMPAlpha;
  return flags;
}

}  // namespace

bool BMPStream::Read(void* outData, uint32_t inCount) {
  if (mFile != nullptr && !mWriting) return std::fread(outData, 1, inCount, mFile) == inCount;
  if (mBuffer == nullptr) return false;
  const uint32_t size = mBuffer->GetSize();
  if (mPosition > size || inCount > size - mPosition) return false;
  if (inCount > 0) std::memcpy(outData, mBuffer->GetData() + mPosition, inCount);
  mPosition += inCount;
  return true;
}

const uint8_t* BMPStream::ReadInPlace(uint32_t inCount) {
  if ((mFile != nullptr && !mWriting) || mBuffer == nullptr) return nullptr;
  const uint32_t size = mBuffer->GetSize();
  if (mPosition > size || inCount > size - mPosition) return nullptr;
  const uint8_t* data = mBuffer->GetData() + mPosition;
  mPosition += inCount;
  return data;
}

bool BMPStream::ReadByte(uint8_t& outValue) { return Read(&outValue, 1); }

bool BMPStream::Read16(uint16_t& outValue) {
  uint8_t bytes[2];
  if (!Read(bytes, 2)) return false;
  outValue = uint16_t(bytes[0] | bytes[1] << 8);
  return true;
}

bool BMPStream::Read32(uint32_t& outValue) {
  uint8_t bytes[4];
  if (!Read(bytes, 4)) return false;
  outValue = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return true;
}

bool BMPStream::Write(const void* inData, uint32_t inCount) {
  if (mFile != nullptr && mWriting) return std::fwrite(inData, 1, inCount, mFile) == inCount;
  if (mBuffer == nullptr || mReadOnly || inCount > UINT32_MAX - mPosition) return false;
  if (!mBuffer->Write(mPosition, inData, inCount)) return false;
  mPosition += inCount;
  return true;
}

bool BMPStream::Write16(uint16_t inValue) {
  const uint8_t bytes[2] = {uint8_t(inValue), uint8_t(inValue >> 8)};
  return Write(bytes, 2);
}

bool BMPStream::Write32(uint32_t inValue) {
  const uint8_t bytes[4] = {uint8_t(inValue), uint8_t(inValue >> 8), uint8_t(inValue >> 16), uint8_t(inValue >> 24)};
  return Write(bytes, 4);
}

bool BMPStream::Seek(uint32_t inPosition) {
  if (mFile != nullptr) return fseeko(mFile, off_t(inPosition), SEEK_SET) == 0;
  if (mBuffer == nullptr) return false;
  if (inPosition > mBuffer->GetSize()) {
    if (mReadOnly) return false;
    mBuffer->Resize(inPosition);
    if (mBuffer->GetSize() != inPosition) return false;  // a wrapped buffer cannot grow
  }
  mPosition = inPosition;
  return true;
}

bool BMPStream::Skip(uint32_t inCount) {
  if (mFile != nullptr) return fseeko(mFile, off_t(inCount), SEEK_CUR) == 0;
  if (inCount > UINT32_MAX - mPosition) return false;
  return Seek(mPosition + inCount);
}

bool BMPStream::GetBytesLeft(uint64_t& outBytes) {
  if (mFile != nullptr) return gfx::GetBytesLeft(mFile, outBytes);
  outBytes = kUnknownInputBytes;
  if (mBuffer == nullptr) return false;
  outBytes = mPosition < mBuffer->GetSize() ? mBuffer->GetSize() - mPosition : 0;
  return true;
}

bool BMPStream::ReadHeader(BMPHeader& outHeader) {
  outHeader = BMPHeader();
  char signature[2];
  uint32_t reserved = 0, dataOffset = 0;
  if (!Seek(0) || !Read(signature, 2) || signature[0] != 'B' || signature[1] != 'M') return false;
  if (!Read32(outHeader.mFileSize) || !Read32(reserved) || !Read32(dataOffset)) return false;
  outHeader.mDataOffset = int32_t(dataOffset);
  if (!Seek(14) || !Read32(outHeader.mHeaderSize)) return false;

  uint16_t planes = 0;
  if (outHeader.mHeaderSize == 12) {
    uint16_t width = 0, height = 0;
    if (!Read16(width) || !Read16(height) || !Read16(planes) || !Read16(outHeader.mBitsPerPixel)) return false;
    outHeader.mWidth = int16_t(width);
    outHeader.mHeight = int16_t(height);
    outHeader.mFormatFlags = FlagsForDepth(outHeader.mBitsPerPixel);
    return outHeader.mWidth > 0 && outHeader.mHeight > 0 && IsAcceptedDepth(outHeader.mBitsPerPixel);
  }
  if (outHeader.mHeaderSize < 36) return false;

  uint32_t width = 0, height = 0, compression = 0;
  if (!Read32(width) || !Read32(height) || !Read16(planes) || !Read16(outHeader.mBitsPerPixel)) return false;
  outHeader.mWidth = int32_t(width);
  outHeader.mHeight = int32_t(height);
  outHeader.mFormatFlags = FlagsForDepth(outHeader.mBitsPerPixel);
  if (outHeader.mHeaderSize == kColourSpaceHeaderSize) {
    uint32_t colourSpace = 0;
    const bool read = Seek(kColourSpaceTypeOffset) && Read32(colourSpace) && Seek(30);
    if (!read) return false;
    if (colourSpace == 2) outHeader.mFormatFlags &= ~kBMPDecodable;
  }
  uint32_t imageSize = 0, resolutionX = 0, resolutionY = 0;
  if (!Read32(compression) || !Read32(imageSize) || !Read32(resolutionX) || !Read32(resolutionY) ||
      !Read32(outHeader.mColoursUsed))
    return false;
  outHeader.mCompression = int32_t(compression);

  // A negative height (a top-down file) is refused with the rest.
  if (outHeader.mWidth <= 0 || outHeader.mHeight <= 0) return false;
  const uint16_t bits = outHeader.mBitsPerPixel;
  return (IsAcceptedDepth(bits) && outHeader.mCompression == 0) || (bits == 4 && outHeader.mCompression == 2) ||
         (bits == 8 && outHeader.mCompression == 1);
}

bool BMPStream::ReadInfo(int& outWidth, int& outHeight, int& outFormatFlags) {
  BMPHeader header;
  const bool accepted = ReadHeader(header);
  outWidth = header.mWidth;
  outHeight = header.mHeight;
  outFormatFlags = header.mFormatFlags;
  if (!accepted) return false;

  // Run-length codes can fill any number of rows; stored rows must all be in the input.
  uint64_t least = 0, left = kUnknownInputBytes;
  if (header.mCompression == 0) {
    if (header.mDataOffset < 0) return false;
    const uint64_t bits = SaturatingProduct(uint64_t(header.mWidth), header.mBitsPerPixel);
    const uint64_t rowBytes = ((bits + 7) / 8 + 3) & ~uint64_t(3);
    least = SaturatingProduct(rowBytes, uint64_t(header.mHeight));
    uint64_t total = kUnknownInputBytes;
    if (Seek(0) && GetBytesLeft(total) && total != kUnknownInputBytes)
      left = total > uint64_t(header.mDataOffset) ? total - uint64_t(header.mDataOffset) : 0;
  }
  return IsPlausibleImageSize(uint64_t(header.mWidth), uint64_t(header.mHeight), least, left);
}

bool BMPStream::WriteImage(const Image& inImage) {
  if (!inImage.IsValid()) return false;
  const int type = inImage.GetFormat();
  uint32_t bytesPerPixel = 0;
  switch (type) {
    case PixelFormat_RGBA: bytesPerPixel = 4; break;
    case PixelFormat_RGB: bytesPerPixel = 3; break;
    case PixelFormat_UInt8: bytesPerPixel = 1; break;
    default: return false;
  }
  const uint32_t width = inImage.GetWidth(), height = inImage.GetHeight();
  const uint64_t rowSize = (uint64_t(bytesPerPixel) * width + 3) & ~uint64_t(3);
  const uint32_t dataOffset = type == PixelFormat_UInt8 ? 14 + kInfoHeaderSize + 1024 : 14 + kInfoHeaderSize;
  const uint64_t fileSize = rowSize * height + dataOffset;
  if (fileSize > UINT32_MAX) return false;

  bool ok = Seek(0) && Write("BM", 2) && Write32(uint32_t(fileSize)) && Write32(0) && Write32(dataOffset);
  ok = ok && Write32(kInfoHeaderSize) && Write32(width) && Write32(height) && Write16(1) &&
       Write16(uint16_t(bytesPerPixel * 8));
  for (int i = 0; ok && i < 6; ++i) ok = Write32(0);  // no compression, sizes, resolutions, colours
  if (!ok) return false;

  if (type == PixelFormat_UInt8) {
    uint8_t palette[1024];
    for (int i = 0; i < 256; ++i) {
      palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = uint8_t(i);
      palette[4 * i + 3] = 0;
    }
    if (!Write(palette, sizeof palette)) return false;
  }

  std::vector<uint8_t> stored(size_t(rowSize), 0);
  for (uint32_t i = 0; i < height; ++i) {
    const uint8_t* row = inImage.GetRow(int(height - 1 - i));
    if (row == nullptr) return false;
    uint8_t* out = stored.data();
    switch (type) {
      case PixelFormat_RGBA:
        for (uint32_t x = 0; x < width; ++x, row += 4, out += 4) {
          out[0] = row[2];
          out[1] = row[1];
          out[2] = row[0];
          out[3] = row[3];
        }
        break;
      case PixelFormat_RGB:
        for (uint32_t x = 0; x < width; ++x, row += 3, out += 3) {
          out[0] = row[2];
          out[1] = row[1];
          out[2] = row[0];
        }
        break;
      default: std::memcpy(out, row, width); break;
    }
    if (!Write(stored.data(), uint32_t(rowSize))) return false;
  }
  return true;
}

}  // namespace vek::gfx
