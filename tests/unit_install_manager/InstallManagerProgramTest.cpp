// VekInstallManager run as a program on fixture machines, its dialogs headless: what each option set
// shows and does, the first run that restarts a private copy which deletes itself when done, the
// log's header, and a whole silent removal of an installed machine (service, driver package and
// device node, folders, shortcuts, registry) against its goldens.
#include "tests/support/ScopedHeadlessUi.h"
#include "tests/support/PlantedFiles.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/unit_installer_utils/InstallerUtilsTestSupport.h"
#include "unit_install_manager/manager/InstallManagerProgram.h"
#include "vek/Registry.h"
#include "vek/ServiceHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <regex>
#include <sstream>

namespace vek {
namespace {

namespace stdfs = std::filesystem;
constexpr int kView32 = 1;

// The log's time line for a moment and a zone, by the rule of the log.
TEST(InstallManagerLogTest, TheTimeLineNamesTheZonesStandardOffset) {
  std::tm moment{};
  moment.tm_year = 2026 - 1900;
  moment.tm_mon = 11;
  moment.tm_mday = 6;
  moment.tm_hour = 5;
  moment.tm_min = 3;
  moment.tm_sec = 9;
  const std::pair<long, const char*> cases[] = {
      {0, "20261206 05:03:09 GMT"},          {5 * 3600, "20261206 05:03:09 GMT-0500"},
      {-3600, "20261206 05:03:09 GMT+0100"}, {-(5 * 3600 + 1800), "20261206 05:03:09 GMT+0530"},
      {3 * 3600 + 1800, "20261206 05:03:09 GMT-0330"},
  };
  for (const auto& [west, line] : cases) EXPECT_EQ(LogTimeStamp(moment, west), line) << west;
}

class InstallManagerProgramTest : public testing::InstallerUtilsTest {
protected:
  void SetUp() override {
    mHome = mFolder.MakeFolder("home");
    mTemp = mFolder.MakeFolder("temp");
    mCommonPrograms = mFolder.MakeFolder("share") + "/applications";
    setenv("HOME", mHome.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMP", "TMPDIR", "DISPLAY",
                             "WAYLAND_DISPLAY", "VEK_UI_SCRIPT"})
      unsetenv(name);
    setenv("XDG_DATA_DIRS", mFolder.MakeFolder("share").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", mFolder.MakeFolder("etc").c_str(), 1);
    setenv("TEMP", mTemp.c_str(), 1);
    setenv("TZ", "UTC0", 1);
    setenv("VEK_NO_HANDLE_EXCEPTION", "1", 1);
    setenv("VEK_UI_LOG", mFolder.File("transcript.jsonl").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"VEK_UI_SCRIPT", "VEK_UI_LOG", "VEK_NO_HANDLE_EXCEPTION", "TEMP", "TZ"}) unsetenv(name);
  }

  static std::string Native(const std::string& inWindowsPath) { return platform::fs::ToNativePath(inWindowsPath); }
  static bool There(const std::string& inPath) {
    std::error_code error;
    return stdfs::exists(stdfs::symlink_status(Native(inPath), error));
  }
  static void Plant(const std::string& inFolder, const std::vector<std::string>& inNames) {
    vek::testing::PlantFiles(Native(inFolder), inNames);
  }
  static void SetText(const std::string& inPath, const std::string& inValue) {
    ASSERT_TRUE(RegistryWriteString(3, MBString(inPath), MBString(inValue), kView32)) << inPath;
  }
  static std::string Text(const std::string& inPath) { return RegistryGetString(3, MBString(inPath), false, kView32); }

