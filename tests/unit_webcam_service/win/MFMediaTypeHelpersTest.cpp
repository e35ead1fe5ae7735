#include <gtest/gtest.h>

#include <cstring>

#include "MFSinkTestSupport.h"
#include "platform/mf/FailureInjection.h"
#include "unit_webcam_service/win/MFMediaTypeHelpers.h"

using namespace mfsinktest;
using lumora::DescribeMediaType;
using lumora::GetDefaultStride;
using lumora::GetVideoDisplayArea;
using lumora::PixelFormatFromMediaType;
using vek::gfx::ImageDescriptor;

namespace {

void SetArea(IMFMediaType* inType, REFGUID inKey, int16_t inX, int16_t inY, LONG inWidth, LONG inHeight) {
  MFVideoArea area{};
  area.OffsetX.value = inX;
  area.OffsetX.fract = 0x8000;  // fractions are not part of the area
  area.OffsetY.value = inY;
  area.Area.cx = inWidth;
  area.Area.cy = inHeight;
  inType->SetBlob(inKey, reinterpret_cast<const UINT8*>(&area), sizeof area);
}

struct SubtypeCase {
  const char* mName;
  GUID mSubtype;
  int32_t mFormat;
  bool mAlphaValid;
};

TEST(MFMediaTypeHelpers, SubtypesMapToTheirPixelFormats) {
  const SubtypeCase cases[] = {
      {"RGB32", MFVideoFormat_RGB32, vek::gfx::PixelFormat_BGRA, false},
      {"ARGB32", MFVideoFormat_ARGB32, vek::gfx::PixelFormat_BGRA, true},
      {"RGB24", MFVideoFormat_RGB24, vek::gfx::PixelFormat_BGR, false},
      {"RGB565", MFVideoFormat_RGB565, vek::gfx::PixelFormat_RGB565, false},
      {"YUY2", MFVideoFormat_YUY2, 12, false},
      {"YV12", MFVideoFormat_YV12, 15, false},
      {"NV12", MFVideoFormat_NV12, 16, false},
      {"I420", MFVideoFormat_I420, 0, false},
      {"UYVY", MFVideoFormat_UYVY, 0, false},
      {"RGB555", MFVideoFormat_RGB555, 0, false},
      {"H264", MFVideoFormat_H264, 0, false},
      {"MJPG", MFVideoFormat_MJPG, 0, false},
  };
  for (const SubtypeCase& c : cases) {
    SCOPED_TRACE(c.mName);
    auto type = VideoType(c.mSubtype, 640, 480);
    bool alpha = !c.mAlphaValid;
    EXPECT_EQ(c.mFormat, PixelFormatFromMediaType(type.Get(), alpha));
    EXPECT_EQ(c.mAlphaValid, alpha);
    ImageDescriptor d;
    EXPECT_EQ(c.mFormat != 0, DescribeMediaType(d, type.Get(), 0.0));
    if (c.mFormat != 0) {
      EXPECT_EQ(c.mAlphaValid ? 0 : 1, d.mAlphaInvalid);
    }
  }

  bool alpha = true;
  EXPECT_EQ(0, PixelFormatFromMediaType(nullptr, alpha));
  EXPECT_FALSE(alpha);
  auto audio = VideoType(MFVideoFormat_NV12, 640, 480);
  audio->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  EXPECT_EQ(0, PixelFormatFromMediaType(audio.Get(), alpha));
  auto noSubtype = VideoType(MFVideoFormat_NV12, 640, 480);
  noSubtype->DeleteItem(MF_MT_SUBTYPE);
  EXPECT_EQ(0, PixelFormatFromMediaType(noSubtype.Get(), alpha));
}

// Strides worked out by hand: planar formats take the width; packed rows are rounded up to 4 bytes
// (1918 x 3 = 5754, + 3 = 5757, down to a multiple of 4 = 5756).
TEST(MFMediaTypeHelpers, StrideComesFromTheTypeElseTheBitmapRuleElseTheRowSize) {
  ImageDescriptor d;
  ASSERT_TRUE(DescribeMediaType(d, VideoType(MFVideoFormat_NV12, 1920, 1080).Get(), 0.0));
  EXPECT_EQ(1920, d.mStride);
  EXPECT_EQ(1920u, d.mWidth);
  EXPECT_EQ(1080u, d.mHeight);
  EXPECT_EQ(0, d.mBottomUp);

  auto rgb24 = VideoType(MFVideoFormat_RGB24, 1918, 1080);
  ASSERT_TRUE(DescribeMediaType(d, rgb24.Get(), 0.0));
  EXPECT_EQ(5756, d.mStride);
  {
    // Without the bitmap rule the row size is rounded the same way.
    platform::mf::ScopedInjectedFailure noRule("MFGetStrideForBitmapInfoHeader", E_FAIL);
    ASSERT_TRUE(DescribeMediaType(d, rgb24.Get(), 0.0));
    EXPECT_EQ(5756, d.mStride);
    ASSERT_TRUE(DescribeMediaType(d, VideoType(MFVideoFormat_YV12, 1918, 1080).Get(), 0.0));
    EXPECT_EQ(1918, d.mStride);
  }

  // The type's own stride wins; a negative one (bottom-up rows) makes the type unusable.
  rgb24->SetUINT32(MF_MT_DEFAULT_STRIDE, 6000);
  ASSERT_TRUE(DescribeMediaType(d, rgb24.Get(), 0.0));
  EXPECT_EQ(6000, d.mStride);
  rgb24->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(-5756));
  EXPECT_FALSE(DescribeMediaType(d, rgb24.Get(), 0.0));
  EXPECT_EQ(-5756, d.mStride);

