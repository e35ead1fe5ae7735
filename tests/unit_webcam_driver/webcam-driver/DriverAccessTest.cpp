// Who may use the private sets, which sections a record may name, and the pin's format checks.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "platform/dl/DynamicLibrary.h"
#include "platform/ks/KsPool.h"
#include "platform/registry/WideText.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/unit_webcam_driver/webcam-driver/DriverHarness.h"
#include "unit_webcam_driver/protocol/VistaroProtocol.h"
#include "unit_webcam_driver/webcam-driver/DriverPool.h"
#include "unit_webcam_driver/webcam-driver/FrameCopy.h"
#include "unit_webcam_driver/webcam-driver/PinDispatch.h"
#include "unit_webcam_driver/webcam-driver/ServiceAccess.h"
#include "unit_webcam_driver/webcam-driver/TokenList.h"

namespace lumora::driver::testing {
namespace {

std::u16string OwnImagePath() {
  std::u16string path = platform::registry::ToUtf16(platform::dl::ExecutablePath());
  for (char16_t& unit : path) {
    if (unit == u'/') unit = u'\\';
  }
  return path;
}

TEST_F(DriverTest, OnlyTheServicesExecutableUnderTheHostsUserOrRootIsTheService) {
  EXPECT_EQ(OwnImagePath(), ServiceExecutableImageName());
  EXPECT_TRUE(IsServiceOpener(0, OwnImagePath()));
  EXPECT_TRUE(IsServiceOpener(uint32_t(geteuid()), OwnImagePath()));
  EXPECT_FALSE(IsServiceOpener(uint32_t(geteuid()) + 4321, OwnImagePath()));
  EXPECT_FALSE(IsServiceOpener(0, u"\\usr\\bin\\true"));
  EXPECT_FALSE(IsServiceOpener(0, u""));
  // The record's program is compared with links resolved, as the opener's executable is.
  InstallServiceRecord("/proc/self/../self/exe");
  EXPECT_EQ(OwnImagePath(), ServiceExecutableImageName());
}

TEST_F(DriverTest, OtherOpenersAreRefusedThePrivateSetAndGetNoEvents) {
  InstallServiceRecord("/usr/bin/true");
  ScriptedService intruder(*mHost);
  int32_t value = 5;
  ULONG returned = 0;
  const uint32_t gets[] = {VISTARO_PROPERTY_RETURNED_TOKEN, VISTARO_PROPERTY_CLIENT_LIST_CHANGE_COUNT,
                           VISTARO_PROPERTY_CLIENT_LIST};
  for (uint32_t id : gets) {
    EXPECT_EQ(STATUS_ACCESS_DENIED, intruder.Get(id, &value, sizeof value, &returned)) << std::hex << id;
    EXPECT_EQ(STATUS_ACCESS_DENIED, intruder.Get(id, nullptr, 0, &returned)) << std::hex << id;
    EXPECT_EQ(5, value);
  }
  EXPECT_EQ(STATUS_ACCESS_DENIED, intruder.SetMaxResolution(1, 1));
  ApplicationFormatLists lists;
  lists.Add(List(u"", {Range(320, 240, 24, BI_RGB, MEDIASUBTYPE_RGB24)}));
  EXPECT_EQ(STATUS_ACCESS_DENIED, intruder.SetFormatLists(lists));
  EXPECT_EQ(STATUS_ACCESS_DENIED, intruder.SendRecord(ClientEntry{}, 1, 1, u"\\BaseNamedObjects\\000_VistaroOutput00Global"));

  // Nor may it enable the private events.
  for (uint32_t id : {VISTARO_EVENT_CLIENT_LIST_CHANGED, VISTARO_EVENT_TOKENS_AVAILABLE}) {
    platform::sync::Handle event;
    ASSERT_EQ(0u, platform::sync::CreateEvent(event, platform::sync::EventReset::Auto, false));
    KSEVENT enable{};
    enable.Set = VistaroEventSet;
    enable.Flags = KSEVENT_TYPE_ENABLE;
    enable.Id = id;
    EXPECT_EQ(STATUS_ACCESS_DENIED, intruder.Opening().EnableEvent(enable, event, id)) << id;
  }
  EXPECT_EQ(0, mHost->Counters().eventEntries);
  auto camera = OpenCamera();
  const auto ranges = RangesOf(*camera);
  ASSERT_EQ(1u, ranges.size());
  EXPECT_EQ(640, ranges[0].VideoInfoHeader.bmiHeader.biWidth);
  auto pin = RunPin(*camera, ranges[0], false);
  EXPECT_TRUE(pin);
}

TEST_F(DriverTest, EventsReachEveryServiceFilterThatEnabledThem) {
  ScriptedService first(*mHost);
  ScriptedService second(*mHost);
  first.EnableEvents();
  second.EnableEvents();
  auto camera = OpenCamera();
  auto pin = RunPin(*camera, RangesOf(*camera)[0], false);
  // No property request yet: nothing is raised.
  EXPECT_EQ(platform::sync::kWaitTimeout, platform::sync::WaitForOne(first.mClientListChanged, 50));
  ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_PAUSE));
  EXPECT_EQ(platform::sync::kWaitTimeout, platform::sync::WaitForOne(first.mClientListChanged, 50));
  // A request through the second filter does not take the events away from the first.
  EXPECT_EQ(2, second.ChangeCount());
  ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
  EXPECT_EQ(platform::sync::kWaitObject0, platform::sync::WaitForOne(first.mClientListChanged, 5000));
  EXPECT_EQ(platform::sync::kWaitObject0, platform::sync::WaitForOne(second.mClientListChanged, 5000));
}

