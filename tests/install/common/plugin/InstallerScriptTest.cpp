// An installation and a removal replayed through vek-installer and the plug-in on a machine root
// with its supervisor: the driver package handed to the 64-bit utility, the camera service stopped
// and started, an old service removed, the language frozen, a shortcut made, empty folders removed.
#include "tests/unit_installer_utils/InstallerUtilsTestSupport.h"

#include "platform/shell/DesktopEntry.h"

#include <sys/stat.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vek::testing {
namespace {

namespace fs = std::filesystem;

class InstallerScriptTest : public InstallerUtilsTest {
protected:
  ~InstallerScriptTest() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"}) unsetenv(name);
  }

  // Runs a script; its exit code, with what it printed in outOutput.
  int RunScript(const std::string& inScript, std::string& outOutput) {
    const std::string file = mRoot.Path() + "/script.nsi";
    std::ofstream(file) << inScript;
    FILE* pipe = popen((std::string(VEK_INSTALLER) + " " + file + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    outOutput.clear();
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) outOutput += buffer;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool ServiceExists(const std::string& inName) {
    platform::scm::testing::ScHandle service;
    return Open(inName, platform::scm::SERVICE_QUERY_STATUS, service) == platform::scm::NO_ERROR;
  }
};

TEST_F(InstallerScriptTest, InstallsAndRemovesTheCameraThroughThePlugin) {
  StartSupervisor();
  Install("CameraService");
  Install("OldService");
  platform::scm::testing::ScHandle camera;
  ASSERT_NO_FATAL_FAILURE(StartRunning("CameraService", camera));

  // The 64-bit utility in the common install folder, the strings of the translated names.
  const std::string common = mRoot.Path() + "/common";
  fs::create_directories(common);
  fs::copy_file(VEK_INSTALLER_UTILS, common + "/VekInstallerUtils64");
  const std::string apps = mRoot.Path() + "/apps";
  fs::create_directories(apps + "/Lumora/Common");
  std::ofstream(apps + "/Lumora/Common/VekMUI.strings") << "[0x0409 en-US]\n148=Lumora Vistaro\n"
                                                           "[0x0407 de-DE]\n148=Lumora Vistaro (Deutsch)\n";
  fs::create_directories(apps + "/leftovers/a/b");
  const std::string home = mRoot.Path() + "/home";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (mRoot.Path() + "/data").c_str(), 1);

  const std::string plugin = std::string("plugin \"") + VEK_NSIS_PLUGIN + "\"\n";
  const std::string install =
      plugin +
      "regwrite HKLM \"Software\\Vek\" InstallCommon sz \"" + common + "\"\n"
      "regwrite HKLM \"Software\\Vek\" InstallApps sz \"" + apps + "\"\n"
      "call IsWow64 -> true\n"
      "call DriverUseX64AttestationSigned -> true\n"
      "call IsVistaroInstalled -> false\n"
      "call InstallOrUpdateDriver \"" VISTARO_INF "\" \"" + kHardwareIdText + "\" CameraService LumoraVistaro.cat -> ok\n"
      "call StopService CameraService -> ok\n"
      "call StartWindowsService CameraService -> ok\n"
      "call UninstallService OldService -> ok\n"
      "regwrite HKLM \"Software\\Vek\\Installed\\Unit\\webcam\" Version sz 4.2\n"
      "call IsVistaroInstalled -> true\n"
      "language 1031\n"
      "call FreezeLanguage -> ok\n"
      "call GetLanguageCode -> 1031\n"
      "call CreateMUIShortcut \"Lumora Vistaro\" 148 \"Lumora Vistaro\" \"\" \"vistaro-view --properties\" \"" + common +
      "\" \"" + common + "\" \"\" \"\" 0 0 0 \"" + apps + "\\Lumora\\Common\\VekMUI\" \"" + mRoot.Path() + "\" -> ok\n"
      "call RMDirIfEmptyRecursive \"" + apps + "\\leftovers\" -> ok\n";
  std::string output;
  ASSERT_EQ(RunScript(install, output), 0) << output << mTrace.Read();
  EXPECT_EQ(Nodes(), std::vector<std::string>{"ROOT\\IMAGE\\0000"});
  EXPECT_TRUE(platform::scm::testing::WaitUntil([] { return HostRecordPresent(); }, 10000));
  EXPECT_TRUE(mTrace.Read().find("InstallOrUpdateDriver returned: 0\n") != std::string::npos) << mTrace.Read();
  EXPECT_FALSE(ServiceExists("OldService"));
  EXPECT_EQ(StateOf("CameraService"), platform::scm::SERVICE_RUNNING);
  EXPECT_FALSE(fs::exists(apps + "/leftovers"));
  platform::shell::DesktopEntry entry;
  ASSERT_TRUE(entry.Read(mRoot.Path() + "/data/applications/Lumora Vistaro/Lumora Vistaro.lnk"));
  EXPECT_EQ(entry.Get("Name[de_DE]"), "Lumora Vistaro (Deutsch)");
  EXPECT_EQ(entry.Get("Exec"), "\"" + common + "/vistaro-view\" --properties");

  // The removal; a step that fails stops the script there.
  const std::string remove = plugin + "call UninstallDriver \"" + kHardwareIdText +
                             "\" CameraService LumoraVistaro.cat -> ok\n"
                             "call UninstallService OldService -> ok\n"
                             "call RMDirIfEmptyRecursive \"" + apps + "\" -> ok\n";
  EXPECT_EQ(RunScript(remove, output), 1);
  EXPECT_TRUE(Nodes().empty());
  EXPECT_NE(output.find("UninstallService gave \"error\", not \"ok\""), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(apps));
}

// The build writes the installer script on every staging: only a script whose content changed
// replaces the one there, so a run that installs from it meanwhile reads the file it started with.
TEST_F(InstallerScriptTest, TheInstallerScriptIsWrittenOnlyWhenItChanges) {
  const std::string payload = mRoot.Path() + "/payload";
  fs::create_directories(payload + "/lib");
  fs::create_directories(payload + "/bin");
  std::ofstream(payload + "/lib/libVekNSIS.so") << "plug-in";
  std::ofstream(payload + "/bin/one") << "1";
  const std::string script = mRoot.Path() + "/LumoraVistaro.installer";
  const std::string make = std::string("'" VEK_MAKE_INSTALLER "' '") + payload + "' '" + script + "'";
  const auto identity = [&] {
    struct stat status {};
    EXPECT_EQ(stat(script.c_str(), &status), 0);
    return std::make_pair(status.st_ino, status.st_mtim.tv_nsec + status.st_mtim.tv_sec * 1000000000LL);
  };
  const auto text = [&] {
    std::ifstream file(script);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };

  ASSERT_EQ(std::system(make.c_str()), 0);
  const auto first = identity();
  EXPECT_NE(text().find("copy \"" + payload + "/bin/one\" \"C:\\Program Files\\Vek\\bin\\one\"\n"), std::string::npos)
      << text();
  ASSERT_EQ(std::system(make.c_str()), 0);
  EXPECT_EQ(identity(), first) << "the same script is not written again";
  EXPECT_FALSE(fs::exists(script + ".tmp"));

  std::ofstream(payload + "/bin/two") << "2";
  ASSERT_EQ(std::system(make.c_str()), 0);
  EXPECT_NE(identity(), first);
  EXPECT_NE(text().find(payload + "/bin/two"), std::string::npos) << text();
}

}  // namespace
}  // namespace vek::testing
