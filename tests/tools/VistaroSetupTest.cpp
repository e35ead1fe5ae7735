// The machine's keys, the camera setting, the console session and the test cameras.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/session/Sessions.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "tools/vistaro-setup/CameraChoice.h"
#include "tools/vistaro-setup/Registration.h"
#include "unit_webcam_service/render/PhotoDataKey.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "vek/Registry.h"

namespace {

using namespace lumora::setup;
using vek::MBString;

std::string Machine(const char* inPath, int inView) { return vek::RegistryGetString(1, MBString(inPath), false, inView); }


class VistaroSetupTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mPrefix;
};

// The stream-file key: 16 bytes made once for the machine, the same in both views, kept by later
// installations and never written into the report.
TEST_F(VistaroSetupTest, MakesTheStreamFileKeyOnceAndKeepsIt) {
  const auto key = [](int inView) {
    std::string bytes(32, '\0');
    uint32_t size = uint32_t(bytes.size());
    if (!vek::RegistryQueryValue(MBString("Software\\Vek"), MBString("StreamFileKey"), 1, bytes.data(), size, true,
                                 false, inView))
      return std::string();
    bytes.resize(size);
    return bytes;
  };
  std::vector<std::string> report;
  ASSERT_TRUE(WriteMachineKeys(report));
  const std::string first = key(1);
  ASSERT_EQ(16u, first.size());
  EXPECT_NE(std::string(16, '\0'), first);
  EXPECT_EQ(first, key(2));
  for (const std::string& line : report) EXPECT_EQ(std::string::npos, line.find(first)) << line;

  // A view that lost it gets the other's back.
  ASSERT_TRUE(vek::RegistryWriteData(MBString("Software\\Vek"), MBString("StreamFileKey"), 1, "short", 5, true, false, 2));
  ASSERT_TRUE(WriteMachineKeys(report));
  EXPECT_EQ(first, key(1));
  EXPECT_EQ(first, key(2));
}

// The photo data key is a machine setting: every installation writes the same 16 bytes (photos
// travel between machines), the readers take what the setting holds, and a damaged value is
// neither used nor kept.
TEST_F(VistaroSetupTest, WritesThePhotoDataKeySettingThatTheReadersUse) {
  const vek::MBString kKey("Software\\Vek");
  const vek::MBString kName("PhotoDataKey");
  const auto stored = [&](int inView) {
    std::string bytes(32, '\0');
    uint32_t size = uint32_t(bytes.size());
    if (!vek::RegistryQueryValue(kKey, kName, 1, bytes.data(), size, true, false, inView)) return std::string();
    bytes.resize(size);
    return bytes;
  };
  const lumora::PhotoDataKeyBytes installed = lumora::InstalledPhotoDataKey();
  const std::string installedText(installed.begin(), installed.end());
  std::vector<std::string> report;
  ASSERT_TRUE(WriteMachineKeys(report));
  EXPECT_EQ(installedText, stored(1));
  EXPECT_EQ(installedText, stored(2));
  for (const std::string& line : report) EXPECT_EQ(std::string::npos, line.find(installedText)) << line;
  EXPECT_EQ(installed, lumora::GetPhotoDataKey());

  // A machine given another key reads with it.
  lumora::PhotoDataKeyBytes other = installed;
  other[0] ^= 0xFF;
  other[15] ^= 0x0F;
  ASSERT_TRUE(vek::RegistryWriteData(kKey, kName, 1, other.data(), 16, true, false));
  EXPECT_EQ(other, lumora::GetPhotoDataKey());

  // A value of the wrong size is not a key; the next installation puts the key back.
  ASSERT_TRUE(vek::RegistryWriteData(kKey, kName, 1, "short", 5, true, false, 1));
  ASSERT_TRUE(vek::RegistryWriteData(kKey, kName, 1, "short", 5, true, false, 2));
  EXPECT_EQ(installed, lumora::GetPhotoDataKey());
  ASSERT_TRUE(WriteMachineKeys(report));
  EXPECT_EQ(installedText, stored(1));
  EXPECT_EQ(installedText, stored(2));
}

