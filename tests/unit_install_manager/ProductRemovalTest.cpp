// The removal's service, folder and file stages on a fixture machine: the logged folder and file
// removal in each mode, folders found ignoring case, links never followed, the protected folders,
// the product folders a machine's registry names, the whole file stage against its golden log,
// closing the settings program, the older service program, and a locked folder's retries with a
// stop request during the file stage (run as a user that cannot delete the folder).
#include "tests/support/FreshProcess.h"
#include "tests/support/PlantedFiles.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_install_manager/RemovalLogFixture.h"
#include "unit_install_manager/manager/FolderRemoval.h"
#include "unit_install_manager/manager/ProductFolders.h"
#include "unit_install_manager/manager/ProductRemoval.h"
#include "vek/Registry.h"
#include "vek/ServiceHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <grp.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vek {
namespace {

namespace stdfs = std::filesystem;
constexpr int kView32 = 1;

std::mutex gSleepsLock;
std::vector<uint32_t> gSleeps;
void RecordSleep(uint32_t inMilliseconds) {
  std::lock_guard<std::mutex> lock(gSleepsLock);
  gSleeps.push_back(inMilliseconds);
}

// A machine root, a home and the system-wide XDG folders of the test's own, and the log open.
class ProductRemovalTest : public testing::RemovalLogFixture {
protected:
  void SetUp() override {
    RemovalLogFixture::SetUp();
    mHome = mFolders.MakeFolder("home");
    setenv("HOME", mHome.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(name);
    setenv("XDG_DATA_DIRS", mFolders.MakeFolder("share").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", mFolders.MakeFolder("etc").c_str(), 1);
    SetSleepFunction(&RecordSleep);
    gSleeps.clear();
  }
  void TearDown() override {
    SetSleepFunction(nullptr);
    RemovalLogFixture::TearDown();
  }

  static std::string Native(const std::string& inWindowsPath) { return platform::fs::ToNativePath(inWindowsPath); }
  // Makes files and folders (a name ending in "/" is a folder) below a Windows-form or POSIX folder.
  static void Plant(const std::string& inFolder, const std::vector<std::string>& inNames) {
    vek::testing::PlantFiles(Native(inFolder), inNames);
  }
  static bool There(const std::string& inPath) {
    std::error_code error;
    return stdfs::exists(stdfs::symlink_status(Native(inPath), error));
  }
  static void SetText(const std::string& inPath, const std::string& inValue) {
    ASSERT_TRUE(RegistryWriteString(3, MBString(inPath), MBString(inValue), kView32)) << inPath;
  }

  testing::ScopedTempFolder mFolders;
  std::string mHome;
};

TEST_F(ProductRemovalTest, FoldersGoByTheirModeAndEachRemovalWritesItsLine) {
  struct Case {
    std::vector<std::string> mTree;  // below C:\T
    const char* mPath;
    bool mOnlyIfEmpty;
    bool mRecurse;
    bool mRemoved;
    const char* mLine;
    std::vector<std::string> mLeft;  // below C:\T afterwards
  } const cases[] = {
      // Found ignoring case; the log keeps the text as given.
      {{"Mixed/Sub/f", "Mixed/g"}, "C:\\T\\mixed", false, true, true,
       "Done: RmDir [C:\\T\\mixed] Always (even if non-empty). \n", {}},
      {{}, "C:\\T\\none", false, true, false, "Doesn't exist: RmDir [C:\\T\\none] Always (even if non-empty). \n", {}},
      {{"E/a/", "E/b/c/"}, "C:\\T\\E", true, true, true, "Done: RmDir [C:\\T\\E] Only if empty. Recurse.\n", {}},
      {{"F/a/", "F/b/keep"}, "C:\\T\\F", true, true, false, "Not empty: RmDir [C:\\T\\F] Only if empty. Recurse.\n",
       {"F/b/keep"}},
      {{"G/a/"}, "C:\\T\\G", true, false, false, "Not empty: RmDir [C:\\T\\G] Only if empty. Don't recurse.\n",
       {"G/a"}},
      {{"H/"}, "C:\\T\\H", true, false, true, "Done: RmDir [C:\\T\\H] Only if empty. Don't recurse.\n", {}},
  };
  std::string expected;
  for (const Case& c : cases) {
    Plant("C:\\T", c.mTree);
    EXPECT_EQ(RemoveFolderLogged(MBString(c.mPath), c.mOnlyIfEmpty, c.mRecurse, 5), c.mRemoved) << c.mPath;
    expected += c.mLine;
    for (const std::string& left : c.mLeft) EXPECT_TRUE(There("C:\\T\\" + left)) << left;
  }
  EXPECT_EQ(LogText(), expected);
  EXPECT_TRUE(gSleeps.empty());

  Plant("C:\\T", {"Kept.lnk/"});
  EXPECT_FALSE(DeleteFileLogged(MBString("C:\\T\\kept.lnk")));  // a folder is no file
  Plant("C:\\T", {"Shortcut.LNK"});
  EXPECT_TRUE(DeleteFileLogged(MBString("C:\\T\\shortcut.lnk")));
  EXPECT_FALSE(DeleteFileLogged(MBString("C:\\T\\shortcut.lnk")));
  EXPECT_EQ(LogText().substr(expected.size()),
            "Doesn't exist: DeleteFile [C:\\T\\kept.lnk]\n"
            "Done: DeleteFile [C:\\T\\shortcut.lnk]\n"
            "Doesn't exist: DeleteFile [C:\\T\\shortcut.lnk]\n");
}

TEST_F(ProductRemovalTest, LinksAreRemovedButNeverFollowed) {
  const std::string outside = mFolders.MakeFolder("outside");
  mFolders.Write("outside/precious/file", "x");
  Plant("C:\\T", {"Shell/", "Direct/inner/"});
  for (const char* folder : {"C:\\T\\Shell\\out", "C:\\T\\Direct\\inner\\out", "C:\\T\\Top"})
    ASSERT_EQ(symlink(outside.c_str(), Native(folder).c_str()), 0) << folder;

  EXPECT_TRUE(RemoveFolderLogged(MBString("C:\\T\\Shell"), false, true, 0));
  EXPECT_TRUE(RemoveFolder(MBString("C:\\T\\Direct"), false, true, false));  // file by file
  EXPECT_TRUE(RemoveFolderLogged(MBString("C:\\T\\Top"), false, true, 0));
  EXPECT_FALSE(There("C:\\T\\Top"));
  EXPECT_FALSE(There("C:\\T\\Direct"));
  EXPECT_EQ(mFolders.Read("outside/precious/file"), "x");
}

TEST_F(ProductRemovalTest, FoldersOfTheSystemAndOfUsersAreProtected) {
  Plant("C:\\", {"Program Files/Vek/", "Users/Someone/", "Vek/"});
  mFolders.MakeFolder("home/Lumora");
  ASSERT_EQ(symlink(mHome.c_str(), Native("C:\\HomeLink").c_str()), 0);
  ASSERT_EQ(symlink(mFolders.Path().c_str(), Native("C:\\Via").c_str()), 0);
  struct Case {
    std::string mPath;
    bool mProtected;
  } const cases[] = {
      {"C:\\", true},
      {"d:", true},
      {"", true},
      {"/", true},
      {"c:/program files/", true},
      {"C:\\Program Files\\Common Files", true},
      {"C:\\Windows", true},
      {"C:\\WINDOWS\\System32", true},
      {"C:\\Users", true},                       // the profiles root
      {"C:\\Users\\Someone", true},              // a profile
      {"C:\\Users\\Public\\Documents", true},
      {"C:\\ProgramData", true},                 // an application-data root
      {mHome, true},
      {mFolders.Path(), true},                   // holds the home
      {mHome + "/Desktop", true},
      {mHome + "/Documents", true},
      {mHome + "/.config", true},
      {mHome + "/.local/share", true},
      {mHome + "/.local", true},                 // holds a protected folder
      {"C:\\Program Files\\Vek\\..", true},      // the program files, reached another way
      {"C:\\Program Files\\Vek\\..\\..\\..", true},
      {"C:\\HomeLink", true},                    // a link
      {"C:\\Via\\home", true},                   // the home through a linked parent
      {"C:\\Vek", false},
      {"C:\\Program Files\\Vek", false},
      {"C:\\ProgramData\\Vek", false},
      {mHome + "/Lumora", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsProtectedFolder(MBString(c.mPath)), c.mProtected) << c.mPath;
}

TEST_F(ProductRemovalTest, ProductFoldersComeInTextOrderWithoutFoldersTheyHold) {
  Plant("C:\\", {"Vek/Lumora/Common/", "Program Files/Lumora/", "Program Files/Lumora 3D/",
                 "ProgramData/Lumora Vistaro/", "Elsewhere/Panel/"});
  SetText("SOFTWARE\\Vek\\InstallCommon", "C:\\Vek\\Lumora\\Common");  // goes with C:\Vek
  SetText("SOFTWARE\\Vek\\InstallApps", "C:\\Program Files");          // protected
  SetText("SOFTWARE\\Vek\\LumoraControlPanel\\PATH", "C:/Elsewhere/Panel/");
  const std::vector<MBString> folders = CollectProductFolders();
  std::vector<std::string> texts;
  for (const MBString& folder : folders) texts.push_back(folder.ToUTF8());
  // "Lumora 3D" under the program files holds the text of "Lumora" there; the common program
  // files' "Vek" and the shared "Lumora 3D" are no folders.
  EXPECT_EQ(texts, (std::vector<std::string>{"c:\\elsewhere\\panel", "c:\\program files\\lumora",
                                              "c:\\programdata\\lumora vistaro", "c:\\vek"}));

  // A registry value naming the home or a drive root never makes it a product folder.
  SetText("SOFTWARE\\Vek\\InstallCommon", mHome);
  SetText("SOFTWARE\\Vek\\LumoraControlPanel\\PATH", "C:\\");
  texts.clear();
  for (const MBString& folder : CollectProductFolders()) texts.push_back(folder.ToUTF8());
  EXPECT_EQ(texts, (std::vector<std::string>{"c:\\program files\\lumora", "c:\\programdata\\lumora vistaro", "c:\\vek"}));
}

TEST_F(ProductRemovalTest, TheFileStageRemovesFoldersSharedDataAndShortcutsInOrder) {
  const std::string desktop = mHome + "/Desktop";
  const std::string userPrograms = mHome + "/.local/share/applications";
  const std::string commonPrograms = mFolders.Path() + "/share/applications";
  const std::string userStartup = mHome + "/.config/autostart";
  const std::string commonStartup = mFolders.Path() + "/etc/autostart";
  Plant("C:\\", {"Vek/Lumora/Common/VekTool.dll", "Program Files/Lumora/Player/p", "Plugins/Lumora3DExport.rb"});
  Plant("C:\\ProgramData\\Vek", {"Cache/x", "LumoraGames/save", "lumoracaptures/", "Other/deep/y"});
  Plant(commonPrograms, {"Vek/Lumora Player.lnk", "Lumora Vistaro.lnk"});
  Plant(userPrograms, {"Lumora 3D/"});
  Plant(desktop, {"Vek Lost And Found.lnk", "Play with LUMORA.lnk", "fennoro game.LNK", "Other.lnk", "Lumora dir.lnk/"});
  Plant(userStartup, {"Lumora Control Panel.lnk"});
  Plant(mHome + "/.local/share/fonts", {"LCDMB___.TTF"});
  SetText("SOFTWARE\\Vek\\InstallCommon", "C:\\Vek\\Lumora\\Common");
  SetText(std::string("SOFTWARE\\Vek\\") + kDesignPluginFolderValue, "C:\\Plugins");

  RemoveProductFiles(false);

  const auto always = [](const std::string& inStatus, const std::string& inPath) {
    return inStatus + ": RmDir [" + inPath + "] Always (even if non-empty). \n";
  };
  const auto file = [](const std::string& inStatus, const std::string& inPath) {
    return inStatus + ": DeleteFile [" + inPath + "]\n";
  };
  std::string expected = always("Done", "c:\\program files\\lumora") + always("Done", "c:\\vek");
  const char* const menus[] = {"Vek", "Lumora 3D", "Lumora", "Games\\Lumora 3D"};
  for (const char* menu : menus) {
    for (const std::string& programs : {commonPrograms, userPrograms}) {
      const bool there = (std::string(menu) == "Vek" && programs == commonPrograms) ||
                         (std::string(menu) == "Lumora 3D" && programs == userPrograms);
      expected += always(there ? "Done" : "Doesn't exist", programs + "\\" + menu);
    }
  }
  // Sub-folders in the order of their upper-cased names; the user data folders stay, and the
  // empty one goes with the last, only-if-empty removal.
  expected += always("Done", "C:\\ProgramData\\Vek\\Cache") + always("Done", "C:\\ProgramData\\Vek\\Other") +
              "Not empty: RmDir [C:\\ProgramData\\Vek] Only if empty. Recurse.\n";
  expected += file("Done", desktop + "\\Vek Lost And Found.lnk") +
              file("Done", userStartup + "\\Lumora Control Panel.lnk") +
              file("Doesn't exist", commonStartup + "\\Lumora Control Panel.lnk") +
              file("Doesn't exist", commonStartup + "\\Start 3-D Demo Reel.lnk") +
              file("Doesn't exist", desktop + "\\Start 3-D Demo Reel.lnk");
  // The common desktop is the user's here, so its matches are asked for twice.
  expected += file("Done", desktop + "\\Play with LUMORA.lnk") +
              file("Doesn't exist", desktop + "\\Play with LUMORA.lnk") +
              file("Done", commonPrograms + "\\Lumora Vistaro.lnk") +
              file("Doesn't exist", commonPrograms + "\\Lumora Vistaro.lnk") +
              file("Done", desktop + "\\fennoro game.LNK") + file("Doesn't exist", desktop + "\\fennoro game.LNK");
  expected += file("Done", "C:\\Plugins\\Lumora3DExport.rb") + file("Doesn't exist", "C:\\Plugins\\Lumora3DExport.txt");
  EXPECT_EQ(LogText(), expected);

  EXPECT_TRUE(There("C:\\ProgramData\\Vek\\LumoraGames\\save"));
  EXPECT_FALSE(There("C:\\ProgramData\\Vek\\lumoracaptures"));
  EXPECT_TRUE(There(desktop + "/Other.lnk"));
  EXPECT_TRUE(There(desktop + "/Lumora dir.lnk"));
  EXPECT_TRUE(There(mHome + "/.local/share/fonts/LCDMB___.TTF"));

  // For system preparation the shared data goes whole, and so do the family's fonts.
  RemovalLog::Get().Close();
  ASSERT_EQ(unlink(Native(kLogPath).c_str()), 0);
  ASSERT_TRUE(RemovalLog::Get().Open(kLogPath));
  RemoveProductFiles(true);
  const std::string text = LogText();
  EXPECT_NE(text.find(always("Done", "C:\\ProgramData\\Vek")), std::string::npos) << text;
  const std::string fonts = mHome + "/.local/share/fonts\\";
  EXPECT_NE(text.find(file("Doesn't exist", fonts + "LCDM2B__.TTF") + file("Doesn't exist", fonts + "LCDM2L__.TTF") +
                      file("Doesn't exist", fonts + "LCDM2N__.TTF") + file("Doesn't exist", fonts + "LCDM2U__.TTF") +
                      file("Done", fonts + "LCDMB___.TTF")),
            std::string::npos)
      << text;
  EXPECT_FALSE(There(mHome + "/.local/share/fonts/LCDMB___.TTF"));
}

TEST_F(ProductRemovalTest, TheSettingsProgramIsAskedToCloseAndWaitedForUpTo500Passes) {
  // The windows the program shows, one answer per search; the last answer repeats.
  struct Case {
    const char* mWhat;
    std::vector<int> mFound;  // 0: none
    std::vector<int> mSentTo;
    size_t mShortPauses;
    bool mEndPause;
  } const cases[] = {
      {"not running", {0}, {}, 0, false},
      {"closes", {1, 1, 1, 0}, {1}, 2, true},
      {"never closes", {1}, {1}, 500, false},
      {"a new window", {1, 1, 2}, {1, 2}, 1 + 500, false},
  };
  for (const Case& c : cases) {
    size_t searches = 0;
    std::vector<int> sent;
    WindowCalls calls;
    calls.mFind = [&](const char16_t* inClass, const char16_t* inTitle) -> void* {
      EXPECT_EQ(std::u16string(inClass), u"TLumoraControlPanelMainForm");
      EXPECT_EQ(std::u16string(inTitle), u"Lumora Control Panel");
      const int found = c.mFound[std::min(searches++, c.mFound.size() - 1)];
      return reinterpret_cast<void*>(intptr_t(found));
    };
    calls.mRegisterMessage = [](const char16_t* inName) -> unsigned {
      EXPECT_EQ(std::u16string(inName), u"ShutDownControlPanel");
      return 0xC123;
    };
    calls.mSend = [&](void* inWindow, unsigned inMessage) {
      EXPECT_EQ(inMessage, 0xC123u);
      sent.push_back(int(reinterpret_cast<intptr_t>(inWindow)));
    };
    gSleeps.clear();
    CloseControlPanel(calls);
    EXPECT_EQ(sent, c.mSentTo) << c.mWhat;
    std::vector<uint32_t> pauses(c.mShortPauses, 10);
    if (c.mEndPause) pauses.push_back(100);
    EXPECT_EQ(gSleeps, pauses) << c.mWhat;
  }
}

TEST_F(ProductRemovalTest, TheOlderServiceProgramIsLookedForInItsThreePlaces) {
  SetSleepFunction(nullptr);
  const std::string record = mFolders.File("ran");
  const auto program = [&](const std::string& inFolder) {
    Plant(inFolder, {"LumoraService"});
    const std::string path = Native(inFolder) + "/LumoraService";
    std::ofstream(path) << "#!/bin/sh\necho \"" << inFolder << " $*\" >> '" << record << "'\n";
    ASSERT_EQ(chmod(path.c_str(), 0700), 0);
  };
  SetText("SOFTWARE\\Vek\\InstallCommon", "C:\\Common");
  SetText("Software\\Vek\\Installed\\Unit\\oem-service\\InstallDir", "C:\\Oem");

  RunLegacyServiceRemoval();  // nowhere
  EXPECT_EQ(mFolders.Read("ran"), "");
  program("C:\\Program Files\\Vek\\Lumora\\Common");
  RunLegacyServiceRemoval();
  program("C:\\Oem");
  RunLegacyServiceRemoval();
  program("C:\\Common");
  RunLegacyServiceRemoval();
  EXPECT_EQ(mFolders.Read("ran"), "C:\\Program Files\\Vek\\Lumora\\Common -u\nC:\\Oem -u\nC:\\Common -u\n");
}

// As a user that may not delete what is in the folder (root cannot be kept from it).
TEST_F(ProductRemovalTest, ALockedFolderIsTriedAgainAndAStopRequestEndsTheRemovalAfterTheFileStage) {
  Plant("C:\\", {"Vek/Locked/Inner/held", "Vek/Loose/x"});
  SetText("SOFTWARE\\Vek\\Marker", "kept");
  const std::string inner = Native("C:\\Vek\\Locked\\Inner");
  if (geteuid() == 0) {
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + mRoot.Path() + "' '" + mFolders.Path() + "'").c_str()), 0);
    ASSERT_EQ(chown(inner.c_str(), 0, 0), 0);
    ASSERT_EQ(chown((inner + "/held").c_str(), 0, 0), 0);
  }
  ASSERT_EQ(chmod(inner.c_str(), 0555), 0);
  RemovalLog::Get().Close();

