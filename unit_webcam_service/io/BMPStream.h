// The small stream the BMP reader and writer work on: a standard I/O file or a ByteBuffer, and the
// header check and whole-file writing that the image file layer and the codec library share.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/ByteBuffer.h"

#include <cstdint>
#include <cstdio>

namespace vek::gfx {

// Format flags of BMPStream::ReadInfo.
enum BMPFormatFlag : int {
  kBMPColour = 1,     // more than 1 bit per pixel
  kBMPAlpha = 2,      // 16 or 32 bits per pixel
  kBMPDecodable = 4,  // not a version 4 header with colour-space type 2
};

// The header fields as read (information header fields beyond these are not used).
struct BMPHeader {
  uint32_t mFileSize = 0;
  int32_t mDataOffset = 0;
  uint32_t mHeaderSize = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  uint16_t mBitsPerPixel = 0;
  int32_t mCompression = 0;   // 0 none, 1 RLE8, 2 RLE4
  uint32_t mColoursUsed = 0;  // information header only
  int mFormatFlags = 0;
  bool IsCore() const { return mHeaderSize == 12; }
};

class BMPStream {
public:
  BMPStream() = default;
  // Reads come from the file unless inWriting; writes go to it when inWriting.
  BMPStream(FILE* inFile, bool inWriting) : mFile(inFile), mWriting(inWriting) {}
  // Reads and writes at the position; writing grows the buffer.
  explicit BMPStream(ByteBuffer* inBuffer) : mBuffer(inBuffer) {}
  // Reads only.
  explicit BMPStream(const ByteBuffer* inBuffer) : mBuffer(const_cast<ByteBuffer*>(inBuffer)), mReadOnly(true) {}

  bool IsOpen() const { return mFile != nullptr || mBuffer != nullptr; }

  // Buffer reads fail, reading nothing, when fewer bytes remain.
  bool Read(void* outData, uint32_t inCount);
  // The next bytes where they lie, for a stream over a buffer, moving past them; null (nothing
  // read) for a file or when fewer remain.
  const uint8_t* ReadInPlace(uint32_t inCount);
  bool ReadByte(uint8_t& outValue);
  bool Read16(uint16_t& outValue);  // little-endian
  bool Read32(uint32_t& outValue);  // little-endian
  bool Write(const void* inData, uint32_t inCount);
  bool Write16(uint16_t inValue);
  bool Write32(uint32_t inValue);
  // To an absolute position; a writable buffer seeked past its end first grows to that length.
  bool Seek(uint32_t inPosition);
  bool Skip(uint32_t inCount);
  // The bytes from the current position to the end of the input; false when unknown.
  bool GetBytesLeft(uint64_t& outBytes);

  // The header check: "BM", a core header (12 bytes) or an information header (36 or more) with a
  // positive width and height, 1, 4, 8, 16, 24 or 32 bits per pixel uncompressed, or RLE4 / RLE8.
  // The flags are set whenever the bits per pixel were read. A picture beyond the plausibility
  // limit (ImageSizeLimit.h), or uncompressed rows that the input cannot hold, fail the check.
  bool ReadInfo(int& outWidth, int& outHeight, int& outFormatFlags);
  // The same check without the plausibility limit, keeping every field read.
  bool ReadHeader(BMPHeader& outHeader);

  // Writes a whole file from position 0: RGBA as 32 bits, RGB as 24, UInt8 as 8 with a grey
  // palette; other types and invalid images give false.
  bool WriteImage(const Image& inImage);

private:
  FILE* mFile = nullptr;
  bool mWriting = false;
  ByteBuffer* mBuffer = nullptr;
  uint32_t mPosition = 0;
  bool mReadOnly = false;
};

}  // namespace vek::gfx
