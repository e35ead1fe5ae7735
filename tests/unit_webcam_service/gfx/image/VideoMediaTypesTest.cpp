#include "unit_webcam_service/gfx/image/VideoMediaTypes.h"

#include "unit_webcam_service/gfx/image/IImageSurface.h"
#include "unit_webcam_service/gfx/image/V4L2MediaType.h"

#include "vek/AutoLock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using namespace platform::ks;

KS_DATAFORMAT_VIDEOINFOHEADER KsFormat(const GUID& inSubtype, LONG inWidth, LONG inHeight, RECT inTarget = {}) {
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  format.DataFormat.FormatSize = sizeof(format);
  format.DataFormat.MajorFormat = MEDIATYPE_Video;
  format.DataFormat.SubFormat = inSubtype;
  format.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  format.VideoInfoHeader.rcTarget = inTarget;
  format.VideoInfoHeader.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.VideoInfoHeader.bmiHeader.biWidth = inWidth;
  format.VideoInfoHeader.bmiHeader.biHeight = inHeight;
  return format;
}

ImageDescriptor Describe(const KS_DATAFORMAT_VIDEOINFOHEADER& inFormat, double inAspect = 1.0) {
  return ImageDescriptor(&inFormat.DataFormat, inAspect);
}

TEST(VideoMediaTypes, KernelStreamingSubtypes) {
  struct Case {
    const GUID* subtype;
    int32_t format;
    uint8_t alphaInvalid;
  } cases[] = {
      {&MEDIASUBTYPE_RGB32, PixelFormat_BGRA, 1}, {&MEDIASUBTYPE_ARGB32, PixelFormat_BGRA, 0},
      {&MEDIASUBTYPE_RGB24, PixelFormat_BGR, 1},  {&MEDIASUBTYPE_RGB565, PixelFormat_RGB565, 1},
      {&MEDIASUBTYPE_YUY2, PixelFormat_YUY2, 1},  {&MEDIASUBTYPE_UYVY, PixelFormat_UYVY, 1},
      {&MEDIASUBTYPE_YV12, PixelFormat_YV12, 1},  {&MEDIASUBTYPE_I420, PixelFormat_I420, 1},
      {&MEDIASUBTYPE_NV12, PixelFormat_NV12, 1},  {&MEDIASUBTYPE_MJPG, PixelFormat_Unknown, 1},
      {&MEDIASUBTYPE_YVYU, PixelFormat_Unknown, 1},
  };
  for (const Case& c : cases) {
    const auto format = KsFormat(*c.subtype, 64, 48);
    bool alpha = true;
    EXPECT_EQ(PixelFormatFromSubtype(format.DataFormat, &alpha), c.format);
    EXPECT_EQ(alpha, c.alphaInvalid == 0);
    const ImageDescriptor d = Describe(format);
    EXPECT_EQ(d.mFormat, c.format);
    EXPECT_EQ(d.mAlphaInvalid, c.alphaInvalid);
    EXPECT_EQ(d.IsValid(), c.format != PixelFormat_Unknown);
    if (c.format == PixelFormat_Unknown) {
      EXPECT_EQ(d.mWidth + d.mHeight + uint32_t(d.mStride), 0u);
    }
  }
  auto audio = KsFormat(MEDIASUBTYPE_RGB24, 64, 48);
  audio.DataFormat.MajorFormat = MEDIATYPE_Audio;
  EXPECT_EQ(PixelFormatFromSubtype(audio.DataFormat, nullptr), PixelFormat_Unknown);
}

TEST(VideoMediaTypes, KernelStreamingSizeRowOrderAndStride) {
  const ImageDescriptor topDown = Describe(KsFormat(MEDIASUBTYPE_RGB24, 640, -480));
  EXPECT_EQ(topDown.mFormat, PixelFormat_BGR);
  EXPECT_EQ(topDown.mWidth, 640u);
  EXPECT_EQ(topDown.mHeight, 480u);
  EXPECT_EQ(topDown.mBottomUp, 0);
  EXPECT_EQ(topDown.mStride, 1920);
  EXPECT_EQ(topDown.mPixelAspect, 1.0);
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_RGB24, 640, 480)).mBottomUp, 1);
  // YUV layouts are always top-down.
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_YUY2, 640, 480)).mBottomUp, 0);
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_NV12, 640, 480)).mBottomUp, 0);

  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_RGB565, 1, 1)).mStride, 4);
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_RGB24, 5, 1)).mStride, 16);
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_YV12, 642, 480)).mStride, 642);  // one byte per luma sample
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_I420, 642, 480)).mStride, 642);
}

