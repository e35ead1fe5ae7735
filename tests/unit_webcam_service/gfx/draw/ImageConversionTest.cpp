#include "unit_webcam_service/gfx/draw/ImageDecoding.h"

#include "tests/support/HeldPool.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

// An 8-bit grey image whose pixel (x, y) holds x + 10 y (or a random byte pattern).
Image Ramp(uint32_t inWidth, uint32_t inHeight, int32_t inFormat = PixelFormat_UInt8) {
  Image image(inWidth, inHeight, inFormat);
  uint8_t* p = image.GetWritablePixels();
  const size_t bytes = size_t(image.GetStride()) * inHeight;
  for (size_t i = 0; i < bytes; ++i) p[i] = uint8_t(inFormat == PixelFormat_UInt8 ? (i % inWidth) + 10 * (i / inWidth) : i * 7 + 3);
  return image;
}

std::vector<uint8_t> Bytes(const Image& inImage) {
  std::vector<uint8_t> bytes;
  const size_t row = size_t(inImage.GetBytesPerPixel()) * inImage.GetWidth();
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y)
    bytes.insert(bytes.end(), inImage.GetRow(int(y)), inImage.GetRow(int(y)) + row);
  return bytes;
}

class ImageConversion : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(3, 4); }
};

TEST_F(ImageConversion, ConvertIntoSubsamplesAndKeepsTheLayoutFlags) {
  Image source = Ramp(5, 5);
  source.SetBottomUp(true);
  source.SetPixelAspect(1.5);
  Image out;
  ASSERT_TRUE(source.ConvertInto(out, PixelFormat_UInt8, 2));
  EXPECT_EQ(out.GetWidth(), 2u);
  EXPECT_EQ(out.GetHeight(), 2u);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0, 2, 20, 22}));
  EXPECT_EQ(out.GetDescriptor().mBottomUp, 1);
  EXPECT_EQ(out.GetDescriptor().mPixelAspect, 1.5);
  ASSERT_TRUE(source.ConvertInto(out, PixelFormat_BGR, 3));
  EXPECT_EQ(out.GetWidth(), 1u);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0, 0, 0}));

  // Grey into colour and back, whole image in one row call and threaded per row.
  const Image wide = Ramp(64, 40);
  Image bgra, back;
  ASSERT_TRUE(wide.ConvertInto(bgra, PixelFormat_BGRA, 1));
  ASSERT_TRUE(bgra.ConvertInto(back, PixelFormat_UInt8, 1));
  EXPECT_EQ(Bytes(back), Bytes(wide));
  EXPECT_EQ(bgra.GetStride(), 64 * 4);
}

TEST_F(ImageConversion, ConvertIntoFailuresLeaveTheDestination) {
  const Image source = Ramp(4, 3);
  Image out = Ramp(2, 2);
  const auto before = Bytes(out);
  // A factor above the height leaves no rows: a failure, not an empty success.
  EXPECT_FALSE(source.ConvertInto(out, PixelFormat_UInt8, 4));
  EXPECT_FALSE(source.ConvertInto(out, PixelFormat_RGBA5551, 1));
  EXPECT_EQ(Bytes(out), before);
  EXPECT_EQ(out.GetWidth(), 2u);
}

