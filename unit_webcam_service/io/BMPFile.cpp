#include "unit_webcam_service/io/BMPFile.h"

#include "unit_webcam_service/gfx/rowops/RowConversion.h"

#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEK_BMP_SSSE3 1
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace vek::gfx {

namespace {

// The colour table: 256 entries, zero where the file holds none, and its grey values.
struct Palette {
  uint8_t mRGB[256][3] = {};
  uint8_t mGrey[256] = {};
};

bool ReadPalette(BMPStream& ioStream, const BMPHeader& inHeader, Palette& outPalette) {
  if (inHeader.mBitsPerPixel > 8 && inHeader.mCompression == 0) return true;
  uint64_t entries = uint64_t(1) << std::min<uint16_t>(inHeader.mBitsPerPixel, 8);
  if (!inHeader.IsCore() && inHeader.mColoursUsed != 0) entries = inHeader.mColoursUsed;
  entries = std::min<uint64_t>(entries, 256);  // the rest of a longer table is never indexed
  const uint32_t entrySize = inHeader.IsCore() ? 3 : 4;
  uint8_t table[256 * 4];
  if (!ioStream.Seek(14 + inHeader.mHeaderSize) || !ioStream.Read(table, uint32_t(entries) * entrySize)) return false;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint8_t* entry = table + i * entrySize;
    outPalette.mRGB[i][0] = entry[2];
    outPalette.mRGB[i][1] = entry[1];
    outPalette.mRGB[i][2] = entry[0];
    outPalette.mGrey[i] = BMPGrey(entry[2], entry[1], entry[0]);
  }
  return true;
}

// Blue, green, red to red, green, blue: the rows of every 24-bit bitmap. Returns the pixels done;
// the caller does the rest one by one.
#if VEK_BMP_SSSE3
VEK_SSSE3 uint32_t SwapTriplesSSSE3(const uint8_t* inSource, uint8_t* outDest, uint32_t inCount) {
  // Five pixels per 16-byte block; the sixteenth byte is written again by the next block.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  uint32_t i = 0;
  for (; i + 6 <= inCount; i += 5) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inSource + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outDest + 3 * i), _mm_shuffle_epi8(block, order));
  }
  return i;
}
#endif

uint32_t SwapTriples(const uint8_t* inSource, uint8_t* outDest, uint32_t inCount) {
#if VEK_BMP_SSSE3
  static const bool kVector = CpuHasSSSE3();
  if (kVector) return SwapTriplesSSSE3(inSource, outDest, inCount);
#endif
  return 0;
}

// Writes pixels of one output type.
class PixelWriter {
public:
  PixelWriter(int inType, const Palette& inPalette)
      : mBytes(inType == PixelFormat_RGBA ? 4 : inType == PixelFormat_RGB ? 3 : 1), mPalette(inPalette) {}

  uint32_t Bytes() const { return mBytes; }

  void Index(uint8_t* outPixel, uint8_t inIndex) const {
    if (mBytes == 1) {
      *outPixel = mPalette.mGrey[inIndex];
      return;
    }
    std::memcpy(outPixel, mPalette.mRGB[inIndex], 3);
    if (mBytes == 4) outPixel[3] = 255;
  }

private:
  uint32_t mBytes;
  const Palette& mPalette;
};