TEST(VideoMediaTypes, KernelStreamingTargetCrop) {
  const ImageDescriptor cropped = Describe(KsFormat(MEDIASUBTYPE_YUY2, 640, 480, {0, 0, 320, 240}));
  EXPECT_EQ(cropped.mWidth, 320u);
  EXPECT_EQ(cropped.mHeight, 240u);
  EXPECT_EQ(cropped.mStride, 1280);
  const ImageDescriptor offset = Describe(KsFormat(MEDIASUBTYPE_YUY2, 640, 480, {8, 0, 320, 240}));
  EXPECT_EQ(offset.mWidth, 640u);
  EXPECT_EQ(offset.mHeight, 480u);
  // A right edge at or beyond the width does not widen; a bottom edge beyond the height does not grow it.
  const ImageDescriptor wide = Describe(KsFormat(MEDIASUBTYPE_YUY2, 640, 480, {0, 0, 800, 600}));
  EXPECT_EQ(wide.mWidth, 640u);
  EXPECT_EQ(wide.mHeight, 480u);
}

TEST(VideoMediaTypes, KernelStreamingPixelAspect) {
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_YUY2, 352, 288), 0.0).mPixelAspect, 1.0909090909090908);
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_YUY2, 176, 144), 0.0).mPixelAspect, 12.0 / 11.0);
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_YUY2, 352, 288), 1.0).mPixelAspect, 1.0);
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_YUY2, 640, 480), 0.0).mPixelAspect, 0.0);
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_YUY2, 640, 480), 0.9).mPixelAspect, 0.9);
  // A negative aspect is not stored: the descriptor keeps square pixels.
  EXPECT_EQ(Describe(KsFormat(MEDIASUBTYPE_YUY2, 640, 480), -2.0).mPixelAspect, 1.0);
}

TEST(VideoMediaTypes, HostileKernelStreamingFormatsGiveInvalidDescriptors) {
  // Sizes a client may send: negative, huge, or blocks too short for the video header.
  for (auto size : {std::pair<LONG, LONG>{-640, 480}, {16385, 480}, {640, 16385}, {INT32_MAX, 1}, {0, 480},
                    {640, INT32_MIN}}) {
    const ImageDescriptor d = Describe(KsFormat(MEDIASUBTYPE_RGB32, size.first, size.second));
    EXPECT_FALSE(d.IsValid()) << size.first << " x " << size.second;
  }
  auto shortBlock = KsFormat(MEDIASUBTYPE_RGB24, 640, 480);
  shortBlock.DataFormat.FormatSize = sizeof(KSDATAFORMAT) + 40;
  ImageDescriptor d;
  EXPECT_FALSE(DescribeVideoInfo(d, &shortBlock.DataFormat, 1.0));
  EXPECT_FALSE(DescribeVideoInfo(d, nullptr, 1.0));
  const auto largest = KsFormat(MEDIASUBTYPE_RGB24, 16384, 16384);
  EXPECT_TRUE(DescribeVideoInfo(d, &largest.DataFormat, 1.0));
}

// A DirectShow media type with its format block.
struct MediaType {
  AM_MEDIA_TYPE type{};
  std::vector<BYTE> block;

  MediaType(const GUID& inSubtype, const GUID& inFormatType, size_t inBlockSize) : block(inBlockSize) {
    type.majortype = MEDIATYPE_Video;
    type.subtype = inSubtype;
    type.formattype = inFormatType;
    type.cbFormat = ULONG(inBlockSize);
    type.pbFormat = block.data();
  }
  static MediaType Info(const GUID& inSubtype, LONG inWidth, LONG inHeight) {
    MediaType m(inSubtype, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER));
    VIDEOINFOHEADER info{};
    info.bmiHeader.biWidth = inWidth;
    info.bmiHeader.biHeight = inHeight;
    std::memcpy(m.block.data(), &info, sizeof info);
    return m;
  }
  static MediaType Info2(const GUID& inSubtype, LONG inWidth, LONG inHeight, DWORD inX, DWORD inY, RECT inTarget = {}) {
    MediaType m(inSubtype, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2));
    VIDEOINFOHEADER2 info{};
    info.rcTarget = inTarget;
    info.dwPictAspectRatioX = inX;
    info.dwPictAspectRatioY = inY;
    info.bmiHeader.biWidth = inWidth;
    info.bmiHeader.biHeight = inHeight;
    std::memcpy(m.block.data(), &info, sizeof info);
    return m;
  }
  const AM_MEDIA_TYPE* Get() {
    type.pbFormat = block.data();
    return &type;
  }
};