  testing::InFreshProcess([&] {
    if (geteuid() == 0) {
      ASSERT_EQ(setgroups(0, nullptr), 0);
      ASSERT_EQ(setresgid(65534, 65534, 65534), 0);
      ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
    }
    ASSERT_TRUE(RemovalLog::Get().Open(kLogPath));
    static ProgressThreadData data;
    SetSleepFunction([](uint32_t inMilliseconds) {
      RecordSleep(inMilliseconds);
      if (inMilliseconds == 100) data.mStopRequested = true;
    });
    gSleeps.clear();
    EXPECT_FALSE(RemoveProduct(&data, false));
    EXPECT_EQ(std::count(gSleeps.begin(), gSleeps.end(), 100u), 5);
    EXPECT_FALSE(DeleteFileLogged(MBString("C:\\Vek\\Locked\\Inner\\held")));
    RemovalLog::Get().Close();
  });

  chmod(inner.c_str(), 0755);
  const std::string text = LogText();
  std::string retries;
  const std::string attempt = "Not done: RmDir [c:\\vek] Always (even if non-empty). \n";
  retries += attempt;
  for (int i = 0; i < 5; ++i) retries += "Directory still exists, so try again... (" + std::to_string(i) + ")" + attempt;
  EXPECT_EQ(text.find(retries), 0u) << text;
  // The rest of the file stage ran; the registry stage did not.
  EXPECT_NE(text.find("RmDir [C:\\ProgramData\\Vek] Only if empty."), std::string::npos) << text;
  EXPECT_EQ(text.find("DeleteReg"), std::string::npos) << text;
  EXPECT_NE(text.find("Not done: DeleteFile [C:\\Vek\\Locked\\Inner\\held]\n"), std::string::npos) << text;
  EXPECT_FALSE(There("C:\\Vek\\Loose"));
  EXPECT_TRUE(There("C:\\Vek\\Locked\\Inner\\held"));
  EXPECT_EQ(RegistryGetString(3, "SOFTWARE\\Vek\\Marker", false, kView32), "kept");
}

TEST_F(ProductRemovalTest, TheTileCacheIsAskedToResetWithoutALogLine) {
  ResetTileCache();
  const Variant value = RegistryRead(0, "Software\\Microsoft\\Windows\\CurrentVersion\\ImmersiveShell\\StateStore",
                                     "ResetCache");
  EXPECT_EQ(RegistryGetValueKind("Software\\Microsoft\\Windows\\CurrentVersion\\ImmersiveShell\\StateStore",
                                 "ResetCache", 0),
            kRegistryDword);
  EXPECT_EQ(value.AsInt(0), 1);
  EXPECT_EQ(LogText(), "");
}

}  // namespace
}  // namespace vek
