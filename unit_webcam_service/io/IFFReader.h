// The reader of tiled IFF image files: a FOR4, FORM or FOR8 group holding a CIMG form with a TBHD
// header and tiles of colour ("RGBA") and depth ("ZBUF"), each tile optionally run-length coded per
// byte plane. It keeps either the colour or the depth image, as asked. Its progress and warnings go
// to the debugger output.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace vek::gfx {

class IFFReader {
public:
  // Input from a standard I/O file (read from its current position).
  explicit IFFReader(FILE* inFile) : mFile(inFile) {}
  // Input from memory, which must outlive the reader.
  IFFReader(const uint8_t* inData, size_t inSize) : mData(inData), mSize(inSize) {}

  // Parses the whole input; true when a header was seen and the tiles of the wanted kind decoded
  // are as many as the header says (and not none).
  bool Read(bool inDepthImage);
  // One chunk, recursively for groups; true at the end of the input.
  bool ReadChunk(const std::string& inIndent, uint32_t inAlignment);

  const Image& GetColourImage() const { return mColourImage; }
  const Image& GetDepthImage() const { return mDepthImage; }

  // One tile of (x2 - x1 + 1) x (y2 - y1 + 1) pixels: decompressed when its data is shorter than
  // the tile, then placed with tile row y at image row height - 1 - y. Parts outside the image are
  // clipped.
  void DecodeRGBATile(const uint8_t* inData, uint32_t inSize, int inX1, int inY1, int inX2, int inY2);
  void DecodeZTile(const uint8_t* inData, uint32_t inSize, int inX1, int inY1, int inX2, int inY2);

private:
  void Reset();
  bool GetBytes(void* outData, uint64_t inCount);
  bool Skip(uint64_t inCount);
  bool Get16(uint16_t& outValue);
  bool Get32(uint32_t& outValue);
  // The bytes the input holds from the current position (kUnknownInputBytes when unknown).
  uint64_t BytesLeft();
  bool ReadHeader(uint32_t inSize);
  bool ReadTile(const char* inTag, uint32_t inSize);

  bool mHeaderSeen = false;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  uint32_t mColourTiles = 0;
  uint32_t mDepthTiles = 0;
  uint32_t mTileCount = 0;
  uint32_t mFlags = 0;
  uint32_t mBytesPerPixel = 0;
  uint32_t mCompression = 0;
  Image mDepthImage;
  Image mColourImage;
  FILE* mFile = nullptr;
  bool mDepthWanted = false;
  const uint8_t* mData = nullptr;
  uint64_t mSize = 0;
  uint64_t mConsumed = 0;  // the memory cursor is mData + mConsumed
  bool mEnded = false;     // a chunk found the end of the input
};

}  // namespace vek::gfx
