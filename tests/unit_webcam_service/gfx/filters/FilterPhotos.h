// Real photos for the resizer, grain and median suites, rebuilt by hand in the format a test
// needs, and byte comparisons of whole images.
#pragma once

#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vek::gfx::filtertest {

// Sanitizer builds run many times slower: the photo suites then check fewer variants of each path.
inline constexpr bool kFewerVariants = vek::testing::kSanitized;

inline Image DecodeRGB(const std::filesystem::path& inPath) {
  std::ifstream file(inPath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodePNG(ByteBuffer(bytes.data(), static_cast<unsigned>(bytes.size())), PixelFormat_RGB);
}

// The photo's RGB bytes in inFormat: RGB and YUV as they are (YUV simply holds three bytes), BGR
// swapped, RGBA and BGRA with an alpha pattern, UInt8 the green, Int32 the green spread over a
// signed range.
inline Image PhotoAs(const Image& inRGB, int32_t inFormat, int inWidth = 0, int inHeight = 0) {
  const int w = inWidth > 0 ? inWidth : int(inRGB.GetWidth());
  const int h = inHeight > 0 ? inHeight : int(inRGB.GetHeight());
  Image out(uint32_t(w), uint32_t(h), inFormat);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = inRGB.GetRow(y);
    uint8_t* d = out.GetWritableRow(y);
    for (int x = 0; x < w; ++x, s += 3) {
      switch (inFormat) {
        case PixelFormat_RGB:
        case PixelFormat_YUV:
          std::memcpy(d + 3 * x, s, 3);
          break;
        case PixelFormat_BGR:
          for (int c = 0; c < 3; ++c) d[3 * x + c] = s[2 - c];
          break;
        case PixelFormat_RGBA:
          std::memcpy(d + 4 * x, s, 3);
          d[4 * x + 3] = uint8_t(x * 7 + y * 3);
          break;
        case PixelFormat_BGRA:
          for (int c = 0; c < 3; ++c) d[4 * x + c] = s[2 - c];
          d[4 * x + 3] = uint8_t(x * 5 + y);
          break;
        case PixelFormat_Int32: {
          const int32_t v = (int32_t(s[1]) - 128) * 16777215;
          std::memcpy(d + 4 * x, &v, 4);
          break;
        }
        default:
          d[x] = s[1];
          break;
      }
    }
  }
  return out;
}

// The visible bytes, row after row.
inline std::vector<uint8_t> Bytes(const Image& inImage) {
  std::vector<uint8_t> out;
  const size_t row = size_t(inImage.GetWidth()) * size_t(inImage.GetBytesPerPixel());
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
    const uint8_t* p = inImage.GetRow(int(y));
    out.insert(out.end(), p, p + row);
  }
  return out;
}

// Same size, format and bytes; the first differing byte is named.
inline ::testing::AssertionResult SameImage(const Image& inA, const Image& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight() || inA.GetFormat() != inB.GetFormat()) {
    return ::testing::AssertionFailure() << "layout " << inA.GetWidth() << "x" << inA.GetHeight() << " format "
                                         << inA.GetFormat() << " against " << inB.GetWidth() << "x" << inB.GetHeight()
                                         << " format " << inB.GetFormat();
  }
  const std::vector<uint8_t> a = Bytes(inA), b = Bytes(inB);
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      const size_t row = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
      return ::testing::AssertionFailure() << "byte " << i % row << " of row " << i / row << ": " << int(a[i])
                                           << " against " << int(b[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vek::gfx::filtertest