TEST(VideoMediaTypes, DirectShowSubtypes) {
  struct Case {
    const GUID* subtype;
    int32_t format;
  } cases[] = {
      {&MEDIASUBTYPE_RGB24, PixelFormat_BGR},    {&MEDIASUBTYPE_RGB32, PixelFormat_BGRA},
      {&MEDIASUBTYPE_RGB565, PixelFormat_RGB565}, {&MEDIASUBTYPE_YUY2, PixelFormat_YUY2},
      {&MEDIASUBTYPE_YV12, PixelFormat_YV12},    {&MEDIASUBTYPE_I420, PixelFormat_I420},
      {&MEDIASUBTYPE_ARGB32, PixelFormat_Unknown}, {&MEDIASUBTYPE_UYVY, PixelFormat_Unknown},
      {&MEDIASUBTYPE_NV12, PixelFormat_Unknown},
  };
  for (const Case& c : cases) {
    MediaType m = MediaType::Info(*c.subtype, 64, 48);
    EXPECT_EQ(PixelFormatFromVideoSubtype(m.Get()), c.format);
    ImageDescriptor d;
    EXPECT_EQ(DescribeVideoType(d, m.Get(), 1.0), c.format != PixelFormat_Unknown);
    EXPECT_EQ(d.mAlphaInvalid, 1);
  }
  EXPECT_EQ(PixelFormatFromVideoSubtype(nullptr), PixelFormat_Unknown);
  MediaType audio = MediaType::Info(MEDIASUBTYPE_RGB24, 64, 48);
  audio.type.majortype = MEDIATYPE_Audio;
  EXPECT_EQ(PixelFormatFromVideoSubtype(audio.Get()), PixelFormat_Unknown);
}

TEST(VideoMediaTypes, DirectShowDescriptors) {
  ImageDescriptor d;
  MediaType rgb = MediaType::Info(MEDIASUBTYPE_RGB24, 641, 480);
  ASSERT_TRUE(DescribeVideoType(d, rgb.Get(), 0.5));
  EXPECT_EQ(d.mWidth, 641u);
  EXPECT_EQ(d.mHeight, 480u);
  EXPECT_EQ(d.mStride, 1924);
  EXPECT_EQ(d.mBottomUp, 1);
  EXPECT_EQ(d.mPixelAspect, 0.5);

  MediaType yv12 = MediaType::Info(MEDIASUBTYPE_YV12, 642, -480);
  ASSERT_TRUE(DescribeVideoType(d, yv12.Get(), -1.0));
  EXPECT_EQ(d.mStride, 642);
  EXPECT_EQ(d.mBottomUp, 0);
  EXPECT_EQ(d.mPixelAspect, 0.5);  // a negative aspect leaves the one it had

  // The picture aspect of VIDEOINFOHEADER2 over the target shape.
  MediaType wide = MediaType::Info2(MEDIASUBTYPE_YUY2, 720, 480, 16, 9);
  ASSERT_TRUE(DescribeVideoType(d, wide.Get(), 1.0));
  EXPECT_EQ(d.mPixelAspect, 1.1851851851851851);
  EXPECT_EQ(d.mBottomUp, 0);
  MediaType target = MediaType::Info2(MEDIASUBTYPE_YUY2, 720, 480, 4, 3, {8, 0, 712, 480});
  ASSERT_TRUE(DescribeVideoType(d, target.Get(), 1.0));
  EXPECT_DOUBLE_EQ(d.mPixelAspect, (4.0 / 3.0) / (704.0 / 480.0));
  MediaType noRatio = MediaType::Info2(MEDIASUBTYPE_YUY2, 720, 480, 0, 9);
  ASSERT_TRUE(DescribeVideoType(d, noRatio.Get(), 0.75));
  EXPECT_EQ(d.mPixelAspect, 0.75);
}

