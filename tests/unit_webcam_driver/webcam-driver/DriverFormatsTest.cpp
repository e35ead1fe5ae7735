// Which ranges each application's filter offers, and the client list as pins start and stop.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/ks/KsPool.h"
#include "platform/registry/WideText.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/unit_webcam_driver/webcam-driver/DriverHarness.h"
#include "unit_webcam_driver/protocol/VistaroProtocol.h"
#include "unit_webcam_driver/protocol/WireFields.h"
#include "unit_webcam_driver/webcam-driver/DriverDescriptors.h"

namespace lumora::driver::testing {
namespace {

std::vector<std::pair<int32_t, int32_t>> Sizes(const std::vector<KS_DATARANGE_VIDEO>& inRanges) {
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (const auto& range : inRanges) {
    sizes.emplace_back(range.VideoInfoHeader.bmiHeader.biWidth, range.VideoInfoHeader.bmiHeader.biHeight);
  }
  return sizes;
}

std::u16string Upper(std::u16string inText) {
  for (char16_t& unit : inText) {
    if (unit >= u'a' && unit <= u'z') unit = char16_t(unit - u'a' + u'A');
  }
  return inText;
}

KS_DATARANGE_VIDEO Rgb(int32_t inWidth, int32_t inHeight) { return Range(inWidth, inHeight, 24, BI_RGB, MEDIASUBTYPE_RGB24); }

using Sizes_t = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(DriverTest, WithoutListsTheFilterOffersTheFallbackRange) {
  auto camera = OpenCamera();
  const auto ranges = RangesOf(*camera);
  ASSERT_EQ(1u, ranges.size());
  const KS_DATARANGE_VIDEO& range = ranges[0];
  EXPECT_EQ(296u, range.DataRange.FormatSize);
  EXPECT_EQ(691200u, range.DataRange.SampleSize);
  EXPECT_EQ(KSDATAFORMAT_TYPE_VIDEO, range.DataRange.MajorFormat);
  EXPECT_EQ(MEDIASUBTYPE_RGB24, range.DataRange.SubFormat);
  EXPECT_EQ(KSDATAFORMAT_SPECIFIER_VIDEOINFO, range.DataRange.Specifier);
  EXPECT_EQ(1, range.bFixedSizeSamples);
  EXPECT_EQ(1, range.bTemporalCompression);
  EXPECT_EQ(KSDATAFORMAT_SPECIFIER_VIDEOINFO, range.ConfigCaps.guid);
  EXPECT_EQ(640, range.ConfigCaps.MaxOutputSize.cx);
  EXPECT_EQ(360, range.ConfigCaps.MinCroppingSize.cy);
  EXPECT_EQ(1, range.ConfigCaps.OutputGranularityX);
  EXPECT_EQ(333333, range.ConfigCaps.MinFrameInterval);
  EXPECT_EQ(1000000, range.ConfigCaps.MaxFrameInterval);
  EXPECT_EQ(6912000, range.ConfigCaps.MinBitsPerSecond);
  EXPECT_EQ(20736000, range.ConfigCaps.MaxBitsPerSecond);
  EXPECT_EQ(20736000u, range.VideoInfoHeader.dwBitRate);
  EXPECT_EQ(333333, range.VideoInfoHeader.AvgTimePerFrame);
  const BITMAPINFOHEADER& header = range.VideoInfoHeader.bmiHeader;
  EXPECT_EQ(40u, header.biSize);
  EXPECT_EQ(640, header.biWidth);
  EXPECT_EQ(360, header.biHeight);
  EXPECT_EQ(1, header.biPlanes);
  EXPECT_EQ(24, header.biBitCount);
  EXPECT_EQ(BI_RGB, header.biCompression);
  EXPECT_EQ(691200u, header.biSizeImage);
}

TEST_F(DriverTest, TheCallersImageNameChoosesItsListIgnoringCase) {
  ScriptedService service(*mHost);
  ApplicationFormatLists lists;
  lists.Add(List(u"someotherapp", {Rgb(320, 240)}));
  lists.Add(List(u"", {Rgb(800, 600)}));
  lists.Add(List(Upper(OwnImageName()), {Rgb(1280, 720), Rgb(640, 480)}));
  lists.Add(List(OwnImageName(), {Rgb(160, 120)}));
  lists.Add(List(u"", {Rgb(176, 144)}));
  ASSERT_EQ(STATUS_SUCCESS, service.SetFormatLists(lists));
  auto camera = OpenCamera();
  EXPECT_EQ((Sizes_t{{1280, 720}, {640, 480}}), Sizes(RangesOf(*camera)));

  // No list of its name: the first default; neither: the fallback; an empty named list: the fallback.
  ApplicationFormatLists defaults;
  defaults.Add(List(u"someotherapp", {Rgb(320, 240)}));
  defaults.Add(List(u"", {Rgb(800, 600)}));
  defaults.Add(List(u"", {Rgb(176, 144)}));
  ASSERT_EQ(STATUS_SUCCESS, service.SetFormatLists(defaults));
  auto second = OpenCamera();
  EXPECT_EQ((Sizes_t{{800, 600}}), Sizes(RangesOf(*second)));

  ApplicationFormatLists others;
  others.Add(List(u"someotherapp", {Rgb(320, 240)}));
  ASSERT_EQ(STATUS_SUCCESS, service.SetFormatLists(others));
  auto third = OpenCamera();
  EXPECT_EQ((Sizes_t{{640, 360}}), Sizes(RangesOf(*third)));

  ApplicationFormatLists empty;
  empty.Add(List(OwnImageName(), {}));
  ASSERT_EQ(STATUS_SUCCESS, service.SetFormatLists(empty));
  auto fourth = OpenCamera();
  EXPECT_EQ((Sizes_t{{640, 360}}), Sizes(RangesOf(*fourth)));

  // Filters keep the ranges they were opened with.
  EXPECT_EQ((Sizes_t{{1280, 720}, {640, 480}}), Sizes(RangesOf(*camera)));
  EXPECT_EQ((Sizes_t{{800, 600}}), Sizes(RangesOf(*second)));
}

TEST_F(DriverTest, MaximumResolutionDropsLargerRangesInLexicographicOrder) {
  ScriptedService service(*mHost);
  ApplicationFormatLists lists;
  lists.Add(List(u"", {Rgb(1920, 1080), Rgb(1280, 960), Rgb(1280, 720), Rgb(640, 480), Rgb(960, 1280)}));
  ASSERT_EQ(STATUS_SUCCESS, service.SetFormatLists(lists));

  struct Case {
    int32_t width, height;
    Sizes_t kept;
  };
  const Case cases[] = {
      {1280, 720, {{1280, 720}, {640, 480}, {960, 1280}}},
      {0, 720, {{1920, 1080}, {1280, 960}, {1280, 720}, {640, 480}, {960, 1280}}},
      {1280, -1, {{1920, 1080}, {1280, 960}, {1280, 720}, {640, 480}, {960, 1280}}},
      {100, 100, {{640, 360}}},  // nothing left: the fallback
  };
  for (const Case& c : cases) {
    ASSERT_EQ(STATUS_SUCCESS, service.SetMaxResolution(c.width, c.height));
    auto camera = OpenCamera();
    EXPECT_EQ(c.kept, Sizes(RangesOf(*camera))) << c.width << "x" << c.height;
  }
}

TEST_F(DriverTest, APinIsMadeForEveryOfferedSizeNotOnlyTheFirstOfItsType) {
  ScriptedService service(*mHost);
  ApplicationFormatLists lists;
  lists.Add(List(u"", {Rgb(640, 360), Rgb(1280, 720), Rgb(320, 180)}));
  ASSERT_EQ(STATUS_SUCCESS, service.SetFormatLists(lists));
  auto camera = OpenCamera();
  const auto ranges = RangesOf(*camera);
  ASSERT_EQ(3u, ranges.size());
  for (const KS_DATARANGE_VIDEO& range : ranges) {
    const BITMAPINFOHEADER& header = range.VideoInfoHeader.bmiHeader;
    SCOPED_TRACE(std::to_string(header.biWidth) + "x" + std::to_string(header.biHeight));
    std::unique_ptr<KsCameraPin> pin;
    ASSERT_EQ(STATUS_SUCCESS, camera->CreatePin(0, MakeVideoFormat(range, 0).DataFormat, false, 0, pin));
    EXPECT_EQ(header.biSizeImage, pin->Info().frameSize);
  }
  // A size that no range has still makes no pin.
  std::unique_ptr<KsCameraPin> pin;
  EXPECT_EQ(STATUS_NO_MATCH, camera->CreatePin(0, MakeVideoFormat(Rgb(800, 600), 0).DataFormat, false, 0, pin));
}

TEST_F(DriverTest, RunningPinsMakeTheClientListWithCountAndEvent) {
  ScriptedService service(*mHost);
  ClientList list;
  ASSERT_TRUE(service.ReadClientList(list));
  EXPECT_EQ(0, list.GetCount());
  service.EnableEvents();
  EXPECT_EQ(0, service.ChangeCount());

  auto first = OpenCamera();
  auto second = OpenCamera();
  const KS_DATARANGE_VIDEO range = RangesOf(*first)[0];
  auto pin = RunPin(*first, range, false);
  ASSERT_TRUE(pin);
  EXPECT_EQ(platform::sync::kWaitObject0, platform::sync::WaitForOne(service.mClientListChanged, 5000));
  EXPECT_EQ(1, service.ChangeCount());
  auto other = RunPin(*second, range, false);
  ASSERT_TRUE(other);
  ASSERT_TRUE(service.ReadClientList(list));
  EXPECT_EQ(2, list.GetChangeCount());
  ASSERT_EQ(2, list.GetCount());
  // Instance ids count from 1 across filters; the entry holds the connection format and process.
  EXPECT_EQ(1, list.GetEntry(0).mPinInstanceId);
  EXPECT_EQ(2, list.GetEntry(1).mPinInstanceId);
  EXPECT_EQ(int64_t(getpid()), list.GetEntry(0).mProcessId);
  EXPECT_EQ(640, list.GetEntry(0).mFormat.VideoInfoHeader.bmiHeader.biWidth);
  EXPECT_EQ(691200u, list.GetEntry(0).mFormat.VideoInfoHeader.bmiHeader.biSizeImage);
  EXPECT_EQ(152u, list.GetEntry(0).mFormat.DataFormat.FormatSize);

  // Pause removes; stop finds nothing more to remove; run adds again; close removes.
  ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_PAUSE));
  EXPECT_EQ(3, service.ChangeCount());
  ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_STOP));
  EXPECT_EQ(3, service.ChangeCount());
  ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
  EXPECT_EQ(4, service.ChangeCount());
  ASSERT_TRUE(service.ReadClientList(list));
  ASSERT_EQ(2, list.GetCount());
  EXPECT_EQ(2, list.GetEntry(0).mPinInstanceId);  // the rest keep their order
  EXPECT_EQ(1, list.GetEntry(1).mPinInstanceId);
  other.reset();
  EXPECT_EQ(5, service.ChangeCount());

  // A new pin after others closed still gets a new id.
  pin.reset();
  auto again = RunPin(*first, range, false);
  ASSERT_TRUE(service.ReadClientList(list));
  ASSERT_EQ(1, list.GetCount());
  EXPECT_EQ(3, list.GetEntry(0).mPinInstanceId);
}