  // The folders the program made in the temporary folder that are still there.
  std::vector<std::string> PrivateFolders() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(mTemp))
      if (entry.path().filename().string().rfind(kPrivateFolderPrefix, 0) == 0) names.push_back(entry.path().string());
    return names;
  }

  // Runs a copy of the program with "-selfdelete" (as the first run starts it) and the script of
  // answers; its exit code. A run that ends with 0 leaves a script that deletes the copy: waited for.
  int RunSecond(const std::string& inArguments, const std::string& inScript) {
    mFolder.Write("transcript.jsonl", "");
    if (inScript.empty()) {
      unsetenv("VEK_UI_SCRIPT");
    } else {
      setenv("VEK_UI_SCRIPT", mFolder.Write("script", inScript).c_str(), 1);
    }
    const std::string copy = mFolder.MakeFolder("bin") + "/VekInstallManager";
    stdfs::copy_file(INSTALL_MANAGER_PROGRAM, copy, stdfs::copy_options::overwrite_existing);
    std::vector<std::string> arguments;
    std::istringstream words(inArguments + " -selfdelete");
    for (std::string word; words >> word;) arguments.push_back(word);
    const int code = testing::RunProgram(copy, arguments, 120000, mFolder.File("out.txt").c_str());
    if (code == 0) {
      EXPECT_TRUE(testing::WaitUntil([&] { return !stdfs::exists(copy) && PrivateFolders().empty(); }, 30000))
          << "the copy was not deleted";
      EXPECT_FALSE(stdfs::exists(mFolder.File("bin"))) << "its emptied folder stays";
    }
    return code;
  }

  std::vector<std::string> Lines(const std::string& inEvent) const {
    return testing::ScopedHeadlessUi::EventLines(mFolder.Read("transcript.jsonl"), inEvent);
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    const std::regex caption("\"caption\":\"([^\"]*)\"");
    for (const std::string& line : Lines("open")) {
      std::smatch match;
      if (std::regex_search(line, match, caption)) captions.push_back(match[1]);
    }
    return captions;
  }
  std::string Log() const { return ReadText(Native("C:\\vek-uninstall.log")); }

  testing::ScopedTempFolder mFolder;
  std::string mHome;
  std::string mTemp;
  std::string mCommonPrograms;
};

constexpr char kConfirm[] = "Lumora Install Manager";
constexpr char kProgress[] = "Lumora Install Manager - Uninstalling...";
constexpr char kFinished[] = "Lumora Install Manager - Finished";

TEST_F(InstallManagerProgramTest, EachOptionSetShowsAndDoesWhatItAsks) {
  struct Case {
    const char* mArguments;
    const char* mScript;
    int mExit;
    std::vector<std::string> mCaptions;
    bool mRemoved;
    bool mMigrated;
    bool mLanguagePrepared;
  } const cases[] = {
      {"", "", 1, {kConfirm}, false, false, false},  // "Quit" is the default
      {"", "msgbox caption=\"Lumora Install Manager\" press=23", 0, {kConfirm, kProgress, kFinished}, true, false, false},
      {"-silent", "msgbox press=23", 0, {kConfirm}, true, false, false},
      {"-s", "", 0, {}, true, false, false},
      {"-migrate", "", 0, {}, false, true, false},
      {"-langprep", "", 0, {}, false, false, true},
      {"-langprep -uninstall", "msgbox press=24", 1, {kConfirm}, false, false, false},
      {"-sysprep -silent", "msgbox press=23", 0, {kConfirm}, true, false, false},
      {"-migrate -uninstall -s", "", 0, {}, true, true, false},
  };
  for (const Case& c : cases) {
    Plant("C:\\", {"Vek/Lumora/readme.txt"});
    Plant(mCommonPrograms, {"Lumora 3D/Lumora.lnk"});
    SetText("SOFTWARE\\Vek\\LanguageOverride", "1031");
    SetText("SOFTWARE\\Vek\\LM-Control-Panel", "2.1gm");
    unlink(Native("C:\\vek-uninstall.log").c_str());

    EXPECT_EQ(RunSecond(c.mArguments, c.mScript), c.mExit) << c.mArguments;
    EXPECT_EQ(Captions(), c.mCaptions) << c.mArguments;
    const std::string log = Log();
    EXPECT_EQ(!There("C:\\Vek"), c.mRemoved) << c.mArguments;
    EXPECT_EQ(log.find("Done: RmDir [c:\\vek]") != std::string::npos, c.mRemoved) << c.mArguments << log;
    EXPECT_EQ(log.find("WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\panel]Version = 20100") != std::string::npos,
              c.mMigrated)
        << c.mArguments << log;
    EXPECT_EQ(log.find("Done: DeleteRegValue [HKLM\\SOFTWARE\\Vek] LanguageOverride") != std::string::npos,
              c.mLanguagePrepared)
        << c.mArguments << log;
    if (c.mLanguagePrepared) {
      EXPECT_FALSE(There(mCommonPrograms + "/Lumora 3D")) << c.mArguments;
      EXPECT_EQ(Text("SOFTWARE\\Vek\\LM-Control-Panel"), "2.1gm") << "nothing else goes";
    }
    if (c.mMigrated && !c.mRemoved) EXPECT_EQ(Text("Software\\Vek\\Installed\\Unit\\panel\\Version"), "20100");
    if (c.mExit == 1) {
      EXPECT_EQ(log, "") << c.mArguments << ": a refusal changes nothing";
      EXPECT_EQ(Text("SOFTWARE\\Vek\\LanguageOverride"), "1031");
    }
    if (!c.mCaptions.empty()) {
      const std::string box = Lines("open").at(0);
      const char* text = std::string(c.mArguments).find("-sysprep") != std::string::npos
                             ? "Delete all Lumora software, settings and fonts?"
                             : "Delete all Lumora software and settings?";
      EXPECT_NE(box.find(std::string("\"text\":\"") + text + "\""), std::string::npos) << box;
      EXPECT_TRUE(std::regex_search(box, std::regex("\\{\"id\":23,[^}]*\"text\":\"Delete All\"")) &&
                  std::regex_search(box, std::regex("\\{\"id\":24,[^}]*\"text\":\"Quit\"[^}]*\"default\":true\\}")))
          << box;
    }
  }
}

