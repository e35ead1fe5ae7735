#include "unit_webcam_service/io/IFFReader.h"

#include "unit_webcam_service/io/IFFFile.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"

#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vek::gfx {

namespace {

constexpr uint32_t kFlagColour = 1;
constexpr uint32_t kFlagAlpha = 2;
constexpr uint32_t kFlagDepth = 4;
constexpr uint32_t kHeaderFieldBytes = 22;
constexpr uint32_t kTileCornerBytes = 8;
// The most decoded bytes one byte of a run-length plane can give: two bytes repeat one 128 times.
constexpr uint64_t kMostPlaneExpansion = 64;
// Groups nest no deeper than this; a deeper file is refused rather than exhausting the stack.
constexpr size_t kMaxGroupDepth = 64;

bool IsTag(const char* inTag, const char* inName) { return std::memcmp(inTag, inName, 4) == 0; }

}  // namespace

void IFFReader::Reset() {
  mHeaderSeen = false;
  mWidth = mHeight = 0;
  mColourTiles = mDepthTiles = 0;
  mTileCount = mFlags = mBytesPerPixel = mCompression = 0;
  mDepthImage = Image();
  mColourImage = Image();
  mDepthWanted = false;
  mConsumed = 0;
  mEnded = false;
}

bool IFFReader::GetBytes(void* outData, uint64_t inCount) {
  if (mFile != nullptr) {
    const size_t read = std::fread(outData, 1, size_t(inCount), mFile);
    mConsumed += inCount;
    return read == inCount;
  }
  // A read past the end fails, and the count of bytes consumed still advances.
  const bool inside = mConsumed <= mSize && inCount <= mSize - mConsumed;
  if (inside && inCount > 0) std::memcpy(outData, mData + mConsumed, size_t(inCount));
  mConsumed += inCount;
  return inside;
}

bool IFFReader::Skip(uint64_t inCount) {
  mConsumed += inCount;
  if (mFile != nullptr) return inCount == 0 || fseeko(mFile, off_t(inCount), SEEK_CUR) == 0;
  return mConsumed <= mSize;
}

bool IFFReader::Get16(uint16_t& outValue) {
  uint8_t bytes[2];
  if (!GetBytes(bytes, 2)) return false;
  outValue = uint16_t(bytes[0] << 8 | bytes[1]);
  return true;
}

bool IFFReader::Get32(uint32_t& outValue) {
  uint8_t bytes[4];
  if (!GetBytes(bytes, 4)) return false;
  outValue = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  return true;
}

uint64_t IFFReader::BytesLeft() {
  if (mFile != nullptr) {
    uint64_t left = kUnknownInputBytes;
    GetBytesLeft(mFile, left);
    return left;
  }
  return mConsumed < mSize ? mSize - mConsumed : 0;
}

bool IFFReader::Read(bool inDepthImage) {
  Reset();
  mDepthWanted = inDepthImage;
  const bool parsed = ReadChunk("", 1);
  if (!parsed || !mHeaderSeen) {
    DebugPrint("WARNING: It's not ok or we've lost our head");
    return false;
  }
  const uint32_t decoded = mDepthWanted ? mDepthTiles : mColourTiles;
  if (decoded == 0 || decoded != mTileCount) {
    DebugPrint("WARNING: Lost our tiles!");
    return false;
  }
  return true;
}

bool IFFReader::ReadChunk(const std::string& inIndent, uint32_t inAlignment) {
  char tag[5] = {};
  if (BytesLeft() < 4 || !GetBytes(tag, 4)) {
    mEnded = true;  // the end of the input
    return true;
  }

  const bool isGroup = IsTag(tag, "FORM") || IsTag(tag, "FOR4") || IsTag(tag, "FOR8");
  if (isGroup) {
    if (inIndent.size() / 2 >= kMaxGroupDepth) return false;
    const uint32_t childAlignment = IsTag(tag, "FOR4") ? 4 : IsTag(tag, "FOR8") ? 8 : 1;
    uint32_t size = 0;
    char form[5] = {};
    if (!Get32(size) || !GetBytes(form, 4)) {
      DebugPrint("WARNING: GetBytes failed");
      return false;
    }
    DebugPrint("%s %s [%d] %s.\n", inIndent.c_str(), tag, int32_t(size), form);
    // The group's size counts its form type.
    const uint64_t end = mConsumed - 4 + size;
    const std::string childIndent = inIndent + " :";
    while (mConsumed < end && !mEnded) {
      if (!ReadChunk(childIndent, childAlignment)) return false;
    }
  } else {
    uint32_t size = 0;
    if (!Get32(size)) return false;
    if (IsTag(tag, "RGBA") || IsTag(tag, "ZBUF")) {
      if (!ReadTile(tag, size)) return false;
    } else if (IsTag(tag, "TBHD")) {
      if (!ReadHeader(size)) return false;
    } else {
      Skip(size);
    }
  }

  if (inAlignment != 1 && mConsumed % inAlignment != 0) Skip(inAlignment - mConsumed % inAlignment);
  return true;
}