TEST_F(DriverTest, PropertyLengthRulesOfTheService) {
  ScriptedService service(*mHost);
  int32_t value = 77;
  ULONG returned = 0;
  EXPECT_EQ(STATUS_BUFFER_OVERFLOW, service.Get(VISTARO_PROPERTY_CLIENT_LIST_CHANGE_COUNT, nullptr, 0, &returned));
  EXPECT_EQ(4u, returned);
  EXPECT_EQ(STATUS_BUFFER_TOO_SMALL, service.Get(VISTARO_PROPERTY_CLIENT_LIST_CHANGE_COUNT, &value, 2, &returned));
  EXPECT_EQ(STATUS_BUFFER_OVERFLOW, service.Get(VISTARO_PROPERTY_RETURNED_TOKEN, nullptr, 0, &returned));
  EXPECT_EQ(4u, returned);
  EXPECT_EQ(STATUS_BUFFER_OVERFLOW, service.Get(VISTARO_PROPERTY_CLIENT_LIST, nullptr, 0, &returned));
  EXPECT_EQ(8u, returned);
  uint8_t small[4];
  EXPECT_EQ(STATUS_BUFFER_TOO_SMALL, service.Get(VISTARO_PROPERTY_CLIENT_LIST, small, 4, &returned));
  EXPECT_EQ(STATUS_BUFFER_OVERFLOW, service.Set(VISTARO_PROPERTY_MAX_RESOLUTION, {}, &returned));
  EXPECT_EQ(8u, returned);
  EXPECT_EQ(STATUS_BUFFER_TOO_SMALL, service.Set(VISTARO_PROPERTY_MAX_RESOLUTION, {1, 2, 3, 4}));
  // Gets and sets only in their own direction.
  EXPECT_EQ(STATUS_INVALID_DEVICE_REQUEST, service.Set(VISTARO_PROPERTY_RETURNED_TOKEN, {0, 0, 0, 0}));
  EXPECT_EQ(STATUS_INVALID_DEVICE_REQUEST, service.Get(VISTARO_PROPERTY_FORMAT_LISTS, &value, 4, &returned));

  // A truncated format-lists payload changes nothing.
  ApplicationFormatLists lists;
  lists.Add(List(u"", {Rgb(800, 600)}));
  ASSERT_EQ(STATUS_SUCCESS, service.SetFormatLists(lists));
  std::vector<uint8_t> bytes;
  ApplicationFormatLists twoRanges;
  twoRanges.Add(List(u"", {Rgb(320, 240), Rgb(160, 120)}));
  ASSERT_EQ(STATUS_SUCCESS, EncodePayload(twoRanges, bytes));
  bytes.resize(bytes.size() - 300);
  EXPECT_EQ(STATUS_BUFFER_OVERFLOW, service.Set(VISTARO_PROPERTY_FORMAT_LISTS, bytes));
  auto camera = OpenCamera();
  EXPECT_EQ((Sizes_t{{800, 600}}), Sizes(RangesOf(*camera)));
}

TEST(DriverLookupTest, WithoutTheCallersFactsNoOpenerIsTheServiceAndTheFallbackIsOffered) {
  vek::testing::ScopedMachineRoot root;
  InstallServiceRecord();
  SetRoutineLookupFails(true);
  {
    KsHostConfig config;
    config.name = "nofacts";
    KsHost host(config);
    ASSERT_EQ(STATUS_SUCCESS, host.Load(&DriverEntry));
    ScriptedService service(host);
    EXPECT_EQ(STATUS_ACCESS_DENIED, service.SetMaxResolution(640, 480));
    auto camera = KsCamera::Adopt(KsClient::Adopt(host.ConnectLoopback()));
    ULONG pinFactory = 0;
    ASSERT_EQ(STATUS_SUCCESS, camera->FindCapturePin(pinFactory));
    std::vector<KS_DATARANGE_VIDEO> ranges;
    ASSERT_EQ(STATUS_SUCCESS, camera->VideoRanges(pinFactory, ranges));
    EXPECT_EQ((Sizes_t{{640, 360}}), Sizes(ranges));
  }
  SetRoutineLookupFails(false);
  EXPECT_EQ(0, PoolOutstandingTotal());
}

}  // namespace
}  // namespace lumora::driver::testing