TEST(FrameSectionNameTest, OnlyThePoolsExactPatternIsAccepted) {
  const std::pair<const char16_t*, bool> cases[] = {
      {u"\\BaseNamedObjects\\000_VistaroOutput00Global", true},
      {u"\\BaseNamedObjects\\000_VistaroOutput39Global", true},
      {u"\\BaseNamedObjects\\000_VistaroOutput99Global", true},
      {u"\\BaseNamedObjects\\000_VistaroOutput7Global", false},
      {u"\\BaseNamedObjects\\000_VistaroOutput007Global", false},
      {u"\\BaseNamedObjects\\000_VistaroOutputA7Global", false},
      {u"\\BaseNamedObjects\\000_VistaroOutput07global", false},
      {u"\\BaseNamedObjects\\000_VistaroOutput07Global\\x", false},
      {u"\\basenamedobjects\\000_VistaroOutput07Global", false},
      {u"Global\\000_VistaroOutput07Global", false},
      {u"\\BaseNamedObjects\\..\\000_VistaroOutput07Global", false},
      {u"", false},
  };
  for (const auto& [name, accepted] : cases) {
    EXPECT_EQ(accepted, IsFrameSectionName(name)) << platform::registry::ToUtf8(name);
  }
}

TEST(FrameCopyTest, StridesAndSizesOfTheFormats) {
  struct Case {
    int32_t width, height;
    uint16_t bits;
    int64_t stride, size;
  };
  const Case cases[] = {
      {640, 360, 24, 1920, 691200}, {642, 2, 24, 1928, 3856},   {640, -360, 24, 1920, 691200},
      {640, 480, 16, 1280, 614400}, {640, 480, 12, 960, 460800}, {1, 1, 32, 4, 4},
      {3, 3, 8, 4, 12},             {-4, 4, 24, -1, -1},         {0x40000000, 1, 32, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.stride, ImageStride(c.width, c.bits)) << c.width << "x" << c.height << "x" << c.bits;
    EXPECT_EQ(c.size, ImageSize(c.width, c.height, c.bits)) << c.width << "x" << c.height << "x" << c.bits;
  }
}

TEST(TokenListTest, GrowsFromFiveByDoublingAndAFailedGrowthChangesNothing) {
  TokenList list;
  for (FrameToken token = 0; token < 5; ++token) ASSERT_TRUE(list.Append(token));
  platform::ks::FailPoolAllocation(MakeTag("IArr"), 1);
  EXPECT_FALSE(list.Append(5));
  EXPECT_EQ(5, list.Count());
  EXPECT_EQ(4, list.At(4));
  platform::ks::ClearPoolFailures();
  ASSERT_TRUE(list.Append(5));
  TokenList moved = list.TakeAll();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(5, moved.TakeLast());
  EXPECT_EQ(5, moved.Count());
}