bool ReadStoredRows(BMPStream& ioStream, const BMPHeader& inHeader, const PixelWriter& inWriter, uint8_t* outFirstRow) {
  const uint32_t width = uint32_t(inHeader.mWidth), height = uint32_t(inHeader.mHeight);
  const uint32_t bits = inHeader.mBitsPerPixel;
  if (bits == 16) return false;
  const uint64_t rowSize = ((uint64_t(width) * bits + 7) / 8 + 3) & ~uint64_t(3);
  if (rowSize > UINT32_MAX) return false;
  const size_t outStride = size_t(width) * inWriter.Bytes();
  std::vector<uint8_t> scratch;
  const int type = inWriter.Bytes() == 4 ? PixelFormat_RGBA : inWriter.Bytes() == 3 ? PixelFormat_RGB : PixelFormat_UInt8;
  for (uint32_t i = 0; i < height; ++i) {
    // Rows of a buffer are read where they lie.
    const uint8_t* in = ioStream.ReadInPlace(uint32_t(rowSize));
    if (in == nullptr) {
      scratch.resize(size_t(rowSize));
      if (!ioStream.Read(scratch.data(), uint32_t(rowSize))) return false;
      in = scratch.data();
    }
    uint8_t* out = outFirstRow + size_t(height - 1 - i) * outStride;
    const uint32_t step = inWriter.Bytes();
    switch (bits) {
      case 1:
        for (uint32_t x = 0; x < width; ++x, out += step) inWriter.Index(out, (in[x >> 3] >> (7 - (x & 7))) & 1);
        break;
      case 4:
        for (uint32_t x = 0; x < width; ++x, out += step)
          inWriter.Index(out, (x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4);
        break;
      case 8:
        for (uint32_t x = 0; x < width; ++x, out += step) inWriter.Index(out, in[x]);
        break;
      case 24:
        if (type == PixelFormat_RGB) {
          for (uint32_t x = SwapTriples(in, out, width); x < width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
          }
        } else if (type == PixelFormat_RGBA) {
          ConvertRow(out, in, int(width), PixelFormat_RGBA, PixelFormat_BGR, 1);  // alpha 255
        } else {
          for (uint32_t x = 0; x < width; ++x, in += 3) out[x] = BMPGrey(in[2], in[1], in[0]);
        }
        break;
      default:  // 32 bits: the stored alpha is kept
        if (type == PixelFormat_UInt8) {
          for (uint32_t x = 0; x < width; ++x, in += 4) out[x] = BMPGrey(in[2], in[1], in[0]);
        } else {
          ConvertRow(out, in, int(width), type, PixelFormat_BGRA, 1);
        }
        break;
    }
  }
  return true;
}

// RLE8 and RLE4. Stored row r is image row height - 1 - r. A run or absolute block that fills its
// row exactly moves on to the next row, and the end of line that follows adds nothing.
bool ReadRunLengthRows(BMPStream& ioStream, const BMPHeader& inHeader, const PixelWriter& inWriter,
                       uint8_t* outFirstRow) {
  const uint32_t width = uint32_t(inHeader.mWidth), height = uint32_t(inHeader.mHeight);
  const bool rle8 = inHeader.mCompression == 1;
  const size_t step = inWriter.Bytes();
  const size_t outStride = size_t(width) * step;
  uint32_t row = 0, x = 0;
  bool justWrapped = false;

  auto pixel = [&](uint32_t inX) { return outFirstRow + size_t(height - 1 - row) * outStride + inX * step; };
  auto advance = [&](uint32_t inCount) {
    x += inCount;
    justWrapped = x == width;
    if (justWrapped) {
      ++row;
      x = 0;
    }
  };
  // Palette entry 0 from the position over inCount pixels, onto following rows, up to the image's end.
  auto fillBlank = [&](uint64_t inCount) {
    const uint64_t end = std::min<uint64_t>(uint64_t(row) * width + x + inCount, uint64_t(width) * height);
    while (uint64_t(row) * width + x < end) {
      const uint32_t last = uint32_t(std::min<uint64_t>(width, end - uint64_t(row) * width));
      for (uint32_t i = x; i < last; ++i) inWriter.Index(pixel(i), 0);
      if (last == width) {
        ++row;
        x = 0;
      } else {
        x = last;
      }
    }
    justWrapped = false;
  };

  uint8_t data[256];
  while (row < height) {
    uint8_t code[2];
    // Once the data is used up every code reads as an end of line.
    if (!ioStream.Read(code, 2)) code[0] = code[1] = 0;
    const uint32_t count = code[0], value = code[1];
    if (count > 0) {
      if (x + count > width) return false;
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t index = rle8 ? uint8_t(value) : uint8_t((i & 1) ? value & 0x0F : value >> 4);
        inWriter.Index(pixel(x + i), index);
      }
      advance(count);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        if (!justWrapped) fillBlank(width - x);
        justWrapped = false;
        break;
      case 1:  // end of bitmap: the rest of the row; what follows is read on
        fillBlank(width - x);
        justWrapped = true;
        break;
      case 2: {  // delta: right by the first byte, down by the second, blank on the way
        uint8_t offset[2];
        if (!ioStream.Read(offset, 2)) return false;
        fillBlank(uint64_t(offset[0]) + uint64_t(offset[1]) * width);
        break;
      }
      default: {  // absolute block, padded to an even byte count
        if (x + value > width) return false;
        const uint32_t bytes = rle8 ? value : (value + 1) / 2;
        if (!ioStream.Read(data, bytes + (bytes & 1))) return false;
        for (uint32_t i = 0; i < value; ++i) {
          const uint8_t index = rle8 ? data[i] : uint8_t((i & 1) ? data[i >> 1] & 0x0F : data[i >> 1] >> 4);
          inWriter.Index(pixel(x + i), index);
        }
        advance(value);
        break;
      }
    }
  }
  return true;
}

}  // namespace