TEST(VideoMediaTypes, DirectShowFormatBlocks) {
  ImageDescriptor d;
  // A VIDEOINFOHEADER2 block is 112 bytes; that is enough.
  MediaType exact = MediaType::Info2(MEDIASUBTYPE_RGB32, 64, 48, 4, 3);
  ASSERT_EQ(exact.block.size(), 112u);
  EXPECT_TRUE(DescribeVideoType(d, exact.Get(), 1.0));
  // Shorter blocks, wrong format types and missing blocks describe nothing.
  MediaType shortInfo = MediaType::Info(MEDIASUBTYPE_RGB32, 64, 48);
  shortInfo.type.cbFormat = 87;
  EXPECT_FALSE(DescribeVideoType(d, shortInfo.Get(), 1.0));
  EXPECT_EQ(d.mWidth, 0u);
  MediaType shortInfo2 = MediaType::Info2(MEDIASUBTYPE_RGB32, 64, 48, 4, 3);
  shortInfo2.type.cbFormat = 111;
  EXPECT_FALSE(DescribeVideoType(d, shortInfo2.Get(), 1.0));
  MediaType wrongType = MediaType::Info(MEDIASUBTYPE_RGB32, 64, 48);
  wrongType.type.formattype = FORMAT_VideoInfo2;
  EXPECT_FALSE(DescribeVideoType(d, wrongType.Get(), 1.0));
  MediaType noBlock = MediaType::Info(MEDIASUBTYPE_RGB32, 64, 48);
  noBlock.block.clear();
  noBlock.type.pbFormat = nullptr;
  EXPECT_FALSE(DescribeVideoType(d, &noBlock.type, 1.0));
  EXPECT_FALSE(DescribeVideoType(d, nullptr, 1.0));
  MediaType hostile = MediaType::Info(MEDIASUBTYPE_RGB32, -64, 48);
  EXPECT_FALSE(DescribeVideoType(d, hostile.Get(), 1.0));
}

// A media type with either block, the target rectangle and the image size set.
MediaType Block(const GUID& inSubtype, bool inInfo2, LONG inWidth, LONG inHeight, RECT inTarget = {}, DWORD inX = 0,
                DWORD inY = 0, DWORD inSizeImage = 0) {
  MediaType m = inInfo2 ? MediaType::Info2(inSubtype, inWidth, inHeight, inX, inY, inTarget)
                        : MediaType::Info(inSubtype, inWidth, inHeight);
  if (!inInfo2) {
    VIDEOINFOHEADER info{};
    std::memcpy(&info, m.block.data(), sizeof info);
    info.rcTarget = inTarget;
    info.bmiHeader.biSizeImage = inSizeImage;
    std::memcpy(m.block.data(), &info, sizeof info);
  }
  return m;
}