// One kept destination over frames that shrink, grow and come back, in several formats: each
// result is a fresh conversion's, in the kept pixels whenever the size allows, and never in pixels
// another image still holds.
TEST_F(ImageConversion, ConvertIntoReusingMatchesAFreshConversionAndSparesSharedPixels) {
  struct Frame {
    uint32_t mWidth, mHeight;
    int32_t mFrom, mTo;
    uint32_t mFactor;
    bool mReused;  // the kept pixels take the result
  };
  const Frame frames[] = {
      {64, 40, PixelFormat_YUY2, PixelFormat_BGR, 1, false},  {64, 40, PixelFormat_YUY2, PixelFormat_BGR, 1, true},
      {32, 20, PixelFormat_YUY2, PixelFormat_BGR, 1, false},  {64, 40, PixelFormat_YUY2, PixelFormat_BGR, 1, false},
      {64, 40, PixelFormat_BGRA, PixelFormat_BGR, 1, true},   {128, 80, PixelFormat_BGRA, PixelFormat_BGR, 2, true},
      {40, 64, PixelFormat_BGRA, PixelFormat_BGR, 1, true},
      {64, 40, PixelFormat_BGR, PixelFormat_UInt8, 1, false}, {48, 40, PixelFormat_BGRA, PixelFormat_BGR, 1, false},
  };
  Image kept;
  for (const Frame& frame : frames) {
    SCOPED_TRACE(::testing::Message() << frame.mWidth << "x" << frame.mHeight << " format " << frame.mFrom);
    Image source = Ramp(frame.mWidth, frame.mHeight, frame.mFrom);
    source.SetBottomUp(true);
    Image fresh;
    ASSERT_TRUE(source.ConvertInto(fresh, frame.mTo, frame.mFactor));
    const uint8_t* before = kept.GetPixels();
    ASSERT_TRUE(source.ConvertIntoReusing(kept, frame.mTo, frame.mFactor));
    EXPECT_EQ(kept.GetPixels() == before, frame.mReused);
    EXPECT_TRUE(kept.GetDescriptor() == fresh.GetDescriptor());
    EXPECT_EQ(Bytes(kept), Bytes(fresh));
  }

  // Pixels another image holds are left alone: the result goes into new storage.
  const Image other = kept;
  const std::vector<uint8_t> held = Bytes(other);
  const Image source = Ramp(48, 40, PixelFormat_RGBA);
  ASSERT_TRUE(source.ConvertIntoReusing(kept, PixelFormat_BGR, 1));
  EXPECT_NE(kept.GetPixels(), other.GetPixels());
  EXPECT_EQ(Bytes(other), held);
  // So is a view's storage.
  Image whole = Ramp(48, 40, PixelFormat_BGR);
  Image view(whole, Rect{0, 0, 48, 20});
  whole.Reset();
  const uint8_t* viewed = view.GetPixels();
  ASSERT_TRUE(Ramp(48, 20, PixelFormat_RGB).ConvertIntoReusing(view, PixelFormat_BGR, 1));
  EXPECT_NE(view.GetPixels(), viewed);
}

// The decoder the image-file library registers, faked: remembers what it was asked for.
ImageLoadOptions gAsked;
int gCalls = 0;
bool FakeDecoder(const Image& inEncoded, Image& outImage, const ImageLoadOptions& inOptions) {
  ++gCalls;
  gAsked = inOptions;
  outImage = Image(3, 2, inOptions.mPixelType);
  return outImage.IsValid();
}

TEST_F(ImageConversion, EncodedImagesAreDecodedThroughTheRegisteredDecoder) {
  ImageDescriptor d(16, 16, PixelFormat_JPEG);
  d.mStride = 100;
  const Image jpeg(d);
  ASSERT_TRUE(jpeg.IsValid());
  Image out = Ramp(2, 2);
  EXPECT_FALSE(jpeg.ConvertInto(out, PixelFormat_BGR, 1)) << "no decoder registered";
  const EncodedImageDecoder previous = SetEncodedImageDecoder(&FakeDecoder);
  EXPECT_FALSE(jpeg.ConvertInto(out, PixelFormat_BGR, 2));
  EXPECT_EQ(gCalls, 0);
  EXPECT_EQ(out.GetWidth(), 2u);
  EXPECT_TRUE(jpeg.ConvertInto(out, PixelFormat_BGR, 1));
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(gAsked.mPixelType, PixelFormat_BGR);
  EXPECT_EQ(gAsked.mQuality, 100);
  EXPECT_FALSE(gAsked.mDepthImage);
  EXPECT_EQ(out.GetFormat(), PixelFormat_BGR);
  // Images that are not encoded never reach the decoder.
  Image other;
  EXPECT_FALSE(DecodeEncodedImage(Ramp(2, 2), other, gAsked));
  EXPECT_EQ(gCalls, 1);
  SetEncodedImageDecoder(previous);
}

TEST_F(ImageConversion, CopyRegionGeometry) {
  const Image source = Ramp(100, 100);
  Image dest(60, 60, PixelFormat_UInt8);
  std::memset(dest.GetWritablePixels(), 0xEE, 3600);
  ASSERT_TRUE(source.CopyRegion(dest, 50, 50, 0, 1));
  EXPECT_EQ(dest.GetRow(0)[0], uint8_t(50 + 500));
  EXPECT_EQ(dest.GetRow(49)[49], uint8_t(99 + 990));
  EXPECT_EQ(dest.GetRow(49)[50], 0xEE);
  EXPECT_EQ(dest.GetRow(50)[0], 0xEE);

  // Step 0 is step 1; x at or beyond the width (or negative) copies nothing.
  Image a(10, 10, PixelFormat_UInt8), b(10, 10, PixelFormat_UInt8);
  ASSERT_TRUE(source.CopyRegion(a, 3, 4, 0, 0));
  ASSERT_TRUE(source.CopyRegion(b, 3, 4, 0, 1));
  EXPECT_EQ(Bytes(a), Bytes(b));
  const auto before = Bytes(a);
  EXPECT_TRUE(source.CopyRegion(a, 100, 0, 0, 1));
  EXPECT_TRUE(source.CopyRegion(a, -1, 0, 0, 1));
  EXPECT_EQ(Bytes(a), before);
}

