// One rule for every picture reader: a picture whose header reads whole but whose pixels cannot all
// be decoded (cut short, or corrupt) is refused and noted as damaged; one that only lacks its end
// marker, or has stray bytes between its segments, decodes as the whole file does. The files are
// made here and then cut.
#include "unit_webcam_service/io/ImageCodec.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/io/JPEGCodec.h"
#include "unit_webcam_service/io/PNGCodec.h"
#include "unit_webcam_service/io/TIFFIO.h"

#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/io/CodecFixtures.h"
#include "tests/unit_webcam_service/io/CodecTestSupport.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Bytes;

constexpr int kWidth = 64, kHeight = 128;

// A picture with detail everywhere, so that no part of it decodes from a flat default.
Bytes Gradient(int inWidth, int inHeight) {
  Bytes pixels;
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x)
      pixels.insert(pixels.end(), {uint8_t(x * 4), uint8_t(y * 2), uint8_t((x * 7 + y * 3) & 0xFF)});
  return pixels;
}

Bytes Head(const Bytes& inFile, size_t inLength) { return Bytes(inFile.begin(), inFile.begin() + long(inLength)); }

// Where the last of the two-byte markers is; the file's size when there is none.
size_t LastMarker(const Bytes& inFile, uint8_t inSecond) {
  for (size_t at = inFile.size() - 1; at > 0; --at)
    if (inFile[at - 1] == 0xFF && inFile[at] == inSecond) return at - 1;
  return inFile.size();
}

// The middle of the data of a PNG's first IDAT chunk (which starts 8 bytes after its length field).
size_t MiddleOfImageData(const Bytes& inFile) {
  for (size_t at = 8; at + 8 <= inFile.size();) {
    const size_t length =
        size_t(inFile[at]) << 24 | size_t(inFile[at + 1]) << 16 | size_t(inFile[at + 2]) << 8 | inFile[at + 3];
    if (std::equal(inFile.begin() + long(at + 4), inFile.begin() + long(at + 8), "IDAT")) return at + 8 + length / 2;
    at += 12 + length;
  }
  return inFile.size();
}

// A little-endian TIFF of 16 x 8 RGB pixels with its directory first and one strip a row: each row
// stored as it is, or as one PackBits literal run (a count byte of 47, then the row's 48 bytes).
Bytes HandMadeTIFF(const Bytes& inPixels, bool inPackBits) {
  constexpr uint32_t width = 16, height = 8, rowBytes = width * 3;
  const uint32_t stripBytes = rowBytes + (inPackBits ? 1 : 0);
  constexpr uint16_t entries = 9;
  const uint32_t directory = 8, afterDirectory = directory + 2 + entries * 12 + 4;
  const uint32_t offsets = afterDirectory, counts = offsets + 4 * height, bitsPerSample = counts + 4 * height;
  const uint32_t data = bitsPerSample + 6;
  Bytes file = {'I', 'I', 42, 0};
  const auto put16 = [&](uint32_t inValue) { file.insert(file.end(), {uint8_t(inValue), uint8_t(inValue >> 8)}); };
  const auto put32 = [&](uint32_t inValue) {
    file.insert(file.end(), {uint8_t(inValue), uint8_t(inValue >> 8), uint8_t(inValue >> 16), uint8_t(inValue >> 24)});
  };
  const auto entry = [&](uint16_t inTag, uint16_t inType, uint32_t inCount, uint32_t inValue) {
    put16(inTag);
    put16(inType);
    put32(inCount);
    put32(inValue);
  };
  put32(directory);
  put16(entries);
  entry(256, 4, 1, width);                   // ImageWidth
  entry(257, 4, 1, height);                  // ImageLength
  entry(258, 3, 3, bitsPerSample);           // BitsPerSample 8, 8, 8
  entry(259, 3, 1, inPackBits ? 32773 : 1);  // Compression
  entry(262, 3, 1, 2);                       // Photometric RGB
  entry(273, 4, height, offsets);            // StripOffsets
  entry(277, 3, 1, 3);                       // SamplesPerPixel
  entry(278, 4, 1, 1);                       // RowsPerStrip
  entry(279, 4, height, counts);             // StripByteCounts
  put32(0);
  for (uint32_t y = 0; y < height; ++y) put32(data + y * stripBytes);
  for (uint32_t y = 0; y < height; ++y) put32(stripBytes);
  put16(8);
  put16(8);
  put16(8);
  for (uint32_t y = 0; y < height; ++y) {
    if (inPackBits) file.push_back(rowBytes - 1);
    file.insert(file.end(), inPixels.begin() + long(y * rowBytes), inPixels.begin() + long((y + 1) * rowBytes));
  }
  return file;
}