bool IFFReader::ReadHeader(uint32_t inSize) {
  if (mHeaderSeen) {
    DebugPrint("WARNING: Don't have header");
    return false;
  }
  mHeaderSeen = true;
  uint16_t skipped = 0, bytesCode = 0, tiles = 0, compression = 0;
  if (inSize < kHeaderFieldBytes || !Get32(mWidth) || !Get32(mHeight) || !Get16(skipped) || !Get16(skipped) ||
      !Get32(mFlags) || !Get16(bytesCode) || !Get16(tiles) || !Get16(compression))
    return false;
  mTileCount = tiles;
  mCompression = compression;
  DebugPrint("   Image Header : %dx%d\n", int32_t(mWidth), int32_t(mHeight));
  DebugPrint("     tiles : %d\n", int(mTileCount));
  DebugPrint("     flags : %d ( %s %s %s )\n", int32_t(mFlags), (mFlags & kFlagDepth) ? "Z" : "",
             (mFlags & kFlagColour) ? "RGB" : "", (mFlags & kFlagAlpha) ? "ALPHA" : "");
  DebugPrint("     compress : %d\n", int(mCompression));
  DebugPrint("     bits per component : %d\n", bytesCode == 1 ? 16 : 8);
  Skip(inSize - kHeaderFieldBytes);

  int type = 0;
  uint32_t bytesPerPixel = 0;
  if (mDepthWanted) {
    if (!(mFlags & kFlagDepth)) {
      DebugPrint("WARNING: Requested Z image but none found");
      return false;
    }
    type = PixelFormat_Float32;
    bytesPerPixel = 4;
  } else {
    if (!(mFlags & kFlagColour)) {
      DebugPrint("WARNING: Requested RGB image but none found");
      return false;
    }
    const bool alpha = (mFlags & kFlagAlpha) != 0;
    if (bytesCode == 1) {
      type = alpha ? PixelFormat_RGBA16 : PixelFormat_RGB16;
      bytesPerPixel = alpha ? 8 : 6;
    } else {
      type = alpha ? PixelFormat_RGBA : PixelFormat_RGB;
      bytesPerPixel = alpha ? 4 : 3;
    }
    mBytesPerPixel = bytesPerPixel;
  }

  // The tiles that follow must be able to fill the picture at their densest coding.
  const uint64_t least = DivideRoundingUp(SaturatingProduct(uint64_t(mWidth) * mHeight, bytesPerPixel),
                                          kMostPlaneExpansion);
  if (!IsPlausibleImageSize(mWidth, mHeight, least, BytesLeft())) return false;
  Image image(mWidth, mHeight, type);
  if (!image.IsValid() || image.GetWritablePixels() == nullptr) return false;
  image.Clear();  // what no tile covers stays black
  (mDepthWanted ? mDepthImage : mColourImage) = image;
  return true;
}

bool IFFReader::ReadTile(const char* inTag, uint32_t inSize) {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!Get16(x1) || !Get16(y1) || !Get16(x2) || !Get16(y2)) return false;
  const bool depthTile = IsTag(inTag, "ZBUF");
  const int64_t dataSize = int64_t(inSize) - kTileCornerBytes;
  if (depthTile != mDepthWanted) {
    if (dataSize > 0) Skip(uint64_t(dataSize));
    return true;
  }

  // A wanted tile before the header has no picture to go to.
  if (!mHeaderSeen) return false;
  std::vector<uint8_t> data;
  bool read = dataSize >= 0 && uint64_t(dataSize) <= BytesLeft();
  if (read) {
    data.resize(size_t(dataSize));
    read = GetBytes(data.data(), uint64_t(dataSize));
  } else if (dataSize > 0) {
    Skip(uint64_t(dataSize));
  }
  if (!read) {
    // In 64 bits: a damaged file's corners may lie far apart, or in the wrong order.
    DebugPrint("WARNING: Failed to get tile %d,%d to %d,%d of size %d / %lld\n", x1, y1, x2 + 1, y2 + 1,
               int32_t(dataSize), static_cast<long long>((int64_t(y2) - y1 + 2) * (int64_t(x2) - x1 + 2)));
    return false;
  }
  if (depthTile) DecodeZTile(data.data(), uint32_t(dataSize), x1, y1, x2, y2);
  else DecodeRGBATile(data.data(), uint32_t(dataSize), x1, y1, x2, y2);
  return true;
}