TEST_F(VistaroSetupTest, TheCameraGoesIntoTheUsersSettingsAndTheConsoleIsTheirs) {
  // Somebody else at the console: the table is rewritten to this user.
  platform::session::SessionRecord other;
  other.mId = 4;
  other.mUser = geteuid() + 1;
  other.mActive = true;
  ASSERT_EQ(0, platform::session::WriteSimulatedSessions({other}));
  std::string report;
  ASSERT_TRUE(EnsureConsoleUser(report));
  const uint32_t console = platform::session::ActiveConsoleSessionId();
  uid_t user = 0;
  ASSERT_TRUE(platform::session::QuerySessionUser(console, user));
  EXPECT_EQ(geteuid(), user);
  // Already this user's: nothing changes.
  ASSERT_TRUE(EnsureConsoleUser(report));
  EXPECT_EQ(console, platform::session::ActiveConsoleSessionId());

  std::string error;
  ASSERT_TRUE(SetWebcamSettings({"ForegroundURI=gen://red,blue?cw=40&rh=40", "ReplaceBackground=0", "FPS=15",
                                 "Quality=3", "BackgroundFilter="},
                                error))
      << error;
  lumora::WebcamSettings settings;
  settings.Load();
  EXPECT_EQ(MBString("gen://red,blue?cw=40&rh=40"), settings.mForegroundURI);
  EXPECT_FALSE(settings.mReplaceBackground);
  EXPECT_EQ(15.0, settings.mFPS);
  EXPECT_EQ(3, settings.mQuality);
  EXPECT_TRUE(settings.mBackgroundFilter.IsEmpty());
  // The other stored values keep their defaults.
  EXPECT_TRUE(settings.mFilterBackground);
  EXPECT_EQ(2, settings.mEdgeSmoothing);

  // Unknown names and unreadable values write nothing.
  for (const char* bad : {"Foreground=gen://red", "ForegroundURI", "ReplaceBackground=maybe", "Quality=3.5",
                          "Quality=", "FPS=fast", "FPS=nan", "Width=99999999999"}) {
    EXPECT_FALSE(SetWebcamSettings({"ForegroundURI=", bad}, error)) << bad;
    EXPECT_FALSE(error.empty());
    settings.Load();
    EXPECT_EQ(MBString("gen://red,blue?cw=40&rh=40"), settings.mForegroundURI) << bad;
  }
  ASSERT_TRUE(SetWebcamSettings({"ForegroundURI="}, error));
  settings.Load();
  EXPECT_TRUE(settings.mForegroundURI.IsEmpty());
}

// The cameras capture locators open, and which one a locator opens: the camera source's own rule
// (a case-insensitive substring of the name or device path counts, the best match wins, the
// first of equals), never the system's own camera, none when nothing matches.
TEST_F(VistaroSetupTest, CaptureLocatorsOpenTheBestMatchingCameraOrNone) {
  for (const auto& [id, name] : {std::pair{"desk", "Desk Cam"}, std::pair{"usb", "USB Webcam"},
                                 std::pair{"desk2", "Desk Cam"}}) {
    platform::devices::DeviceRecord record =
        platform::devices::MakeTestPatternRecord(id, name, "smpte", {{"YUY2", 640, 480, 30, 1}});
    ASSERT_EQ(0u, platform::devices::WriteDeviceRecord(record));
  }
  // The virtual camera itself, as its host records it.
  platform::devices::DeviceRecord own = platform::devices::MakeTestPatternRecord("ks-vistaro", "Lumora Vistaro", "smpte",
                                                                                 {{"YUY2", 640, 480, 30, 1}});
  ASSERT_EQ(0u, platform::devices::WriteDeviceRecord(own));
  // No V4L2 camera: an empty folder stands for /dev.
  const std::vector<CameraEntry> cameras = ListCameras(mPrefix.Path());
  ASSERT_EQ(3u, cameras.size());
  EXPECT_EQ("Desk Cam", cameras[0].mName);
  EXPECT_EQ("USB Webcam", cameras[1].mName);
  EXPECT_NE(std::string::npos, cameras[1].mDetails.find("test camera showing \"smpte\" (YUY2 640x480)"));
  const struct {
    const char* locator;
    int chosen;
  } cases[] = {
      {"capture:", 0},
      {"capture://Desk Cam", 0},            // exact, and the first of two equal ones
      {"CAPTURE://usb", 1},                 // a prefix in another case
      {"capture://webcam", 1},              // a substring
      {"capture://x?search=Webcam", 1},     // the query's search wins over the address
      {"capture://@device:pnp:\\\\?\\testpattern#usb", 1},  // a device path
      {"capture://nosuch", -1},
      {"capture://Lumora", -1},             // the system's own camera is never one
  };
  for (const auto& c : cases) EXPECT_EQ(c.chosen, ChooseCamera(cameras, c.locator)) << c.locator;
  EXPECT_EQ(-1, ChooseCamera({}, "capture:"));
  EXPECT_TRUE(IsCaptureLocator("Capture://x"));
  EXPECT_FALSE(IsCaptureLocator("/movies/capture.avi"));
}

TEST_F(VistaroSetupTest, ATestDepthCameraRegistersItsRuntimeAndScript) {
  const std::string runtime = mPrefix.Write("libVekTestDepthRuntime.so", "");
  std::string error;
  const struct {
    const char* name;
    std::string camera;
    std::string runtime;
  } refused[] = {{"no name", "", runtime},
                 {"two lines", "a\nb", runtime},
                 {"a relative runtime", "Depth", "libVekTestDepthRuntime.so"},
                 {"a runtime that is not there", "Depth", mPrefix.Path() + "/none.so"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(AddTestDepthCamera(c.camera, c.runtime, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Machine("Software\\Intel\\RSSDK\\Dispatch\\SessionLibrary", 0), "");
  }
  ASSERT_TRUE(AddTestDepthCamera("Desk Depth", runtime, error)) << error;
  EXPECT_EQ(Machine("Software\\Intel\\RSSDK\\Dispatch\\SessionLibrary", 0), runtime);
  const std::string script = Machine("Software\\Intel\\RSSDK\\Dispatch\\TestScript", 0);
  EXPECT_EQ(script.rfind("name Desk Depth\n", 0), 0u) << script;
  EXPECT_NE(script.find("scene person\n"), std::string::npos);
  EXPECT_NE(script.find("3:1280x720@30;640x480@30;"), std::string::npos);
}

}  // namespace