  int32_t stride = 1;
  EXPECT_TRUE(GetDefaultStride(rgb24.Get(), stride, 0, GUID_NULL));
  EXPECT_EQ(-5756, stride);
  EXPECT_FALSE(GetDefaultStride(nullptr, stride, 640, GUID_NULL));
  EXPECT_EQ(0, stride);

  // The hint replaces the subtype, a given width the frame's.
  auto yuy2 = VideoType(MFVideoFormat_YUY2, 100, 10);
  EXPECT_TRUE(GetDefaultStride(yuy2.Get(), stride, 0, GUID_NULL));
  EXPECT_EQ(200, stride);
  EXPECT_TRUE(GetDefaultStride(yuy2.Get(), stride, 0, MFVideoFormat_RGB32));
  EXPECT_EQ(400, stride);
  EXPECT_TRUE(GetDefaultStride(yuy2.Get(), stride, 7, GUID_NULL));
  EXPECT_EQ(16, stride);  // 14 bytes rounded up
  auto noSize = VideoType(MFVideoFormat_YUY2, 0, 0);
  EXPECT_FALSE(GetDefaultStride(noSize.Get(), stride, 0, GUID_NULL));
  EXPECT_FALSE(GetDefaultStride(VideoType(MFVideoFormat_H264, 100, 10).Get(), stride, 0, GUID_NULL));
  auto nullSubtype = VideoType(GUID_NULL, 100, 10);
  EXPECT_FALSE(GetDefaultStride(nullSubtype.Get(), stride, 0, GUID_NULL));

  // No frame size: nothing to show.
  EXPECT_FALSE(DescribeMediaType(d, noSize.Get(), 0.0));
}

TEST(MFMediaTypeHelpers, PixelAspectFromTheTypeElseTheCallersDefault) {
  auto type = VideoType(MFVideoFormat_NV12, 720, 576);
  ImageDescriptor d;
  ASSERT_TRUE(DescribeMediaType(d, type.Get(), 0.0));
  EXPECT_EQ(0.0, d.mPixelAspect);  // the sinks pass 0
  ASSERT_TRUE(DescribeMediaType(d, type.Get(), 1.25));
  EXPECT_EQ(1.25, d.mPixelAspect);
  ASSERT_TRUE(DescribeMediaType(d, type.Get(), -1.0));
  EXPECT_EQ(1.0, d.mPixelAspect);

  MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 16, 15);
  ASSERT_TRUE(DescribeMediaType(d, type.Get(), 0.0));
  EXPECT_DOUBLE_EQ(16.0 / 15.0, d.mPixelAspect);
  MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 16, 0);
  ASSERT_TRUE(DescribeMediaType(d, type.Get(), 0.0));
  EXPECT_EQ(0.0, d.mPixelAspect);
}

