// The machine's keys, the camera setting, the console session and the test cameras.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/session/Sessions.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ScopedXServer.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "tools/vistaro-setup/CameraChoice.h"
#include "tools/vistaro-setup/LocatorCheck.h"
#include "tools/vistaro-setup/Registration.h"
#include "unit_webcam_service/io/ImageFiles.h"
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
  // This user's, but without the display this user works on: the service would read the keys (F2
  // records) nowhere, so the session gets the display.
  {
    vek::testing::ScopedDisplayVariable display(":42");
    ASSERT_TRUE(EnsureConsoleUser(report));
    platform::session::SessionRecord record;
    ASSERT_TRUE(platform::session::FindSession(platform::session::ActiveConsoleSessionId(), record));
    EXPECT_EQ(geteuid(), record.mUser);
    EXPECT_NE(record.mValues.end(), std::find(record.mValues.begin(), record.mValues.end(), "DISPLAY=:42")) << report;
    ASSERT_TRUE(EnsureConsoleUser(report));
    EXPECT_NE(std::string::npos, report.find("is yours")) << report;
  }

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

// Paths are stored absolute, whatever folder vistaro-setup ran in: the service runs elsewhere.
TEST(VistaroSetupLocators, RelativePathsAreMadeAbsoluteAndLocatorsKept) {
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {
      {"beach.mp4", "/home/me/beach.mp4"},
      {"./clips/beach.mp4", "/home/me/clips/beach.mp4"},
      {"../beach.mp4", "/home/me/../beach.mp4"},
      {"/movies/beach.mp4", "/movies/beach.mp4"},
      {"gen://green", "gen://green"},
      {"capture:", "capture:"},
      {"capture://Desk Cam", "capture://Desk Cam"},
      {"IntelPXC://Depth", "IntelPXC://Depth"},
      {"http://host/a.mp4?x=1", "http://host/a.mp4?x=1"},
      {"C:\\Movies\\a.avi", "C:\\Movies\\a.avi"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.stored, AbsoluteLocator(c.given, "/home/me")) << c.given;
}

// What would only show as black or a card later is refused when it is set, and nothing is written
// then: a colour that reads as none, a camera or background file that does not exist, cannot be
// read, is of no kind a source plays, has a movie's name but holds no movie, or is a damaged photo,
// a folder or a pipe as camera, a number out of its range.
TEST_F(VistaroSetupTest, LocatorsAndValuesThatCannotWorkAreRefusedWhenSet) {
  // A photo, whole, without its end marker (every pixel still there) and cut inside its pixels.
  vek::gfx::Image picture(32, 32, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) std::fill_n(picture.GetWritableRow(y) + 3 * x, 3, uint8_t(x * 8 ^ y * 5));
  std::string photos[2];
  for (int i = 0; i < 2; ++i) {
    const std::string path = mPrefix.File(i == 0 ? "beach.jpg" : "beach.png");
    ASSERT_TRUE(vek::gfx::SaveImage(picture, vek::Path(MBString(path)), nullptr));
    std::ifstream in(path, std::ios::binary);
    photos[i] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  const std::string jpeg = mPrefix.File("beach.jpg");
  const std::string noEnd = mPrefix.Write("no-end.jpg", photos[0].substr(0, photos[0].size() - 2));
  const std::string cutJpeg = mPrefix.Write("cut.jpg", photos[0].substr(0, photos[0].size() / 2));
  const std::string cutPng = mPrefix.Write("cut.png", photos[1].substr(0, photos[1].size() / 2));
  const std::string gif = mPrefix.Write("spin.gif", "GIF89a");
  const std::string text = mPrefix.Write("notes.mp4", "these are my notes, not a movie at all");
  const std::string empty = mPrefix.Write("empty.mkv", "");
  const std::string unreadable = mPrefix.Write("locked.avi", std::string("RIFF\0\0\0\0AVI LIST", 16));
  ASSERT_EQ(0, chmod(unreadable.c_str(), 0));
  const std::string pipe = mPrefix.File("pipe.avi");
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  const bool root = geteuid() == 0;  // root reads whatever the mode says
  const struct {
    std::string assignment;
    const char* message;
  } refused[] = {
      {"ForegroundURI=gen://nosuchcolour", "not a colour: \"nosuchcolour\""},
      {"ForegroundURI=gen://red,nosuch?cw=8", "not a colour: \"nosuch\""},
      {"ForegroundURI=gen://red?c2=blurple", "not a colour: \"blurple\""},
      {"ForegroundURI=" + mPrefix.Path(), "is a folder"},
      {"ForegroundURI=" + pipe, "is not a plain file"},
      {"ForegroundURI=" + text, "is not a movie"},
      {"ForegroundURI=" + gif, "spin.gif: no frame source takes it: movies (avi, "},
      {"ForegroundURI=" + cutJpeg,
       "cut.jpg: the photo is damaged: its file is cut short or its picture data is "
       "corrupt, so not all of its pixels can be read"},
      {"BackgroundURI=" + gif, "and .gif is not among them"},
      {"BackgroundURI=" + cutPng, "cut.png: the photo is damaged"},
      {"ForegroundURI=" + mPrefix.File("missing.avi"), "missing.avi does not exist"},
      {root ? "FPS=61" : "ForegroundURI=" + unreadable, root ? "FPS takes" : "is not a file this user can read"},
      {"BackgroundURI=gen://nosuchcolour", "not a colour"},
      {"BackgroundURI=" + text, "is not a movie"},
      {"BackgroundURI=" + empty, "is not a movie"},
      {"BackgroundURI=" + mPrefix.File("missing.mp4"), "is not a file this user can read"},
      {"BackgroundURI=" + pipe, "is not a file this user can read"},
      {root ? "FPS=61" : "BackgroundURI=" + unreadable, root ? "FPS takes" : "is not a file this user can read"},
      {"Width=7681", "Width takes a width of at most 7680"},
      {"Height=-4321", "Height takes"},
      {"FPS=-1", "FPS takes"},
      {"SmartBlurRadius=1000", "SmartBlurRadius takes"},
      {"CaptureThreadCount=0", "CaptureThreadCount takes"},
      {"CapturePrefix=../elsewhere", "CapturePrefix is the start of a file name"},
      {"ExperimentalMode=perhaps", "not a value of ExperimentalMode"},
  };
  std::string error;
  ASSERT_TRUE(SetWebcamSettings({"ForegroundURI=gen://red", "BackgroundURI=gen://green"}, error)) << error;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.assignment);
    EXPECT_FALSE(SetWebcamSettings({"ForegroundURI=gen://blue", c.assignment}, error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    lumora::WebcamSettings settings;
    settings.Load();
    EXPECT_EQ(MBString("gen://red"), settings.mForegroundURI) << "nothing was written";
  }

  // Colours that read, and real movie containers as camera and background.
  const std::string avi = mPrefix.Write("beach.AVI", std::string("RIFF\x10\0\0\0AVI LIST", 16));
  const std::string mp4 = mPrefix.Write("beach.mp4", std::string("\0\0\0\x18" "ftypisom", 12));
  const std::string mkv = mPrefix.Write("beach.webm", std::string("\x1A\x45\xDF\xA3\x9F", 5));
  std::string ts(189, '\0');
  ts[0] = ts[188] = 0x47;
  const std::string mpegTs = mPrefix.Write("beach.ts", ts);
  for (const std::string& accepted :
       {std::string("ForegroundURI=gen://red,blue?cw=80&rh=80"), std::string("ForegroundURI=gen://336699"),
        "ForegroundURI=" + avi, "ForegroundURI=" + mpegTs, "ForegroundURI=" + jpeg, "ForegroundURI=" + noEnd,
        "BackgroundURI=" + noEnd, "BackgroundURI=" + avi, "BackgroundURI=" + mp4, "BackgroundURI=" + mkv,
        "BackgroundURI=" + mpegTs, std::string("Width=-1920"), std::string("FPS=30")}) {
    EXPECT_TRUE(SetWebcamSettings({accepted}, error)) << accepted << ": " << error;
  }
}

// The recording's settings sit beside the record's under the same key, where the service reads
// them; CapturePath is stored absolute.
TEST_F(VistaroSetupTest, RecordingSettingsAreWrittenWhereTheServiceReadsThem) {
  const std::string folder = mPrefix.MakeFolder("work");
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  std::string error;
  std::vector<std::string> stored;
  const bool ok = SetWebcamSettings({"ExperimentalMode=1", "CapturePath=takes", "CapturePrefix=desk",
                                     "CaptureMemoryLimit=512", "CaptureThreadCount=2", "BlurBackground=on"},
                                    error, &stored);
  std::filesystem::current_path(previous);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ((std::vector<std::string>{"ExperimentalMode=1", "CapturePath=" + folder + "/takes", "CapturePrefix=desk",
                                      "CaptureMemoryLimit=512", "CaptureThreadCount=2", "BlurBackground=on"}),
            stored);
  const MBString key("Software\\Vek\\LumoraVistaro\\");
  const auto read = [&](const char* inName) { return vek::RegistryRead(2, key, MBString(inName)); };
  EXPECT_TRUE(read("ExperimentalMode").AsBool(false));
  EXPECT_EQ(folder + "/takes", read("CapturePath").AsString(""));
  EXPECT_EQ("desk", read("CapturePrefix").AsString(""));
  EXPECT_EQ(512, read("CaptureMemoryLimit").AsInt(0));
  EXPECT_EQ(2, read("CaptureThreadCount").AsInt(0));
  lumora::WebcamSettings settings;
  settings.Load();
  EXPECT_TRUE(settings.mBlurBackground);
}

}  // namespace