TEST(VideoMediaTypeDescriptor, SubtypesRowOrderAndStride) {
  struct Case {
    const GUID* subtype;
    LONG width, height;
    int32_t format;
    uint32_t outHeight;
    uint8_t bottomUp, alphaInvalid;
    int32_t stride;
  };
  const Case cases[] = {
      {&MEDIASUBTYPE_RGB32, 640, 480, PixelFormat_BGRA, 480, 1, 1, 2560},
      {&MEDIASUBTYPE_ARGB32, 640, 480, PixelFormat_BGRA, 480, 1, 0, 2560},
      {&MEDIASUBTYPE_YUY2, 720, -720, PixelFormat_YUY2, 720, 0, 1, 1440},
      {&MEDIASUBTYPE_UYVY, 720, 720, PixelFormat_UYVY, 720, 0, 1, 1440},
      {&MEDIASUBTYPE_RGB24, 642, -10, PixelFormat_BGR, 10, 0, 1, 1928},
      {&MEDIASUBTYPE_RGB565, 3, 2, PixelFormat_RGB565, 2, 1, 1, 8},
      {&MEDIASUBTYPE_YV12, 642, 10, PixelFormat_YV12, 10, 0, 1, 642},
      {&MEDIASUBTYPE_I420, 642, 10, PixelFormat_I420, 10, 0, 1, 642},
      {&MEDIASUBTYPE_NV12, 642, 10, PixelFormat_NV12, 10, 0, 1, 642},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    MediaType m = Block(*c.subtype, false, c.width, c.height);
    ImageDescriptor d;
    EXPECT_TRUE(DescribeVideoMediaType(d, *m.Get(), 1.0));
    EXPECT_EQ(d.mFormat, c.format);
    EXPECT_EQ(d.mWidth, uint32_t(c.width));
    EXPECT_EQ(d.mHeight, c.outHeight);
    EXPECT_EQ(d.mBottomUp, c.bottomUp);
    EXPECT_EQ(d.mAlphaInvalid, c.alphaInvalid);
    EXPECT_EQ(d.mStride, c.stride);
  }

  // Motion JPEG: the stride is the image size; bottom-up follows the height's sign.
  MediaType jpeg = Block(MEDIASUBTYPE_MJPG, false, 1280, 720, {}, 0, 0, 123456);
  ImageDescriptor d;
  EXPECT_TRUE(DescribeVideoMediaType(d, *jpeg.Get(), 1.0));
  EXPECT_EQ(d.mFormat, PixelFormat_JPEG);
  EXPECT_EQ(d.mStride, 123456);
  EXPECT_EQ(d.mBottomUp, 1);

  // The constructor's empty descriptor first: nothing else is written for an unknown subtype.
  MediaType other = Block(MEDIASUBTYPE_RGB8, false, 640, 480);
  bool alpha = false;
  EXPECT_EQ(PixelFormatFromMediaType(*other.Get(), alpha), PixelFormat_Unknown);
  ImageDescriptor unknown;
  EXPECT_FALSE(DescribeVideoMediaType(unknown, *other.Get(), 1.0));
  MediaType audio = Block(MEDIASUBTYPE_RGB32, false, 640, 480);
  audio.type.majortype = FORMAT_None;
  EXPECT_EQ(PixelFormatFromMediaType(*audio.Get(), alpha), PixelFormat_Unknown);
  EXPECT_FALSE(alpha);
}

TEST(VideoMediaTypeDescriptor, TargetCropAndPixelAspect) {
  ImageDescriptor d;
  MediaType nv12 = Block(MEDIASUBTYPE_NV12, false, 1536, 720, {0, 0, 1280, 720});
  EXPECT_TRUE(DescribeVideoMediaType(d, *nv12.Get(), 1.0));
  EXPECT_EQ(d.mWidth, 1280u);
  EXPECT_EQ(d.mStride, 1536);

  MediaType cropped = Block(MEDIASUBTYPE_RGB32, false, 1536, 720, {0, 0, 1280, 600});
  d = ImageDescriptor();
  EXPECT_TRUE(DescribeVideoMediaType(d, *cropped.Get(), 1.0));
  EXPECT_EQ(d.mWidth, 1280u);
  EXPECT_EQ(d.mHeight, 600u);
  EXPECT_EQ(d.mStride, 1536 * 4);

  MediaType moved = Block(MEDIASUBTYPE_RGB32, false, 1536, 720, {8, 0, 1288, 720});
  d = ImageDescriptor();
  EXPECT_TRUE(DescribeVideoMediaType(d, *moved.Get(), 1.0));
  EXPECT_EQ(d.mWidth, 1536u);

  MediaType wide = Block(MEDIASUBTYPE_YUY2, true, 1440, 1080, {}, 16, 9);
  d = ImageDescriptor();
  EXPECT_TRUE(DescribeVideoMediaType(d, *wide.Get(), 1.0));
  EXPECT_DOUBLE_EQ(d.mPixelAspect, 1.3333333333333333);

  struct AspectCase {
    LONG width, height;
    double defaultAspect, expected;
  };
  const AspectCase aspects[] = {
      {352, 288, 0.0, 12.0 / 11.0}, {176, 144, 0.0, 12.0 / 11.0}, {640, 480, 0.0, 0.0},
      {352, 288, -1.0, 12.0 / 11.0}, {640, 480, -1.0, 1.0}, {640, 480, 1.25, 1.25},
  };
  for (const AspectCase& a : aspects) {
    MediaType m = Block(MEDIASUBTYPE_RGB24, false, a.width, a.height);
    d = ImageDescriptor();
    DescribeVideoMediaType(d, *m.Get(), a.defaultAspect);
    EXPECT_EQ(d.mPixelAspect, a.expected) << a.width << " " << a.defaultAspect;
  }
}