// A pin as the format checks see it.
struct PinWithFormat {
  explicit PinWithFormat(const KS_DATARANGE_VIDEO& inRange) {
    std::memcpy(&format.DataFormat, &inRange.DataRange, sizeof(KSDATAFORMAT));
    format.DataFormat.FormatSize = sizeof format;
    format.VideoInfoHeader = inRange.VideoInfoHeader;
    pin.ConnectionFormat = &format.DataFormat;
    pin.DeviceState = KSSTATE_STOP;
  }
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  KSPIN pin{};
};

TEST(PinFormatTest, SetDataFormatNeedsTheRangesSizeBitCountAndImageSize) {
  const KS_DATARANGE_VIDEO range = Range(640, 360, 24, BI_RGB, MEDIASUBTYPE_RGB24);
  {
    PinWithFormat pin(range);
    EXPECT_EQ(STATUS_SUCCESS, PinSetDataFormat(&pin.pin, nullptr, nullptr, &range.DataRange, nullptr));
    KSDATAFORMAT old = pin.format.DataFormat;
    pin.pin.DeviceState = KSSTATE_PAUSE;
    EXPECT_EQ(STATUS_INVALID_DEVICE_STATE, PinSetDataFormat(&pin.pin, &old, nullptr, &range.DataRange, nullptr));
    pin.pin.DeviceState = KSSTATE_STOP;
    EXPECT_EQ(STATUS_SUCCESS, PinSetDataFormat(&pin.pin, &old, nullptr, &range.DataRange, nullptr));
  }
  struct Case {
    const char* what;
    void (*change)(KS_DATAFORMAT_VIDEOINFOHEADER&);
    NTSTATUS status;
  };
  const Case cases[] = {
      {"width", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biWidth = 320; }, STATUS_NO_MATCH},
      {"height", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biHeight = -360; }, STATUS_NO_MATCH},
      {"compression", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biCompression = 3; },
       STATUS_NO_MATCH},
      {"bit count", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biBitCount = 32; },
       STATUS_NO_MATCH},
      {"image size", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biSizeImage = 1; },
       STATUS_NO_MATCH},
      {"specifier", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.DataFormat.Specifier = FORMAT_VideoInfo2; },
       STATUS_NO_MATCH},
      {"short", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.DataFormat.FormatSize = 151; }, STATUS_NO_MATCH},
      {"biSize past the format", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biSize = 44; },
       STATUS_INVALID_PARAMETER},
      {"biSize overflowing", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biSize = 0xFFFFFFF0; },
       STATUS_INVALID_PARAMETER},
      // The range offers 10 to 30 frames a second: intervals 333,333 to 1,000,000.
      {"no frame interval", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.AvgTimePerFrame = 0; },
       STATUS_NO_MATCH},
      {"negative interval", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.AvgTimePerFrame = -333333; },
       STATUS_NO_MATCH},
      {"interval 1", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.AvgTimePerFrame = 1; }, STATUS_NO_MATCH},
      {"faster than offered", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.AvgTimePerFrame = 333332; },
       STATUS_NO_MATCH},
      {"slower than offered", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.AvgTimePerFrame = 1000001; },
       STATUS_NO_MATCH},
      {"fastest offered", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.AvgTimePerFrame = 333333; },
       STATUS_SUCCESS},
      {"slowest offered", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.AvgTimePerFrame = 1000000; },
       STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    PinWithFormat pin(range);
    c.change(pin.format);
    EXPECT_EQ(c.status, PinSetDataFormat(&pin.pin, nullptr, nullptr, &range.DataRange, nullptr)) << c.what;
  }
}

