#include "platform/devices/DeviceRecords.h"
#include "platform/devices/V4l2Scan.h"
#include "platform/ks/KsMedia.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform::devices {
namespace {

using com::ERROR_FILE_NOT_FOUND;
using com::ERROR_INVALID_DATA;
using com::ERROR_INVALID_PARAMETER;
using com::ERROR_SUCCESS;

DeviceRecord Camera(const std::string& inId, const std::string& inName) {
  DeviceRecord record;
  record.mId = inId;
  record.mCategories = {ks::CLSID_VideoInputDeviceCategory, ks::KSCATEGORY_CAPTURE};
  record.mFriendlyName = inName;
  record.mDevicePath = "\\\\?\\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  record.mDescription = "A camera";
  record.mClsid = com::MakeGuid("778ABFB2-E87B-48A2-8D33-675150FCF8A2");
  record.mTransport = Transport::KernelStreaming;
  record.mEndpoint = "/tmp/vk/ks/camera.sock";
  return record;
}

std::vector<std::string> Ids(const std::vector<DeviceRecord>& inRecords) {
  std::vector<std::string> ids;
  for (const auto& record : inRecords) ids.push_back(record.mId);
  return ids;
}

TEST(DeviceRecordFormat, RoundTripsAndRefusesBadText) {
  DeviceRecord record = Camera("cam", "Lumora Vistaro Camera \xC3\xA4");
  record.mSequence = 17;
  std::string text;
  ASSERT_EQ(FormatDeviceRecord(record, text), ERROR_SUCCESS);
  DeviceRecord back;
  ASSERT_EQ(ParseDeviceRecord("cam", text, back), ERROR_SUCCESS);
  EXPECT_EQ(back, record);

  // Without a class the record has no CLSID line at all.
  record.mClsid.reset();
  ASSERT_EQ(FormatDeviceRecord(record, text), ERROR_SUCCESS);
  EXPECT_EQ(text.find("CLSID"), std::string::npos);
  ASSERT_EQ(ParseDeviceRecord("cam", text, back), ERROR_SUCCESS);
  EXPECT_FALSE(back.mClsid.has_value());

  record.mFriendlyName = "two\nlines";
  EXPECT_EQ(FormatDeviceRecord(record, text), ERROR_INVALID_PARAMETER);
  record = Camera("../escape", "x");
  EXPECT_EQ(FormatDeviceRecord(record, text), ERROR_INVALID_PARAMETER);

  const std::vector<std::pair<std::string, DWORD>> inputs = {
      {"", ERROR_INVALID_DATA},
      {"NotADevice 1\nFriendlyName=x\n", ERROR_INVALID_DATA},
      {"VekDevice 1\nCategory={not-a-guid}\n", ERROR_INVALID_DATA},
      {"VekDevice 1\nSequence=12x\n", ERROR_INVALID_DATA},
      {"VekDevice 1\nTransport=carrier-pigeon\n", ERROR_INVALID_DATA},
      {"VekDevice 1\nno equals sign\n", ERROR_INVALID_DATA},
      {"VekDevice 1\nFutureKey=kept quiet\nFriendlyName=Cam\n", ERROR_SUCCESS},
  };
  for (const auto& [input, expected] : inputs)
    EXPECT_EQ(ParseDeviceRecord("id", input, back), expected) << input;
  EXPECT_EQ(back.mFriendlyName, "Cam");
}

TEST(DeviceRecordFormat, TestPatternRecordsCarryPatternAndFormats) {
  DeviceRecord record = MakeTestPatternRecord(
      "test-camera", "Test Camera", "smpte",
      {{"YUY2", 640, 480, 30, 1}, {"MJPG", 1280, 720, 30000, 1001}});
  EXPECT_TRUE(record.InCategory(ks::CLSID_VideoInputDeviceCategory));
  EXPECT_EQ(record.mClsid, CLSID_V4l2CaptureFilter);
  std::string text;
  ASSERT_EQ(FormatDeviceRecord(record, text), ERROR_SUCCESS);
  EXPECT_NE(text.find("Transport=testpattern\nEndpoint=\nPattern=smpte\nFormat=YUY2 640x480 30\nFormat=MJPG 1280x720 30000/1001\n"),
            std::string::npos)
      << text;
  vek::testing::AddFuzzSeed("device", "test-pattern", vek::testing::Bytes(text.begin(), text.end()));
  DeviceRecord back;
  ASSERT_EQ(ParseDeviceRecord("test-camera", text, back), ERROR_SUCCESS);
  EXPECT_EQ(back, record);
  EXPECT_EQ(FormatListText(record.mFormats), "YUY2 640x480 30;MJPG 1280x720 30000/1001");

  // What a record may not carry: a pattern that is no name, no formats, a format out of range.
  const std::vector<std::pair<std::string, std::vector<DeviceFormat>>> refused = {
      {"smpte pattern=ball", {{"YUY2", 640, 480, 30, 1}}},
      {"", {{"YUY2", 640, 480, 30, 1}}},
      {"smpte", {}},
      {"smpte", {{"yuy2", 640, 480, 30, 1}}},
      {"smpte", {{"YUY2", 0, 480, 30, 1}}},
      {"smpte", {{"YUY2", 640, 16385, 30, 1}}},
      {"smpte", {{"YUY2", 640, 480, 0, 1}}},
      {"smpte", {{"YUY2", 640, 480, 1001, 1}}},
  };
  for (const auto& [pattern, formats] : refused) {
    DeviceRecord bad = MakeTestPatternRecord("bad", "Bad", pattern, formats);
    EXPECT_EQ(FormatDeviceRecord(bad, text), ERROR_INVALID_PARAMETER) << pattern << " " << FormatListText(formats);
  }
  const char* head = "VekDevice 1\nTransport=testpattern\n";
  for (const std::string tail : {"Pattern=smpte\n", "Format=YUY2 640x480 30\n",
                                 "Pattern=ball\nFormat=YUY2 640x480\n", "Pattern=ball\nFormat=YUY2 640*480 30\n",
                                 "Pattern=ball\nFormat=YUY2 640x480 30/0\n", "Pattern=Ball!\nFormat=YUY2 640x480 30\n"})
    EXPECT_EQ(ParseDeviceRecord("bad", head + tail, back), ERROR_INVALID_DATA) << tail;
  std::vector<DeviceFormat> formats;
  EXPECT_FALSE(ParseFormatList("YUY2 640x480 30;", formats));
  EXPECT_FALSE(ParseFormatList("", formats));
}

class DeviceRecordsTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(DeviceRecordsTest, RecordsListInArrivalOrderAndKeepTheirPlace) {
  EXPECT_TRUE(ListDeviceRecords().empty());  // no folder yet
  for (const char* id : {"zeta", "alpha", "mid"}) {
    DeviceRecord record = Camera(id, id);
    ASSERT_EQ(WriteDeviceRecord(record), ERROR_SUCCESS);
  }
  EXPECT_EQ(Ids(ListDeviceRecords()), (std::vector<std::string>{"zeta", "alpha", "mid"}));