// A user who may not write the machine's registry is told so and nothing is done.
TEST_F(InstallManagerProgramTest, WithoutTheRightToWriteTheMachineNothingHappens) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  Plant("C:\\", {"Vek/Lumora/readme.txt"});
  ASSERT_EQ(chmod(mFolder.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(mFolder.MakeFolder("open").c_str(), 0755), 0);
  const std::string program = mFolder.File("open/VekInstallManager");
  stdfs::copy_file(INSTALL_MANAGER_PROGRAM, program);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  mFolder.Write("transcript.jsonl", "");
  ASSERT_EQ(chmod(mFolder.File("transcript.jsonl").c_str(), 0666), 0);
  const pid_t pid = testing::SpawnProgramAs(65534, 65534, program, {"-uninstall", "-s", "-selfdelete"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(testing::WaitExit(pid, 60000), 1);
  ASSERT_EQ(Lines("open").size(), 1u);
  const std::string box = Lines("open")[0];
  EXPECT_NE(box.find("\"caption\":\"Lumora Install Manager - Error\""), std::string::npos) << box;
  EXPECT_NE(box.find("\"text\":\"You must have Administrator privileges to perform this task.\""), std::string::npos)
      << box;
  EXPECT_NE(box.find("\"text\":\"OK\""), std::string::npos) << box;
  EXPECT_TRUE(There("C:\\Vek\\Lumora\\readme.txt"));
  EXPECT_TRUE(stdfs::exists(program));
}

TEST_F(InstallManagerProgramTest, TheProgressShowsEachStageAndTheEndSaysWhetherToRestart) {
  SetText("Software\\Vek\\ShowRestartMessageAfterUninstall", "");
  uint32_t one = 1;
  ASSERT_TRUE(RegistryWriteData(MBString("Software\\Vek"), MBString("ShowRestartMessageAfterUninstall"), 3, &one, 4,
                                false, true, kView32));
  ASSERT_EQ(RunSecond("-uninstall", "msgbox caption=\"Lumora Install Manager\" press=23"), 0);
  std::vector<std::string> stages;
  for (const std::string& line : Lines("text")) {
    std::smatch match;
    if (std::regex_search(line, match, std::regex("\"id\":2043,\"text\":\"([^\"]*)\""))) stages.push_back(match[1]);
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"Removing services", "Removing files", "Removing registry items", "Done"}));
  std::vector<std::string> positions;
  for (const std::string& line : Lines("progress")) {
    std::smatch match;
    if (std::regex_search(line, match, std::regex("\"pos\":([0-9]+)"))) positions.push_back(match[1]);
  }
  // The bar starts at 0, so the first stage moves nothing.
  EXPECT_EQ(positions, (std::vector<std::string>{"50", "75", "100"}));
  const std::string finished = Lines("open").at(2);
  EXPECT_NE(finished.find("\"text\":\"All Lumora software and settings have now been deleted. Please restart Windows "
                          "prior to reinstalling Lumora software.\""),
            std::string::npos)
      << finished;
  EXPECT_NE(finished.find("\"text\":\"OK\""), std::string::npos) << finished;
  // The progress dialog has no Cancel button to press.
  EXPECT_FALSE(std::regex_search(Lines("open").at(1), std::regex("\"text\":\"Cancel\"[^}]*\"visible\":true")));
}