TEST(VideoMediaTypeDescriptor, HostileMediaTypesGiveInvalidDescriptors) {
  ImageDescriptor d;
  MediaType shortBlock = Block(MEDIASUBTYPE_RGB32, false, 640, 480);
  shortBlock.type.cbFormat = 87;
  EXPECT_FALSE(DescribeVideoMediaType(d, *shortBlock.Get(), 1.0));
  MediaType mpeg = Block(MEDIASUBTYPE_RGB32, false, 640, 480);
  mpeg.type.formattype = FORMAT_MPEG2Video;
  EXPECT_FALSE(DescribeVideoMediaType(d, *mpeg.Get(), 1.0));
  MediaType shortInfo2 = Block(MEDIASUBTYPE_RGB32, true, 640, 480);
  shortInfo2.type.cbFormat = 111;
  EXPECT_FALSE(DescribeVideoMediaType(d, *shortInfo2.Get(), 1.0));
  MediaType noBlock = Block(MEDIASUBTYPE_RGB32, false, 640, 480);
  noBlock.type.pbFormat = nullptr;
  EXPECT_FALSE(DescribeVideoMediaType(d, noBlock.type, 1.0));

  const std::pair<LONG, LONG> sizes[] = {
      {-640, 480}, {640, INT32_MIN}, {0, 480}, {640, 0}, {0x40000000, 1}, {65536, 65536}, {INT32_MAX, -1}};
  for (const auto& [w, h] : sizes) {
    MediaType m = Block(MEDIASUBTYPE_RGB32, false, w, h);
    d = ImageDescriptor();
    EXPECT_FALSE(DescribeVideoMediaType(d, *m.Get(), 1.0)) << w << "x" << h;
    EXPECT_FALSE(d.IsValid());
  }
}

TEST(VideoMediaTypeDescriptor, CaptureFormatsBecomeMediaTypes) {
  struct Case {
    uint32_t fourcc;
    const GUID* subtype;
    uint32_t bytesPerLine;
    int32_t format;
    int32_t stride;
  };
  const Case cases[] = {
      {V4L2_PIX_FMT_XBGR32, &MEDIASUBTYPE_RGB32, 640 * 4, PixelFormat_BGRA, 2560},
      {V4L2_PIX_FMT_ABGR32, &MEDIASUBTYPE_ARGB32, 704 * 4, PixelFormat_BGRA, 2816},
      {V4L2_PIX_FMT_BGR24, &MEDIASUBTYPE_RGB24, 1920, PixelFormat_BGR, 1920},
      {V4L2_PIX_FMT_YUYV, &MEDIASUBTYPE_YUY2, 1280, PixelFormat_YUY2, 1280},
      {V4L2_PIX_FMT_UYVY, &MEDIASUBTYPE_UYVY, 1408, PixelFormat_UYVY, 1408},
      {V4L2_PIX_FMT_NV12, &MEDIASUBTYPE_NV12, 704, PixelFormat_NV12, 704},
      {V4L2_PIX_FMT_YUV420, &MEDIASUBTYPE_I420, 640, PixelFormat_I420, 640},
      {V4L2_PIX_FMT_YVU420, &MEDIASUBTYPE_YV12, 640, PixelFormat_YV12, 640},
  };
  for (const Case& c : cases) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = 640;
    f.fmt.pix.height = 480;
    f.fmt.pix.pixelformat = c.fourcc;
    f.fmt.pix.bytesperline = c.bytesPerLine;
    AM_MEDIA_TYPE type;
    VIDEOINFOHEADER info;
    ASSERT_TRUE(MediaTypeFromV4L2Format(f, type, info));
    EXPECT_TRUE(type.subtype == *c.subtype);
    ImageDescriptor d;
    ASSERT_TRUE(DescribeVideoMediaType(d, type, 1.0)) << c.fourcc;
    EXPECT_EQ(d.mFormat, c.format);
    EXPECT_EQ(d.mWidth, 640u);
    EXPECT_EQ(d.mHeight, 480u);
    EXPECT_EQ(d.mStride, c.stride);
    EXPECT_EQ(d.mBottomUp, 0) << "capture rows run top-down";
  }

  v4l2_format jpeg{};
  jpeg.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  jpeg.fmt.pix = {};
  jpeg.fmt.pix.width = 1280;
  jpeg.fmt.pix.height = 720;
  jpeg.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
  jpeg.fmt.pix.sizeimage = 500000;
  AM_MEDIA_TYPE type;
  VIDEOINFOHEADER info;
  ASSERT_TRUE(MediaTypeFromV4L2Format(jpeg, type, info));
  ImageDescriptor d;
  EXPECT_TRUE(DescribeVideoMediaType(d, type, 1.0));
  EXPECT_EQ(d.mFormat, PixelFormat_JPEG);
  EXPECT_EQ(d.mStride, 500000);

  v4l2_format bad = jpeg;
  bad.fmt.pix.pixelformat = V4L2_PIX_FMT_GREY;
  EXPECT_FALSE(MediaTypeFromV4L2Format(bad, type, info));
  bad = jpeg;
  bad.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  EXPECT_FALSE(MediaTypeFromV4L2Format(bad, type, info));
  bad = jpeg;
  bad.fmt.pix.width = 0x80000000u;
  EXPECT_FALSE(MediaTypeFromV4L2Format(bad, type, info));
}