TEST_F(ImageConversion, CopyRegionThreadedMatchesOneThreadAndPaddedRows) {
  const Image source = Ramp(257, 181, PixelFormat_BGRA);
  for (int step : {1, 3}) {
    Image pooled(80, 50, PixelFormat_RGB);
    ASSERT_TRUE(source.CopyRegion(pooled, 5, 7, 0, step));
    // The same copy with the pool held by this thread runs on the calling thread.
    Image alone(80, 50, PixelFormat_RGB);
    {
      const vek::testing::HeldPool held;
      ASSERT_GE(held.Workers(), 2);
      ASSERT_TRUE(source.CopyRegion(alone, 5, 7, 0, step));
    }
    EXPECT_EQ(Bytes(pooled), Bytes(alone)) << step;
    // Spot checks against the source: destination (i, j) from source (5 + i step, 7 + j step).
    const uint8_t* s = source.GetRow(7 + 2 * step) + (5 + 3 * step) * 4;
    const uint8_t* d = pooled.GetRow(2) + 3 * 3;
    EXPECT_EQ((std::vector<uint8_t>{d[0], d[1], d[2]}), (std::vector<uint8_t>{s[2], s[1], s[0]}));
  }

  // Near the source's bottom the bands stop at its last row; the other destination rows keep theirs.
  Image tail(10, 10, PixelFormat_RGB);
  std::memset(tail.GetWritablePixels(), 0xAB, 300);
  ASSERT_TRUE(source.CopyRegion(tail, 0, 176, 0, 1));
  const uint8_t* last = source.GetRow(180);
  EXPECT_EQ((std::vector<uint8_t>{tail.GetRow(4)[0], tail.GetRow(4)[2]}), (std::vector<uint8_t>{last[2], last[0]}));
  EXPECT_EQ(std::vector<uint8_t>(tail.GetRow(5), tail.GetRow(5) + 150), std::vector<uint8_t>(150, 0xAB));

  // Padded destination rows (a view into a wider image) against the whole-image single call.
  Image wide(20, 10, PixelFormat_BGR);
  std::memset(wide.GetWritablePixels(), 0, 600);
  Image padded(wide, Rect{0, 0, 8, 10});
  const Image small = Ramp(8, 10, PixelFormat_RGBA);
  Image compact(8, 10, PixelFormat_BGR);
  {
    const vek::testing::HeldPool held;
    ASSERT_GE(held.Workers(), 2);
    EXPECT_TRUE(small.CopyRegion(compact, 0, 0, 0, 1));
    EXPECT_TRUE(small.CopyRegion(padded, 0, 0, 0, 1));
  }
  EXPECT_EQ(Bytes(padded), Bytes(compact));
}

TEST_F(ImageConversion, CopyRegionFailuresAndSharing) {
  const Image source = Ramp(30, 20, PixelFormat_BGRA);
  // A destination the row converter does not serve: false with and without workers.
  Image odd(10, 10, PixelFormat_RGBA5551);
  EXPECT_FALSE(source.CopyRegion(odd, 0, 0, 0, 1));
  {
    const vek::testing::HeldPool held;
    ASSERT_GE(held.Workers(), 2);
    EXPECT_FALSE(source.CopyRegion(odd, 0, 0, 0, 1));
  }

  // The destination's storage is made private before the workers write it.
  Image dest(30, 20, PixelFormat_RGB);
  std::memset(dest.GetWritablePixels(), 9, 30 * 20 * 3);
  const Image sharing = dest;
  ASSERT_TRUE(source.CopyRegion(dest, 0, 0, 0, 2));
  EXPECT_EQ(Bytes(sharing), std::vector<uint8_t>(30 * 20 * 3, 9));
  EXPECT_NE(Bytes(dest), Bytes(sharing));
}

}  // namespace
}  // namespace vek::gfx