namespace {

// The tile's bytes, decompressed when its data is shorter than the tile; null when the tile cannot
// be placed: inverted corners, or coded data too short to fill the tile even at its densest, which
// no real tile is (so a tiny tile never asks for a huge buffer).
const uint8_t* TileBytes(const uint8_t* inData, uint32_t inSize, const Image& inImage, uint32_t inBytesPerPixel,
                         int inX1, int inY1, int inX2, int inY2, std::vector<uint8_t>& ioScratch) {
  if (!inImage.IsValid() || inX2 < inX1 || inY2 < inY1) return nullptr;
  const uint64_t pixels = uint64_t(inX2 - inX1 + 1) * uint64_t(inY2 - inY1 + 1);
  const uint64_t bytes = pixels * inBytesPerPixel;
  if (inSize >= bytes) return inData;
  if (bytes > uint64_t(inSize) * kMostPlaneExpansion) return nullptr;
  ioScratch.assign(size_t(bytes), 0);
  DecompressIFFTile(inData, inSize, inBytesPerPixel, uint32_t(pixels), ioScratch.data());
  return ioScratch.data();
}

}  // namespace

void IFFReader::DecodeRGBATile(const uint8_t* inData, uint32_t inSize, int inX1, int inY1, int inX2, int inY2) {
  std::vector<uint8_t> scratch;
  const uint8_t* tile = TileBytes(inData, inSize, mColourImage, mBytesPerPixel, inX1, inY1, inX2, inY2, scratch);
  DebugPrint("Decode RGBATile");
  ++mColourTiles;
  if (tile == nullptr) return;
  const uint32_t bpp = mBytesPerPixel;
  const size_t tileRow = size_t(inX2 - inX1 + 1) * bpp;
  const int64_t lastColumn = std::min<int64_t>(inX2, int64_t(mWidth) - 1);
  if (lastColumn < inX1) return;
  const size_t copied = size_t(lastColumn - inX1 + 1) * bpp;
  for (int y = inY1; y <= inY2 && uint32_t(y) < mHeight; ++y) {
    uint8_t* out = mColourImage.GetWritableRow(int(mHeight) - 1 - y) + size_t(inX1) * bpp;
    const uint8_t* in = tile + size_t(y - inY1) * tileRow;
    std::memcpy(out, in, copied);
    // 16-bit samples come big-endian; the 16-bit pixel types hold them little-endian.
    if (bpp >= 6) {
      for (size_t i = 0; i + 1 < copied; i += 2) std::swap(out[i], out[i + 1]);
    }
  }
}

void IFFReader::DecodeZTile(const uint8_t* inData, uint32_t inSize, int inX1, int inY1, int inX2, int inY2) {
  std::vector<uint8_t> scratch;
  const uint8_t* tile = TileBytes(inData, inSize, mDepthImage, 4, inX1, inY1, inX2, inY2, scratch);
  DebugPrint("Decode Z Tile");
  ++mDepthTiles;
  if (tile == nullptr) return;
  const size_t tileRow = size_t(inX2 - inX1 + 1) * 4;
  const int64_t lastColumn = std::min<int64_t>(inX2, int64_t(mWidth) - 1);
  for (int y = inY1; y <= inY2 && uint32_t(y) < mHeight; ++y) {
    float* out = reinterpret_cast<float*>(mDepthImage.GetWritableRow(int(mHeight) - 1 - y));
    const uint8_t* in = tile + size_t(y - inY1) * tileRow;
    for (int64_t x = inX1; x <= lastColumn; ++x, in += 4) {
      const uint32_t bits = uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
      float value;
      std::memcpy(&value, &bits, 4);
      out[x] = value < 0 ? -1.0f / value : value;
    }
  }
}

}  // namespace vek::gfx