TEST(MFMediaTypeHelpers, DisplayAreaFromTheFirstApertureNamed) {
  vek::Rect area;
  auto type = VideoType(MFVideoFormat_NV12, 1920, 1088);
  EXPECT_FALSE(GetVideoDisplayArea(type.Get(), area));
  EXPECT_EQ(1920, area.x1);
  EXPECT_EQ(1088, area.y1);

  SetArea(type.Get(), MF_MT_GEOMETRIC_APERTURE, 8, 4, 1904, 1076);
  ASSERT_TRUE(GetVideoDisplayArea(type.Get(), area));
  EXPECT_EQ(8, area.x0);
  EXPECT_EQ(4, area.y0);
  EXPECT_EQ(1912, area.x1);
  EXPECT_EQ(1080, area.y1);

  // The minimum display aperture comes before the geometric one.
  SetArea(type.Get(), MF_MT_MINIMUM_DISPLAY_APERTURE, 0, 0, 1920, 1080);
  ASSERT_TRUE(GetVideoDisplayArea(type.Get(), area));
  EXPECT_EQ(0, area.x0);
  EXPECT_EQ(0, area.y0);
  EXPECT_EQ(1920, area.x1);
  EXPECT_EQ(1080, area.y1);

  // Pan-scan only when it is switched on.
  SetArea(type.Get(), MF_MT_PAN_SCAN_APERTURE, 240, 0, 1440, 1080);
  ASSERT_TRUE(GetVideoDisplayArea(type.Get(), area));
  EXPECT_EQ(0, area.x0);
  type->SetUINT32(MF_MT_PAN_SCAN_ENABLED, 1);
  ASSERT_TRUE(GetVideoDisplayArea(type.Get(), area));
  EXPECT_EQ(240, area.x0);
  EXPECT_EQ(1680, area.x1);
  type->DeleteItem(MF_MT_PAN_SCAN_APERTURE);
  ASSERT_TRUE(GetVideoDisplayArea(type.Get(), area));
  EXPECT_EQ(1920, area.x1);  // pan-scan on without its aperture: the minimum display one

  // An aperture equal to the frame, or an empty one, is no visible area.
  auto whole = VideoType(MFVideoFormat_NV12, 1920, 1080);
  SetArea(whole.Get(), MF_MT_MINIMUM_DISPLAY_APERTURE, 0, 0, 1920, 1080);
  EXPECT_FALSE(GetVideoDisplayArea(whole.Get(), area));
  SetArea(whole.Get(), MF_MT_MINIMUM_DISPLAY_APERTURE, 10, 10, 0, 100);
  EXPECT_FALSE(GetVideoDisplayArea(whole.Get(), area));

  // A blob of another size is no video area.
  auto odd = VideoType(MFVideoFormat_NV12, 640, 480);
  const UINT8 bytes[8] = {};
  odd->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, bytes, sizeof bytes);
  EXPECT_FALSE(GetVideoDisplayArea(odd.Get(), area));
  EXPECT_EQ(640, area.x1);

  EXPECT_FALSE(GetVideoDisplayArea(nullptr, area));
}

TEST(MFMediaTypeHelpers, ClockTimeInSeconds) {
  vek::Duration time;
  EXPECT_FALSE(lumora::GetPresentationClockTime(nullptr, time));
  ComPtr<IMFPresentationClock> clock;
  ASSERT_EQ(S_OK, MFCreatePresentationClock(clock.ReleaseAndGetAddressOf()));
  EXPECT_FALSE(lumora::GetPresentationClockTime(clock.Get(), time));  // no time source yet
  ComPtr<IMFPresentationTimeSource> source;
  ASSERT_EQ(S_OK, MFCreateSystemTimeSource(source.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, clock->SetTimeSource(source.Get()));
  ASSERT_EQ(S_OK, clock->Start(25 * kSecond));
  ASSERT_EQ(S_OK, clock->Pause());
  ASSERT_TRUE(lumora::GetPresentationClockTime(clock.Get(), time));
  EXPECT_GE(time.GetSeconds(), 25.0);
  EXPECT_LT(time.GetSeconds(), 60.0);
  ComPtr<IMFShutdown> shutdown;
  ASSERT_EQ(S_OK, clock.As(shutdown));
  shutdown->Shutdown();
}

}  // namespace