// A reader of one format: the RGB pixels it decoded, or none.
struct Reader {
  const char* mName;
  std::function<std::optional<Bytes>(const Bytes&)> mDecode;
};

std::optional<Bytes> ThroughImageFiles(const Bytes& inFile, int inFormat) {
  const image::RawImageData raw = testing::Raw(inFile, inFormat);
  const Image image = DecodeImage(&raw, ImageLoadOptions{PixelFormat_RGB, 0, false}, nullptr);
  if (!image.IsValid()) return std::nullopt;
  Bytes pixels;
  for (uint32_t y = 0; y < image.GetHeight(); ++y)
    pixels.insert(pixels.end(), image.GetRow(int(y)), image.GetRow(int(y)) + image.GetWidth() * 3);
  return pixels;
}

Bytes PixelsOf(const image::RGBImage& inImage) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(inImage.GetPixels());
  return Bytes(bytes, bytes + size_t(inImage.GetWidth()) * inImage.GetHeight() * 3);
}

// The codec library's readers of a format: from a file and from memory.
std::vector<Reader> CodecReaders(const testing::ScopedTempFolder& inFolder, int inFormat,
                                 std::function<std::unique_ptr<image::ImageCodec>()> inMake) {
  const std::string path = inFolder.File("picture");
  return {
      {"the codec library from a file",
       [=](const Bytes& inFile) -> std::optional<Bytes> {
         testing::WriteFileBytes(path, inFile);
         std::unique_ptr<image::RGBImage> image;
         if (!inMake()->ReadRGB(Path(path), &image, nullptr) || image == nullptr) return std::nullopt;
         return PixelsOf(*image);
       }},
      {"the codec library from memory",
       [=](const Bytes& inFile) -> std::optional<Bytes> {
         const image::RawImageData raw = testing::Raw(inFile, inFormat);
         std::unique_ptr<image::RGBImage> image;
         if (!inMake()->DecodeRGBNew(&raw, &image) || image == nullptr) return std::nullopt;
         return PixelsOf(*image);
       }},
  };
}

struct Case {
  const char* mWhat;
  Bytes mFile;
  bool mDecodes;
  bool mDamaged;
};

// Every case through every reader: decoded or refused, noted as damaged or not; a harmless case
// gives the pixels the whole file gives.
void Check(const Bytes& inWhole, const std::vector<Reader>& inReaders, const std::vector<Case>& inCases) {
  for (const Reader& reader : inReaders) {
    SCOPED_TRACE(reader.mName);
    TakeDamagedPicture();
    const std::optional<Bytes> whole = reader.mDecode(inWhole);
    ASSERT_TRUE(whole.has_value());
    EXPECT_FALSE(TakeDamagedPicture());
    for (const Case& c : inCases) {
      SCOPED_TRACE(c.mWhat);
      const std::optional<Bytes> decoded = reader.mDecode(c.mFile);
      EXPECT_EQ(c.mDamaged, TakeDamagedPicture());
      ASSERT_EQ(c.mDecodes, decoded.has_value());
      if (decoded) {
        EXPECT_TRUE(*decoded == *whole);
      }
    }
  }
}