TEST_F(InstallManagerProgramTest, TheLogOpensWithItsHeaderOnlyWhenAskedFor) {
  setenv("TZ", "EST5EDT", 1);
  ASSERT_EQ(RunSecond("-migrate", ""), 0);
  EXPECT_TRUE(std::regex_search(Log(), std::regex("^--------------------------\n[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                                  "GMT-0500\n--------------------------\n")))
      << Log();
  setenv("TZ", "UTC0", 1);
  ASSERT_EQ(RunSecond("-migrate", ""), 0);
  EXPECT_TRUE(std::regex_search(Log(), std::regex("\n--------------------------\n[0-9]{8} [0-9:]{8} GMT\n-----")))
      << Log();

  unlink(Native("C:\\vek-uninstall.log").c_str());
  unsetenv("VEK_NO_HANDLE_EXCEPTION");
  ASSERT_EQ(RunSecond("-s", ""), 0);
  EXPECT_FALSE(There("C:\\vek-uninstall.log"));
}

TEST_F(InstallManagerProgramTest, TheFirstRunStartsAPrivateCopyThatIsDeletedWhenItHasDone) {
  // No TEMP or TMP, as on most Linux machines: TMPDIR names the temporary folder.
  unsetenv("TEMP");
  setenv("TMPDIR", mTemp.c_str(), 1);
  Plant("C:\\", {"Vek/Lumora/readme.txt"});
  const std::string program = mFolder.MakeFolder("installed") + "/VekInstallManager";
  stdfs::copy_file(INSTALL_MANAGER_PROGRAM, program);
  mFolder.Write("transcript.jsonl", "");
  ASSERT_EQ(testing::RunProgram(program, {"-uninstall", "-s"}, 60000), 0);
  // The copy does the work in a folder of its own, closed to others, and leaves nothing behind.
  bool seen = false;
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        for (const std::string& folder : PrivateFolders()) {
          struct stat info;
          if (stat(folder.c_str(), &info) == 0) {
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            seen = true;
          }
        }
        return !There("C:\\Vek") && PrivateFolders().empty();
      },
      60000));
  EXPECT_TRUE(seen || !There("C:\\Vek"));
  EXPECT_TRUE(stdfs::exists(program)) << "the program the user started stays";
  EXPECT_TRUE(stdfs::is_empty(mTemp));
  EXPECT_TRUE(Captions().empty());
  unsetenv("TMPDIR");
}