  DeviceRecord again = Camera("zeta", "renamed");
  ASSERT_EQ(WriteDeviceRecord(again), ERROR_SUCCESS);
  EXPECT_EQ(again.mSequence, 1u);
  const auto records = ListDeviceRecords();
  EXPECT_EQ(Ids(records), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(records[0].mFriendlyName, "renamed");

  ASSERT_EQ(RemoveDeviceRecord("alpha"), ERROR_SUCCESS);
  EXPECT_EQ(RemoveDeviceRecord("alpha"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RemoveDeviceRecord("../../etc/passwd"), ERROR_INVALID_PARAMETER);
  DeviceRecord late = Camera("alpha", "back");
  ASSERT_EQ(WriteDeviceRecord(late), ERROR_SUCCESS);
  EXPECT_EQ(Ids(ListDeviceRecords()), (std::vector<std::string>{"zeta", "mid", "alpha"}));

  // A damaged file in the folder is passed over; the others still list.
  std::ofstream(DevicesFolder() + "/broken.device") << "garbage";
  std::ofstream(DevicesFolder() + "/.half-written.tmp1") << "VekDevice 1\n";
  EXPECT_EQ(Ids(ListDeviceRecords()), (std::vector<std::string>{"zeta", "mid", "alpha"}));
  DeviceRecord broken;
  EXPECT_EQ(ReadDeviceRecord("broken", broken), ERROR_INVALID_DATA);
}

TEST_F(DeviceRecordsTest, V4l2ScanWithoutCamerasAddsNothing) {
  const std::string dev = mRoot.Path() + "/dev";
  ASSERT_EQ(mkdir(dev.c_str(), 0700), 0);
  size_t count = 99;
  ASSERT_EQ(ScanV4l2Devices(dev, &count), ERROR_SUCCESS);
  EXPECT_EQ(count, 0u);

  // Nodes that are not cameras: a plain file and a character device that is no video device.
  std::ofstream(dev + "/video0") << "not a device";
  mknod((dev + "/video1").c_str(), S_IFCHR | 0600, makedev(1, 3));  // may fail without rights: fine
  // A record left by an earlier scan of this folder goes; one of another folder stays.
  DeviceRecord stale = Camera("v4l2-video5", "Old camera");
  stale.mTransport = Transport::V4l2;
  stale.mEndpoint = dev + "/video5";
  DeviceRecord elsewhere = Camera("v4l2-other", "Camera elsewhere");
  elsewhere.mTransport = Transport::V4l2;
  elsewhere.mEndpoint = "/somewhere/else/video0";
  ASSERT_EQ(WriteDeviceRecord(stale), ERROR_SUCCESS);
  ASSERT_EQ(WriteDeviceRecord(elsewhere), ERROR_SUCCESS);
  ASSERT_EQ(ScanV4l2Devices(dev, &count), ERROR_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Ids(ListDeviceRecords()), std::vector<std::string>{"v4l2-other"});

  // The machine's own nodes: every capture node found has its record.
  ASSERT_EQ(ScanV4l2Devices("/dev", &count), ERROR_SUCCESS);
  size_t real = 0;
  for (const auto& record : ListDeviceRecords())
    if (record.mEndpoint.rfind("/dev/", 0) == 0) {
      ++real;
      EXPECT_TRUE(record.InCategory(ks::CLSID_VideoInputDeviceCategory));
      EXPECT_EQ(record.mClsid, CLSID_V4l2CaptureFilter);
    }
  EXPECT_EQ(real, count);
}

}  // namespace
}  // namespace platform::devices