TEST(VideoMediaTypes, TelevisionShapesAndFramePacking) {
  struct Case {
    int width, height;
    bool found;
    int32_t code;
  } shapes[] = {
      {720, 576, true, PixelAspect_PAL},    {720, 480, true, PixelAspect_NTSC}, {640, 480, true, PixelAspect_Square},
      {704, 480, true, PixelAspect_NTSC},   {480, 640, true, PixelAspect_Square}, {1920, 1080, false, 0},
      {100, 0, false, 0},                   {0, 0, false, 0},
  };
  for (const Case& c : shapes) {
    bool found = !c.found;
    EXPECT_EQ(PixelAspectForShape(c.width, c.height, &found), c.code) << c.width << "x" << c.height;
    EXPECT_EQ(found, c.found) << c.width << "x" << c.height;
  }

  struct Packing {
    int width, height, x, y;
    bool found;
  } packings[] = {
      {640, 480, 1, 1, true}, {1440, 480, 2, 1, true}, {640, 960, 1, 2, true}, {1920, 1080, 1, 1, false},
  };
  for (const Packing& p : packings) {
    int x = 0, y = 0;
    bool found = !p.found;
    EXPECT_EQ(DetectFramePacking(p.width, p.height, &x, &y, &found), p.found);
    EXPECT_EQ(x, p.x) << p.width << "x" << p.height;
    EXPECT_EQ(y, p.y) << p.width << "x" << p.height;
    EXPECT_EQ(found, p.found);
  }
  int x = 0, y = 0;
  DetectFramePacking(1440, 480, &x, &y, nullptr);  // found is optional
  EXPECT_EQ(x, 2);
}

class TestSurface : public IImageSurface {
public:
  void Lock(Image& outImage) override {
    AutoLock guard(mLock);
    ++mLocks;
    const Image whole(ImageDescriptor(8, 8, PixelFormat_UInt8), mPixels, ImageDataKind_Dumb);
    outImage = (mRight > mLeft && mBottom > mTop) ? Image(whole, Rect{mLeft, mTop, mRight, mBottom}) : whole;
  }
  void Unlock() override {
    AutoLock guard(mLock);
    --mLocks;
  }
  int mLocks = 0;
  uint8_t mPixels[64] = {};
};

TEST(ImageSurface, CountsReferencesIdsAndLiveSurfaces) {
  const int32_t live = IImageSurface::GetLiveSurfaceCount();
  auto* first = new TestSurface;
  auto* second = new TestSurface;
  EXPECT_EQ(IImageSurface::GetLiveSurfaceCount(), live + 2);
  EXPECT_EQ(second->GetId(), first->GetId() + 1);

  first->SetRect(2, 2, 6, 4);
  Image image;
  first->Lock(image);
  EXPECT_EQ(image.GetWidth(), 4u);
  EXPECT_EQ(image.GetPixels(), first->mPixels + 2 * 8 + 2);
  first->Unlock();
  EXPECT_EQ(first->GetRect().Width(), 4);

  // References from several threads; the last release deletes.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([first] {
      for (int i = 0; i < 1000; ++i) {
        first->AddRef();
        first->Release();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(IImageSurface::GetLiveSurfaceCount(), live + 2);
  first->AddRef();
  first->Release();
  first->Release();
  EXPECT_EQ(IImageSurface::GetLiveSurfaceCount(), live + 1);
  second->Release();
  EXPECT_EQ(IImageSurface::GetLiveSurfaceCount(), live);
}

}  // namespace
}  // namespace vek::gfx
