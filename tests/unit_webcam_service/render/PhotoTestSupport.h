// Photo files for the photo tests: photo data blocks enciphered in the test with a key of its own
// (injected for the process), pictures written through the codecs with their stereo records and
// photo data, and comparisons of decoded pictures.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/ImageCodec.h"
#include "unit_webcam_service/render/PhotoDataKey.h"

#include "tests/support/StereoPhotoFiles.h"
#include "vek/ByteBuffer.h"
#include "vek/MetaData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace phototest {

// The key these tests encipher with; never the program's own.
inline const lumora::PhotoDataKeyBytes kTestKey = {'t', 'e', 's', 't', '-', 'p', 'h', 'o',
                                                   't', 'o', '-', 'k', 'e', 'y', '!', '!'};

// Sets the test key while it lives.
struct ScopedTestKey {
  ScopedTestKey() { lumora::SetPhotoDataKey(kTestKey); }
  ~ScopedTestKey() { lumora::ResetPhotoDataKey(); }
};

inline vek::testing::Bytes ToBytes(const vek::ByteBuffer& inBuffer) {
  return vek::testing::Bytes(inBuffer.GetData(), inBuffer.GetData() + inBuffer.GetSize());
}
inline vek::ByteBuffer ToBuffer(const vek::testing::Bytes& inBytes) {
  return vek::ByteBuffer(inBytes.data(), unsigned(inBytes.size()));
}

// The entries serialised, padded to whole blocks and enciphered (Crypto++) under inKey. The plain
// form also seeds the photo data fuzzer.
inline vek::ByteBuffer EncipherBlock(const vek::MetaData& inEntries,
                                     const lumora::PhotoDataKeyBytes& inKey = kTestKey) {
  vek::ByteBuffer plain;
  inEntries.Serialize(plain);
  vek::testing::Bytes bytes = ToBytes(plain);
  static int sCount = 0;
  vek::testing::AddFuzzSeed("photodata",
                            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                                std::to_string(++sCount),
                            bytes);
  bytes.resize((bytes.size() + 15) / 16 * 16, 0);
  return ToBuffer(vek::testing::EncipherECB(bytes, vek::testing::Bytes(inKey.begin(), inKey.end())));
}

// A plain RGB picture with a distinct colour per half (left, right), for telling views apart.
inline vek::image::RGBImage TwoColourPicture(uint32_t inWidth, uint32_t inHeight, vek::image::RGBUB24 inLeft,
                                             vek::image::RGBUB24 inRight) {
  vek::image::RGBImage picture(inWidth, inHeight);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x) picture.At(x, y) = x < inWidth / 2 ? inLeft : inRight;
  return picture;
}

// Writes the picture as a file of the codec's format with photo data and a stereo record.
inline void WritePicture(const std::string& inPath, int inFormat, const vek::image::RGBImage& inPicture,
                         const vek::ByteBuffer* inExtra = nullptr, const vek::image::StereoInfo* inStereo = nullptr) {
  const auto codec = vek::image::ImageCodec::Create(inFormat);
  ASSERT_NE(codec, nullptr);
  ASSERT_TRUE(codec->WriteRGB(vek::Path(vek::MBString(inPath)), inPicture, inExtra, inStereo)) << inPath;
}

// Encoded bytes of a picture in a format.
inline vek::image::RawImageData Encode(int inFormat, const vek::image::RGBImage& inPicture) {
  const auto codec = vek::image::ImageCodec::Create(inFormat);
  std::unique_ptr<vek::image::RawImageData> raw;
  EXPECT_TRUE(codec != nullptr && codec->EncodeRGB(inPicture, &raw) && raw != nullptr);
  return raw != nullptr ? *raw : vek::image::RawImageData();
}

// The mean absolute difference of two RGB images of one size over every sample; -1 for sizes that
// differ.
inline double MeanDifference(const vek::image::RGBImage& inA, const vek::image::RGBImage& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight()) return -1;
  double sum = 0;
  for (uint32_t y = 0; y < inA.GetHeight(); ++y)
    for (uint32_t x = 0; x < inA.GetWidth(); ++x) {
      const auto a = inA.At(x, y);
      const auto b = inB.At(x, y);
      sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    }
  return sum / (3.0 * inA.GetWidth() * inA.GetHeight());
}

inline std::unique_ptr<vek::image::RGBImage> DecodeRGB(const vek::image::RawImageData& inRaw) {
  const auto codec = vek::image::ImageCodec::Create(inRaw.GetFormat());
  std::unique_ptr<vek::image::RGBImage> image;
  if (codec == nullptr || !codec->DecodeRGBNew(&inRaw, &image)) return nullptr;
  return image;
}

}  // namespace phototest
