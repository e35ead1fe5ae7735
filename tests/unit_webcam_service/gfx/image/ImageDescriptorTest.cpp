#include "unit_webcam_service/gfx/image/ImageDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace vek::gfx {
namespace {

ImageDescriptor Make(uint32_t inWidth, uint32_t inHeight, int32_t inFormat) {
  return ImageDescriptor(inWidth, inHeight, inFormat);
}

TEST(ImageDescriptor, NewDescriptorsAreZeroWithSquarePixels) {
  const ImageDescriptor empty;
  EXPECT_EQ(empty.mWidth, 0u);
  EXPECT_EQ(empty.mFormat, PixelFormat_Unknown);
  EXPECT_EQ(empty.mPixelAspect, 1.0);
  EXPECT_FALSE(empty.IsValid());

  const ImageDescriptor rgb = Make(640, 480, PixelFormat_RGB);
  EXPECT_EQ(rgb.mStride, 1920);
  EXPECT_EQ(rgb.mOffset, 0u);
  EXPECT_EQ(rgb.mPixelAspect, 1.0);
  EXPECT_EQ(rgb.GetBytesPerPixel(), 3);
  EXPECT_EQ(rgb.GetDataSize(), 921600u);
  EXPECT_EQ(Make(2, 2, PixelFormat_GreyAlpah8).GetFormatName().GetUTF8(), "GreyAlpah8");
}

TEST(ImageDescriptor, Validity) {
  struct Case {
    const char* what;
    ImageDescriptor descriptor;
    bool valid;
  };
  auto with = [](ImageDescriptor inD, auto inChange) {
    inChange(inD);
    return inD;
  };
  const ImageDescriptor rgb = Make(640, 480, PixelFormat_RGB);
  const Case cases[] = {
      {"plain", rgb, true},
      {"width 0", with(rgb, [](ImageDescriptor& d) { d.mWidth = 0; }), false},
      {"height 0", with(rgb, [](ImageDescriptor& d) { d.mHeight = 0; }), false},
      {"unknown format", with(rgb, [](ImageDescriptor& d) { d.mFormat = 0; }), false},
      {"format past the table", with(rgb, [](ImageDescriptor& d) { d.mFormat = PixelFormat_Count; }), false},
      {"stride 0", with(rgb, [](ImageDescriptor& d) { d.mStride = 0; }), false},
      {"negative stride", with(rgb, [](ImageDescriptor& d) { d.mStride = -1920; }), false},
      {"aspect 0", with(rgb, [](ImageDescriptor& d) { d.mPixelAspect = 0; }), true},
      {"negative aspect", with(rgb, [](ImageDescriptor& d) { d.mPixelAspect = -0.5; }), false},
      {"NaN aspect", with(rgb, [](ImageDescriptor& d) { d.mPixelAspect = std::nan(""); }), false},
      // Sides beyond 16384 (a negative width read as unsigned among them) come only from bad input.
      {"width 16384", Make(16384, 1, PixelFormat_RGBA), true},
      {"width 16385", Make(16385, 1, PixelFormat_RGBA), false},
      {"height 16385", Make(1, 16385, PixelFormat_RGBA), false},
      {"negative width", with(rgb, [](ImageDescriptor& d) { d.mWidth = uint32_t(-640); }), false},
      // Data blocks up to 2^31 bytes.
      {"2^30 bytes", Make(16384, 16384, PixelFormat_RGBA), true},
      {"2^31 bytes", Make(16384, 8192, PixelFormat_RGBA32f), true},
      {"2^32 bytes", Make(16384, 16384, PixelFormat_RGBA32f), false},
      {"planar over 2^31", with(Make(16384, 16384, PixelFormat_I444), [](ImageDescriptor& d) { d.mStride = 16384 * 4; }),
       false},
      {"encoded", with(Make(640, 480, PixelFormat_JPEG), [](ImageDescriptor& d) { d.mStride = 12345; }), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.descriptor.IsValid(), c.valid) << c.what;
}

TEST(ImageDescriptor, EqualityComparesEveryFieldAndNaNAspectsNeverMatch) {
  const ImageDescriptor a = Make(64, 32, PixelFormat_BGRA);
  void (*changes[])(ImageDescriptor&) = {
      [](ImageDescriptor& d) { d.mWidth++; },        [](ImageDescriptor& d) { d.mHeight++; },
      [](ImageDescriptor& d) { d.mFormat = 1; },     [](ImageDescriptor& d) { d.mStride += 4; },
      [](ImageDescriptor& d) { d.mFlags = 1; },      [](ImageDescriptor& d) { d.mBottomUp = 1; },
      [](ImageDescriptor& d) { d.mPixelAspect = 2; }, [](ImageDescriptor& d) { d.mOffset = 4; },
      [](ImageDescriptor& d) { d.mUOffset = 1; },    [](ImageDescriptor& d) { d.mVOffset = 1; },
      [](ImageDescriptor& d) { d.mAlphaInvalid = 1; },
  };
  EXPECT_TRUE(a == Make(64, 32, PixelFormat_BGRA));
  for (auto change : changes) {
    ImageDescriptor b = a;
    change(b);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a == b);
  }
  ImageDescriptor nan = a;
  nan.mPixelAspect = std::numeric_limits<double>::quiet_NaN();
  const ImageDescriptor same = nan;
  EXPECT_FALSE(nan == same);
  EXPECT_TRUE(nan != same);
}

TEST(ImageDescriptor, ChromaOffsetsDefaultUnlessStored) {
  ImageDescriptor d = Make(640, 480, PixelFormat_YV12);
  EXPECT_EQ(d.GetUOffset(), 384000u);
  EXPECT_EQ(d.GetVOffset(), 307200u);
  d.mUOffset = 12;
  EXPECT_EQ(d.GetUOffset(), 12u);
  EXPECT_EQ(d.GetVOffset(), 307200u);
  const ImageDescriptor nv12 = Make(640, 480, PixelFormat_NV12);
  EXPECT_EQ(nv12.GetUOffset(), 307200u);
  EXPECT_EQ(nv12.GetVOffset(), 307201u);
}

TEST(ImageDescriptor, PlaneDescriptors) {
  struct Case {
    int32_t format;
    int plane;
    bool ok;
    uint32_t width, height;
    int32_t stride, planeFormat;
  } cases[] = {
      {PixelFormat_RGB, 0, true, 640, 480, 1920, PixelFormat_RGB},
      {PixelFormat_RGB, 1, false, 0, 0, 0, 0},
      {PixelFormat_YV12, 1, true, 320, 240, 320, PixelFormat_YV12},
      {PixelFormat_I420, 2, true, 320, 240, 320, PixelFormat_I420},
      {PixelFormat_I422, 1, true, 320, 480, 320, PixelFormat_I422},
      {PixelFormat_I444, 2, true, 640, 480, 640, PixelFormat_I444},
      {PixelFormat_NV12, 1, true, 320, 240, 640, PixelFormat_UInt16},
      {PixelFormat_NV12, 2, false, 0, 0, 0, 0},
      {PixelFormat_YV12, 3, false, 0, 0, 0, 0},
      {PixelFormat_YV12, -1, false, 0, 0, 0, 0},
      {PixelFormat_YUY2, 1, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << GetPixelFormatName(c.format).GetUTF8() << " plane " << c.plane);
    ImageDescriptor d = Make(640, 480, c.format);
    d.mUOffset = 7;  // copied with the rest
    ImageDescriptor plane;
    ASSERT_EQ(d.GetPlaneDescriptor(c.plane, plane), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(plane.mWidth, c.width);
    EXPECT_EQ(plane.mHeight, c.height);
    EXPECT_EQ(plane.mStride, c.stride);
    EXPECT_EQ(plane.mFormat, c.planeFormat);
    EXPECT_EQ(plane.mUOffset, 7u);
  }
}

TEST(ImageDescriptor, Matches) {
  const ImageDescriptor d = Make(640, 480, PixelFormat_RGB);
  EXPECT_TRUE(d.Matches(640, 480, 0));
  EXPECT_TRUE(d.Matches(640, 480, PixelFormat_RGB));
  EXPECT_FALSE(d.Matches(640, 480, PixelFormat_BGR));
  EXPECT_FALSE(d.Matches(641, 480, 0));
  EXPECT_FALSE(d.Matches(640, 479, 0));
}

}  // namespace
}  // namespace vek::gfx

namespace vek::gfx {
namespace {

TEST(PixelAspectNames, OneNameOfEachKindPerCode) {
  ASSERT_EQ(std::size(PixelAspectDisplayNames), 5u);
  ASSERT_EQ(std::size(PixelAspectShortNames), 5u);
  struct Row {
    int code;
    const char* display;
    const char* shortName;
  };
  const Row rows[] = {{PixelAspect_Square, "Square", "square"},
                      {PixelAspect_NTSC, "NTSC", "ntsc"},
                      {PixelAspect_NTSCWide, "NTSC Widescreen", "ntscwide"},
                      {PixelAspect_PAL, "PAL", "pal"},
                      {PixelAspect_PALWide, "PAL Widescreen", "palwide"}};
  for (const Row& row : rows) {
    EXPECT_EQ(PixelAspectDisplayNames[row.code].GetUTF8(), row.display);
    EXPECT_EQ(PixelAspectShortNames[row.code].GetUTF8(), row.shortName);
  }
}

}  // namespace
}  // namespace vek::gfx