TEST(PinFormatTest, IntersectionAnswersTheSizeThenTheFormat) {
  const KS_DATARANGE_VIDEO own = Range(640, 360, 24, BI_RGB, MEDIASUBTYPE_RGB24);
  KS_DATARANGE_VIDEO caller = own;
  caller.VideoInfoHeader.bmiHeader.biWidth = 642;  // the caller's header is taken as it is
  caller.VideoInfoHeader.bmiHeader.biHeight = 2;
  caller.VideoInfoHeader.AvgTimePerFrame = 666666;
  auto intersect = [&](KS_DATARANGE_VIDEO& inCaller, ULONG inSize, void* outData, ULONG& outSize) {
    return PinIntersect(nullptr, nullptr, nullptr, &inCaller.DataRange, const_cast<KSDATARANGE*>(&own.DataRange),
                        inSize, outData, &outSize);
  };
  ULONG size = 0;
  EXPECT_EQ(STATUS_BUFFER_OVERFLOW, intersect(caller, 0, nullptr, size));
  EXPECT_EQ(152u, size);
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  EXPECT_EQ(STATUS_BUFFER_TOO_SMALL, intersect(caller, 151, &format, size));
  ASSERT_EQ(STATUS_SUCCESS, intersect(caller, sizeof format, &format, size));
  EXPECT_EQ(152u, size);
  EXPECT_EQ(152u, format.DataFormat.FormatSize);
  EXPECT_EQ(MEDIASUBTYPE_RGB24, format.DataFormat.SubFormat);
  EXPECT_EQ(3856u, format.DataFormat.SampleSize);
  EXPECT_EQ(3856u, format.VideoInfoHeader.bmiHeader.biSizeImage);
  EXPECT_EQ(642, format.VideoInfoHeader.bmiHeader.biWidth);
  EXPECT_EQ(666666, format.VideoInfoHeader.AvgTimePerFrame);

  KS_DATARANGE_VIDEO otherCaps = caller;
  otherCaps.ConfigCaps.MaxOutputSize.cx = 1;
  EXPECT_EQ(STATUS_NO_MATCH, intersect(otherCaps, sizeof format, &format, size));
  KS_DATARANGE_VIDEO otherSpecifier = caller;
  otherSpecifier.DataRange.Specifier = FORMAT_VideoInfo2;
  EXPECT_EQ(STATUS_NO_MATCH, intersect(otherSpecifier, sizeof format, &format, size));
  KS_DATARANGE_VIDEO colourTable = caller;
  colourTable.VideoInfoHeader.bmiHeader.biSize = 44;  // more than the range carries
  EXPECT_EQ(STATUS_INVALID_PARAMETER, intersect(colourTable, sizeof format, &format, size));
  colourTable.VideoInfoHeader.bmiHeader.biSize = 0xFFFFFFF0;
  EXPECT_EQ(STATUS_INVALID_PARAMETER, intersect(colourTable, sizeof format, &format, size));
}

TEST_F(DriverTest, ASecondPinOnOneFilterIsRefused) {
  auto camera = OpenCamera();
  const auto ranges = RangesOf(*camera);
  auto pin = RunPin(*camera, ranges[0], false);
  ASSERT_TRUE(pin);
  std::unique_ptr<KsCameraPin> second;
  EXPECT_EQ(STATUS_UNSUCCESSFUL, camera->CreatePin(0, MakeVideoFormat(ranges[0], 0).DataFormat, false, 2, second));
  // Through the host, a format that disagrees with its bit count never makes a pin.
  pin.reset();
  KS_DATAFORMAT_VIDEOINFOHEADER format = MakeVideoFormat(ranges[0], 0);
  format.VideoInfoHeader.bmiHeader.biBitCount = 32;
  EXPECT_EQ(STATUS_NO_MATCH, camera->CreatePin(0, format.DataFormat, false, 2, second));
  // Nor does a rate outside the offered 10 to 30 frames a second.
  for (double rate : {60.0, 5.0}) {
    EXPECT_EQ(STATUS_NO_MATCH, camera->CreatePin(0, MakeVideoFormat(ranges[0], rate).DataFormat, false, 2, second))
        << rate;
  }
  // The framing asks for two frames of the image size.
  ASSERT_EQ(STATUS_SUCCESS, camera->CreatePin(0, MakeVideoFormat(ranges[0], 0).DataFormat, false, 0, second));
  EXPECT_EQ(2u, second->Info().frames);
  EXPECT_EQ(691200u, second->Info().frameSize);
  EXPECT_EQ(128u, second->Info().streamHeaderSize);
}

}  // namespace
}  // namespace lumora::driver::testing
