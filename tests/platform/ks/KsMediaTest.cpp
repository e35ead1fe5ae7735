#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/ComObject.h"
#include "platform/ks/IKsControl.h"
#include "platform/ks/IKsPropertySet.h"
#include "platform/ks/KsMedia.h"
#include "platform/ks/MediaType.h"

using namespace platform::ks;

namespace {

// Sizes and offsets of the Windows x64 layouts, computed by hand from the field lists.
TEST(KsMedia, StructureSizesAndOffsets) {
  struct Case {
    const char* what;
    size_t actual;
    size_t expected;
  };
  const Case cases[] = {
      {"KSPROPERTY", sizeof(KSPROPERTY), 24},
      {"KSEVENT", sizeof(KSEVENT), 24},
      {"KSEVENTDATA", sizeof(KSEVENTDATA), 32},
      {"KSEVENTDATA.EventHandle.Event", offsetof(KSEVENTDATA, EventHandle.Event), 8},
      {"KSDATAFORMAT", sizeof(KSDATAFORMAT), 64},
      {"KSDATAFORMAT.Specifier", offsetof(KSDATAFORMAT, Specifier), 48},
      {"BITMAPINFOHEADER", sizeof(BITMAPINFOHEADER), 40},
      {"VIDEOINFOHEADER", sizeof(VIDEOINFOHEADER), 88},
      {"VIDEOINFOHEADER.AvgTimePerFrame", offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40},
      {"VIDEOINFOHEADER.bmiHeader", offsetof(VIDEOINFOHEADER, bmiHeader), 48},
      {"VIDEOINFOHEADER2", sizeof(VIDEOINFOHEADER2), 112},
      {"VIDEOINFOHEADER2.dwPictAspectRatioY", offsetof(VIDEOINFOHEADER2, dwPictAspectRatioY), 60},
      {"VIDEOINFOHEADER2.bmiHeader", offsetof(VIDEOINFOHEADER2, bmiHeader), 72},
      {"VIDEO_STREAM_CONFIG_CAPS", sizeof(VIDEO_STREAM_CONFIG_CAPS), 128},
      {"VIDEO_STREAM_CONFIG_CAPS.MinFrameInterval", offsetof(VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval), 104},
      {"VIDEO_STREAM_CONFIG_CAPS.MaxBitsPerSecond", offsetof(VIDEO_STREAM_CONFIG_CAPS, MaxBitsPerSecond), 124},
      {"KS_DATARANGE_VIDEO", sizeof(KS_DATARANGE_VIDEO), 296},
      {"KS_DATARANGE_VIDEO.ConfigCaps", offsetof(KS_DATARANGE_VIDEO, ConfigCaps), 80},
      {"KS_DATARANGE_VIDEO.VideoInfoHeader", offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader), 208},
      {"KS_DATAFORMAT_VIDEOINFOHEADER", sizeof(KS_DATAFORMAT_VIDEOINFOHEADER), 152},
      {"AM_MEDIA_TYPE", sizeof(AM_MEDIA_TYPE), 88},
      {"AM_MEDIA_TYPE.pUnk", offsetof(AM_MEDIA_TYPE, pUnk), 64},
      {"AM_MEDIA_TYPE.pbFormat", offsetof(AM_MEDIA_TYPE, pbFormat), 80},
      {"KSSTREAM_HEADER", sizeof(KSSTREAM_HEADER), 56},
      {"KS_FRAME_INFO", sizeof(KS_FRAME_INFO), 72},
      {"KS_FRAME_INFO.PictureNumber", offsetof(KS_FRAME_INFO, PictureNumber), 8},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << c.what;
}

TEST(KsMedia, AlignmentOverlaysSizeAndFlags) {
  KSDATAFORMAT format{};
  format.FormatSize = 296;
  format.Flags = 2;
  int64_t overlay;
  std::memcpy(&overlay, &format, 8);
  EXPECT_EQ((int64_t{2} << 32) | 296, overlay);
  EXPECT_EQ(reinterpret_cast<void*>(&format.Alignment), reinterpret_cast<void*>(&format.FormatSize));
}

TEST(KsMedia, IdentifiersPrintAsTheirRegistryForms) {
  struct Case {
    const GUID& guid;
    const char* text;
  };
  const Case cases[] = {
      {MEDIATYPE_Video, "{73646976-0000-0010-8000-00AA00389B71}"},
      {MEDIASUBTYPE_RGB24, "{E436EB7D-524F-11CE-9F53-0020AF0BA770}"},
      {MEDIASUBTYPE_ARGB32, "{773C9AC0-3274-11D0-B724-00AA006C1A01}"},
      {FORMAT_VideoInfo, "{05589F80-C356-11CE-BF01-00AA0055595A}"},
      {KSCATEGORY_VIDEO_CAMERA, "{E5323777-F976-4F5B-9B55-B94699C46E44}"},
      {KSCATEGORY_VIDEO, "{6994AD05-93EF-11D0-A3CC-00A0C9223196}"},
      {KSCATEGORY_CAPTURE, "{65E8773D-8F56-11D0-A3B9-00A0C9223196}"},
      {KSNAME_Filter, "{9B365890-165F-11D0-A195-0020AFD156E4}"},
      {PINNAME_VIDEO_CAPTURE, "{FB6C4281-0353-11D1-905F-0000C0CC16BA}"},
      {KSMEMORY_TYPE_KERNEL_NONPAGED, "{4A6D5FC4-7895-11D1-B069-00A0C9062802}"},
      {CLSID_SystemDeviceEnum, "{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}"},
      {CLSID_VideoInputDeviceCategory, "{860BB310-5D01-11D0-BD3B-00A0C911CE86}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, GuidToString(c.guid));
}

// The FourCC subtypes carry their four characters, low byte first, in Data1.
TEST(KsMedia, FourCcSubtypesSpellTheirCodes) {
  struct Case {
    const GUID& guid;
    const char* fourcc;
  };
  const Case cases[] = {{MEDIASUBTYPE_YUY2, "YUY2"}, {MEDIASUBTYPE_UYVY, "UYVY"}, {MEDIASUBTYPE_YV12, "YV12"},
                        {MEDIASUBTYPE_I420, "I420"}, {MEDIASUBTYPE_NV12, "NV12"}, {MEDIASUBTYPE_MJPG, "MJPG"},
                        {MEDIASUBTYPE_YVYU, "YVYU"}, {MEDIASUBTYPE_IYUV, "IYUV"}};
  for (const Case& c : cases) {
    EXPECT_EQ(0, std::memcmp(&c.guid.Data1, c.fourcc, 4)) << c.fourcc;
    EXPECT_EQ(MEDIATYPE_Video.Data2, c.guid.Data2);
    EXPECT_EQ(0, std::memcmp(MEDIATYPE_Video.Data4, c.guid.Data4, 8)) << c.fourcc;
  }
}

TEST(KsMedia, PinFlagsAndHeaderOptionsCombineAsTheDriverRegistersThem) {
  EXPECT_EQ(0x00010050u, KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING | KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING |
                             KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY);
  EXPECT_EQ(0x80000002u, KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY | KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY);
  EXPECT_EQ(0x110u, KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
}

class Holder : public ComObject<IKsPropertySet> {
public:
  HRESULT Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
  HRESULT Get(REFGUID, DWORD, void*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }
};

TEST(MediaType, CopiesOwnTheirFormatBlockAndReference) {
  long objects = LiveObjectCount();
  VIDEOINFOHEADER info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = 640;
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Video;
  type.formattype = FORMAT_VideoInfo;
  type.cbFormat = sizeof info;
  type.pbFormat = reinterpret_cast<BYTE*>(&info);
  type.pUnk = (new Holder)->Unknown();

  AM_MEDIA_TYPE* copy = CreateMediaType(&type);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(type.pbFormat, copy->pbFormat);
  EXPECT_EQ(0, std::memcmp(&info, copy->pbFormat, sizeof info));
  EXPECT_EQ(MEDIATYPE_Video, copy->majortype);
  DeleteMediaType(copy);

  type.pUnk->Release();
  type.pUnk = nullptr;
  EXPECT_EQ(objects, LiveObjectCount());

  AM_MEDIA_TYPE* empty = CreateMediaType(nullptr);
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0u, empty->cbFormat);
  EXPECT_EQ(nullptr, empty->pUnk);
  DeleteMediaType(empty);
}

}  // namespace