// An installed machine: the camera service, the driver package on its device node, the common
// install folder with the 64-bit utility, product folders, Start-menu folders, shortcuts and keys.
TEST_F(InstallManagerProgramTest, ASilentRemovalLeavesTheMachineAsTheGoldensSay) {
  StartSupervisor();
  Install("LumoraVistaroService");
  Plant("C:\\", {"Vek/Lumora/Common/", "Program Files/Lumora/Player/player.dat", "ProgramData/Vek/LumoraGames/save",
                 "ProgramData/Vek/Cache/c", "Other/keep.txt"});
  const std::string common = Native("C:\\Vek\\Lumora\\Common");
  ASSERT_EQ(symlink(VEK_INSTALLER_UTILS, (common + "/VekInstallerUtils64").c_str()), 0);
  SetText("SOFTWARE\\Vek\\InstallCommon", "C:\\Vek\\Lumora\\Common");
  SetText("SOFTWARE\\Other\\Keep", "x");
  Plant(mCommonPrograms, {"Vek/Lumora Control Panel.lnk", "Other.lnk"});
  Plant(mHome, {"Desktop/Lumora Vistaro.lnk", "Desktop/Notes.txt"});
  ASSERT_EQ(RegistryWriteString(4, MBString(".LumoraMovie\\"), MBString("LumoraMovie"), kView32), true);
  {
    // The driver as an installation leaves it.
    int code = -1;
    ASSERT_TRUE(RunProcessAndWait(platform::registry::ToUtf16(std::string("\"") + VEK_INSTALLER_UTILS +
                                                              "\" InstallOrUpdateDriver \"" + VISTARO_INF + "\" \"" +
                                                              testing::kHardwareIdText + "\" LumoraVistaroService LumoraVistaro.cat"),
                                  code));
    ASSERT_EQ(code, 0) << mTrace.Read();
    ASSERT_EQ(Nodes().size(), 1u);
    ASSERT_EQ(StoredPackages(), std::vector<std::string>{"oem0.inf"});
  }

  ASSERT_EQ(RunSecond("-uninstall -s", ""), 0);

  // The machine: no device node, no driver package, no camera service; what is not the family's stays.
  EXPECT_TRUE(Nodes().empty());
  EXPECT_TRUE(StoredPackages().empty());
  platform::scm::testing::ScHandle service;
  EXPECT_NE(Open("LumoraVistaroService", platform::scm::SERVICE_QUERY_STATUS, service), 0u);
  std::vector<std::string> tree;
  for (const std::string& top : {Native("C:\\"), mHome, mCommonPrograms}) {
    for (auto it = stdfs::recursive_directory_iterator(top); it != stdfs::recursive_directory_iterator(); ++it) {
      const std::string path = it->path().string().substr(top.size());
      if (path.rfind("/Windows", 0) == 0 || path == "/vek-uninstall.log") continue;
      tree.push_back(path);
    }
  }
  std::sort(tree.begin(), tree.end());
  EXPECT_EQ(tree, (std::vector<std::string>{"/Desktop", "/Desktop/Notes.txt", "/Other", "/Other.lnk", "/Other/keep.txt",
                                             "/Program Files", "/ProgramData", "/ProgramData/Vek",
                                             "/ProgramData/Vek/LumoraGames", "/ProgramData/Vek/LumoraGames/save"}));
  EXPECT_FALSE(RegistryKeyExists(3, "SOFTWARE\\Vek", kView32));
  EXPECT_FALSE(RegistryKeyExists(4, ".LumoraMovie", kView32));
  EXPECT_EQ(Text("SOFTWARE\\Other\\Keep"), "x");
  EXPECT_EQ(RegistryRead(0, "Software\\Microsoft\\Windows\\CurrentVersion\\ImmersiveShell\\StateStore", "ResetCache")
                .AsInt(0),
            1);

  // The log: the header, the file stage line by line, then the registry stage.
  const std::string log = Log();
  const auto always = [](const std::string& inStatus, const std::string& inPath) {
    return inStatus + ": RmDir [" + inPath + "] Always (even if non-empty). \n";
  };
  std::string files = always("Done", "c:\\program files\\lumora") + always("Done", "c:\\vek");
  for (const char* menu : {"Vek", "Lumora 3D", "Lumora", "Games\\Lumora 3D"}) {
    files += always(std::string(menu) == "Vek" ? "Done" : "Doesn't exist", mCommonPrograms + "\\" + menu);
    files += always("Doesn't exist", mHome + "/.local/share/applications\\" + menu);
  }
  files += always("Done", "C:\\ProgramData\\Vek\\Cache") + "Not empty: RmDir [C:\\ProgramData\\Vek] Only if empty. Recurse.\n";
  const std::string desktop = mHome + "/Desktop\\";
  files += "Doesn't exist: DeleteFile [" + desktop + "Vek Lost And Found.lnk]\n";
  const size_t header = log.find("--------------------------\n", 1);
  ASSERT_NE(header, std::string::npos) << log;
  const std::string body = log.substr(header + 27);
  EXPECT_EQ(body.substr(0, files.size()), files) << body;
  EXPECT_NE(body.find("Done: DeleteFile [" + desktop + "Lumora Vistaro.lnk]\n"), std::string::npos) << body;
  EXPECT_NE(body.find("Done: DeleteRegKey [HKCR\\.LumoraMovie]\n"), std::string::npos) << body;
  EXPECT_NE(body.find("Done: DeleteRegKey [HKLM\\SOFTWARE\\Vek]\n"), std::string::npos) << body;
  EXPECT_LT(body.find("DeleteFile"), body.find("DeleteRegKey"));
}

}  // namespace
}  // namespace vek
