// One picture still in encoded form: its format code, its bytes exactly as in a file, and an owned
// companion (the alpha channel of a view, kept as a separate encoded grey image). Copies are deep.
#pragma once

#include "vek/ByteBuffer.h"

#include <cstdint>

namespace vek::image {

// Format codes shared with the image file front end.
enum ImageFileFormat : int32_t {
  kImageFormatJPEG = 1,
  kImageFormatPNG = 2,
  kImageFormatUnknown = 3,
  kImageFormatBMP = 4,
  kImageFormatTGA = 5,
  kImageFormatTIFF = 6,
  kImageFormatIFF = 7,
  kImageFormatRaw = 8,
  kImageFormatPlugin = 9,
  kImageFormatPPM = 10,
};

class RawImageData {
public:
  RawImageData();
  RawImageData(const ByteBuffer& inBytes, int32_t inFormat);
  RawImageData(const RawImageData& inOther);
  RawImageData& operator=(const RawImageData& inOther);
  virtual ~RawImageData();

  // Empty bytes, format unknown, no companion.
  void Clear();
  // Copies the bytes into the start of the buffer (callers pass an emptied object).
  void Assign(const uint8_t* inData, unsigned inLength, int32_t inFormat);

  void SetFormat(int32_t inFormat) { mFormat = inFormat; }
  int32_t GetFormat() const { return mFormat; }
  uint32_t GetSize() const { return mBytes.GetSize(); }
  ByteBuffer& GetBytes() { return mBytes; }
  const ByteBuffer& GetBytes() const { return mBytes; }

  RawImageData* GetCompanion() const { return mCompanion; }
  // Takes ownership of inCompanion (null removes it); the old one is destroyed.
  void SetCompanion(RawImageData* inCompanion);

private:
  int32_t mFormat = kImageFormatUnknown;
  ByteBuffer mBytes;
  RawImageData* mCompanion = nullptr;
};

}  // namespace vek::image