bool ReadBMPPixels(BMPStream& ioStream, int inPixelType, uint8_t* outFirstRow) {
  if (outFirstRow == nullptr) return false;
  if (inPixelType != PixelFormat_RGBA && inPixelType != PixelFormat_RGB && inPixelType != PixelFormat_UInt8) return false;
  BMPHeader header;
  if (!ioStream.ReadHeader(header)) return false;
  Palette palette;
  if (!ReadPalette(ioStream, header, palette)) return false;
  if (header.mDataOffset < 0 || !ioStream.Seek(uint32_t(header.mDataOffset))) return false;
  const PixelWriter writer(inPixelType, palette);
  if (header.mCompression == 0) return ReadStoredRows(ioStream, header, writer, outFirstRow);
  return ReadRunLengthRows(ioStream, header, writer, outFirstRow);
}

Image DecodeBMP(const ByteBuffer& inBytes, int inPixelType) {
  BMPStream stream(&inBytes);
  int width = 0, height = 0, flags = 0;
  if (!stream.ReadInfo(width, height, flags) || !(flags & kBMPDecodable)) return Image();
  int type = inPixelType;
  if (type == 0) type = (flags & kBMPAlpha) ? PixelFormat_RGBA : (flags & kBMPColour) ? PixelFormat_RGB : PixelFormat_UInt8;
  if (type != PixelFormat_RGBA && type != PixelFormat_RGB && type != PixelFormat_UInt8) return Image();
  Image image(uint32_t(width), uint32_t(height), type);
  if (!image.IsValid() || image.GetStride() != int32_t(uint32_t(width) * image.GetBytesPerPixel())) return Image();
  uint8_t* pixels = image.GetWritablePixels();
  if (pixels == nullptr || !ReadBMPPixels(stream, type, pixels)) return Image();
  return image;
}

bool EncodeBMP(ByteBuffer& outBytes, const Image& inImage) {
  BMPStream stream(&outBytes);
  if (!stream.WriteImage(inImage)) return false;
  // A longer buffer keeps nothing of its old content after the file.
  const uint64_t rowSize = (uint64_t(inImage.GetBytesPerPixel()) * inImage.GetWidth() + 3) & ~uint64_t(3);
  const uint64_t fileSize = rowSize * inImage.GetHeight() + (inImage.GetFormat() == PixelFormat_UInt8 ? 1078 : 54);
  outBytes.Resize(uint32_t(fileSize));
  return true;
}

}  // namespace vek::gfx