TEST(DamagedPicture, JPEGsOfBothDecodersFollowTheOneRule) {
  const Bytes pixels = Gradient(kWidth, kHeight);
  const Bytes sequential = testing::WriteJPEGFixture(kWidth, kHeight, JCS_RGB, 3, pixels, 90);
  testing::JPEGFixtureOptions options;
  options.mProgressive = true;
  const Bytes progressive = testing::WriteJPEGFixture(kWidth, kHeight, JCS_RGB, 3, pixels, options);
  Bytes stray = sequential;
  stray.insert(stray.begin() + 2, {0x00, 0x11, 0x22});

  testing::ScopedTempFolder folder;
  std::vector<Reader> readers =
      CodecReaders(folder, image::kImageFormatJPEG, [] { return image::JPEGCodec::Create(); });
  readers.push_back({"the image file layer", [](const Bytes& inFile) { return ThroughImageFiles(inFile, 1); }});
  Check(sequential, readers,
        {{"cut inside its picture data", Head(sequential, sequential.size() * 6 / 10), false, true},
         {"without its end marker", Head(sequential, sequential.size() - 2), true, false},
         {"stray bytes before a marker", stray, true, false},
         {"cut inside its tables", Head(sequential, 40), false, false}});
  // A progressive picture cut between two scans still gives every row, each coarser: damaged too.
  Check(progressive, readers,
        {{"cut inside a later scan", Head(progressive, progressive.size() * 7 / 10), false, true},
         {"cut before its last scan", Head(progressive, LastMarker(progressive, 0xDA)), false, true},
         {"without its end marker", Head(progressive, progressive.size() - 2), true, false}});
}

TEST(DamagedPicture, PNGsOfBothReadersFollowTheOneRule) {
  testing::ScopedTempFolder folder;
  std::vector<Reader> readers = CodecReaders(folder, image::kImageFormatPNG, [] { return image::PNGCodec::Create(); });
  readers.push_back({"the image file layer", [](const Bytes& inFile) { return ThroughImageFiles(inFile, 2); }});
  // Small pictures: libpng looks past the image data for its end only after the last row.
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    testing::PNGLayout layout;
    layout.mWidth = 16;
    layout.mHeight = 16;
    layout.mRows = Gradient(16, 16);
    layout.mInterlaced = interlaced;
    const Bytes png = testing::WritePNGFixture(layout);
    Bytes corrupt = png;
    corrupt[MiddleOfImageData(png)] ^= 0x55;  // fails the chunk's checksum
    Check(png, readers,
          {{"cut inside its picture data", Head(png, MiddleOfImageData(png)), false, true},
           {"with corrupt picture data", corrupt, false, true},
           {"without its end chunk", Head(png, png.size() - 12), true, false},
           {"cut inside its end chunk", Head(png, png.size() - 3), true, false},
           {"cut inside its header chunk", Head(png, 20), false, false}});
  }
}

TEST(DamagedPicture, TIFFsAndUncompressedPicturesFollowTheOneRule) {
  const Bytes pixels = Gradient(16, 8);
  const Reader tiff{"the image file layer", [](const Bytes& inFile) { return ThroughImageFiles(inFile, 6); }};
  for (const bool packBits : {false, true}) {
    SCOPED_TRACE(packBits ? "PackBits strips" : "plain strips");
    const Bytes file = HandMadeTIFF(pixels, packBits);
    ASSERT_EQ(pixels, ThroughImageFiles(file, 6).value_or(Bytes()));
    Check(file, {tiff},
          {{"cut inside its picture data", Head(file, file.size() - 100), false, true},
           {"cut inside its header", Head(file, 6), false, false}});
  }
  // Writers put the directory after the pixels: a file cut short has lost it.
  Image picture(16, 8, PixelFormat_RGB);
  for (uint32_t y = 0; y < 8; ++y) std::copy_n(pixels.begin() + long(y * 48), 48, picture.GetWritableRow(int(y)));
  ByteBuffer encoded;
  ASSERT_TRUE(EncodeTIFF(encoded, picture));
  const Bytes written = testing::ToBytes(encoded);
  Check(written, {tiff}, {{"cut short", Head(written, written.size() / 2), false, true}});

  // The check every reader of stored pixels shares: a PPM whose rows end early.
  Bytes ppm = {'P', '6', '\n', '1', '6', ' ', '8', '\n', '2', '5', '5', '\n'};
  ppm.insert(ppm.end(), pixels.begin(), pixels.end());
  Check(ppm, {{"the image file layer", [](const Bytes& inFile) { return ThroughImageFiles(inFile, 10); }}},
        {{"cut inside its pixels", Head(ppm, ppm.size() - 5), false, true}});
}

}  // namespace
}  // namespace vek::gfx
