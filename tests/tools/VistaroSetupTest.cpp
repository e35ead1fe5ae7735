// The installation step's registration: where each value lands, what a partial installation
// leaves out, the camera setting and the console session.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/session/Sessions.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tools/vistaro-setup/Registration.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "vek/Launch.h"
#include "vek/Registry.h"

namespace {

using namespace lumora::setup;
using vek::MBString;

std::string Machine(const char* inPath, int inView) { return vek::RegistryGetString(1, MBString(inPath), false, inView); }

std::string Launch(const char* inEntry) { return vek::GetSmartLaunchCommand(MBString(inEntry)).GetUTF8(); }

class VistaroSetupTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mPrefix;
};

TEST_F(VistaroSetupTest, RegistersTheInstallationInBothViewsAndOnlyWhatIsInstalled) {
  const std::string library = mPrefix.Write("lib/libVekMUI.so", "not loaded here");
  chmod(library.c_str(), 0755);
  std::vector<std::string> report;
  ASSERT_TRUE(WriteRegistration(InstallLayout(mPrefix.Path()), report));
  for (int view : {1, 2}) {
    SCOPED_TRACE(view);
    EXPECT_EQ(mPrefix.Path() + "/share/Vek", Machine("Software\\Vek\\InstallCommon", view));
    EXPECT_EQ(mPrefix.Path() + "/share/LumoraVistaro/FileTypes", Machine("Software\\Vek\\FileTypesDir", view));
    EXPECT_EQ(mPrefix.Path(), Machine("Software\\Vek\\Installed\\Unit\\LumoraVistaro\\InstallDir", view));
    EXPECT_EQ(library, Machine("Software\\Vek\\Dlls\\VekMUI", view));
    EXPECT_EQ("", Machine("Software\\Vek\\Dlls\\VekResource", view));  // not installed
  }
  // No settings program: no launch entry.
  EXPECT_EQ("", Launch("VistaroSettings"));
  // The viewer may be served every type.
  for (const char* value : {"AllowBGR", "AllowBGRA", "AllowYUY2", "AllowI420"}) {
    EXPECT_EQ(1, vek::RegistryRead(1, MBString("Software\\Vek\\LumoraVistaro\\AppDefaults\\vistaro-view"),
                                   MBString(value))
                     .AsInt(0))
        << value;
  }

  // Installed later, the settings program gets both entries (quoted: the prefix may hold spaces).
  const std::string settings = mPrefix.Write("bin/VistaroSettings", "#!/bin/sh\n");
  chmod(settings.c_str(), 0755);
  report.clear();
  ASSERT_TRUE(WriteRegistration(InstallLayout(mPrefix.Path()), report));
  EXPECT_EQ("\"" + settings + "\"", Launch("VistaroSettings"));
  EXPECT_EQ("\"" + settings + "\"", Launch("VistaroSettingsForced"));
  // And removed again, its entries go rather than point at nothing.
  unlink(settings.c_str());
  ASSERT_TRUE(WriteRegistration(InstallLayout(mPrefix.Path()), report));
  EXPECT_EQ("", Launch("VistaroSettings"));

  EXPECT_FALSE(WriteRegistration(InstallLayout("relative/prefix"), report));
  EXPECT_FALSE(WriteRegistration(InstallLayout(mPrefix.Path() + "/missing"), report));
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

}  // namespace
