// The plug-in's language exports, translated names and shortcuts.
#include "PluginTestSupport.h"

#include "install/common/plugin/Languages.h"
#include "platform/machine/MachineRoot.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/FileOperations.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FreshProcess.h"

#include <grp.h>
#include <sstream>
#include <unistd.h>

namespace vek::testing {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using reg::ToUtf16;
using reg::ToUtf8;

std::string ReadAll(const std::string& inPath) {
  std::ifstream file(inPath, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class PluginLanguagesTest : public PluginTest {
protected:
  PluginLanguagesTest() {
    fs::create_directories(mRoot.Path() + "/lib");
    std::ofstream(mRoot.Path() + "/lib/VekMUI.strings") << "[0x0409 en-US]\n148=Lumora Vistaro\n149=The camera\n"
                                                           "[0x0407 de-DE]\n148=Lumora Vistaro (DE)\n";
    std::ofstream(mRoot.Path() + "/lib/libVekMUI.so") << "plain";
  }
  ~PluginLanguagesTest() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "LC_ALL"}) unsetenv(name);
  }
  std::string Library() const { return mRoot.Path() + "/lib\\VekMUI"; }
};

TEST_F(PluginLanguagesTest, OverridesAreStoredMachineWideElseForTheUser) {
  WriteText(u"Software\\Vek", u"LanguageOverride", u"es-ES", reg::HKEY_CURRENT_USER);
  installer::WriteLanguageOverride(LanguageTag(std::u16string(u"fr-FR")), false);
  EXPECT_EQ(ReadText(u"Software\\Vek", u"LanguageOverride"), u"<missing>");
  installer::WriteLanguageOverride(LanguageTag(), true);
  EXPECT_EQ(ReadText(u"Software\\Vek", u"LanguageOverride"), u"<missing>");
  installer::WriteLanguageOverride(LanguageTag(std::u16string(u"fr-FR")), true);
  EXPECT_EQ(ReadText(u"Software\\Vek", u"LanguageOverride"), u"fr-FR");
  EXPECT_EQ(ReadText(u"Software\\Vek", u"LanguageOverride", reg::HKEY_CURRENT_USER), u"<missing>");
  EXPECT_EQ(installer::ReadLanguageOverride().GetText(), u"fr-FR");

  // FreezeLanguage stores the tag of the language variable, replacing an override.
  Runtime().SetVariable(platform::nsis::kLanguageVariable, u"1031");
  EXPECT_EQ(Call("FreezeLanguage"), "ok");
  EXPECT_EQ(ReadText(u"Software\\Vek", u"LanguageOverride"), u"de-DE");

  // A member of a system root's group may not write the machine's hive: the value is theirs.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a system root and drop to another user";
  ScopedMachineRoot systemRoot;
  ASSERT_EQ(platform::machine::CreateSystemRoot(systemRoot.Path(), 65534), 0);
  WriteText(u"Software\\Vek", u"Other", u"x");
  ChildProcess member([] {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 100;
    installer::WriteLanguageOverride(LanguageTag(std::u16string(u"it-IT")), true);
    if (ReadText(u"Software\\Vek", u"LanguageOverride") != u"<missing>") return 1;
    if (ReadText(u"Software\\Vek", u"LanguageOverride", reg::HKEY_CURRENT_USER) != u"it-IT") return 2;
    return installer::ReadLanguageOverride().GetText() == u"it-IT" ? 0 : 3;
  });
  EXPECT_EQ(member.Wait(10000), 0);
}

TEST_F(PluginLanguagesTest, LanguageMapsApplyTheFirstPairOfTheWindowsLanguageUnlessAnOverrideIsStored) {
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  EXPECT_TRUE(installer::ParseLanguageMap(u"en-US fr-FR\tde-DE  it-IT", pairs));
  EXPECT_EQ(pairs, (std::vector<std::pair<std::u16string, std::u16string>>{{u"en-US", u"fr-FR"}, {u"de-DE", u"it-IT"}}));
  for (const char16_t* bad : {u"", u"de-DE", u"de-DE it-IT ", u" ", u"a b c"})
    EXPECT_FALSE(installer::ParseLanguageMap(bad, pairs)) << ToUtf8(bad);

  // The Windows user-interface language is German here; it is chosen once per process.
  InFreshProcess([&] {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(Call("GetLanguageCode"), "1031");
    EXPECT_EQ(Call("MapLanguage", {"de-DE "}), "error");
    EXPECT_EQ(ReadText(u"Software\\Vek", u"LanguageOverride"), u"<missing>");
    EXPECT_EQ(Call("MapLanguage", {"en-US fr-FR de-DE it-IT de-DE es-ES"}), "error");
    EXPECT_EQ(ReadText(u"Software\\Vek", u"LanguageOverride"), u"it-IT");
    // A stored override is never replaced by a mapping; the remembered choice stays German.
    EXPECT_EQ(Call("MapLanguage", {"de-DE pt-PT"}), "error");
    EXPECT_EQ(ReadText(u"Software\\Vek", u"LanguageOverride"), u"it-IT");
    EXPECT_EQ(Call("GetLanguageCode"), "1031");
  });
}

TEST_F(PluginLanguagesTest, TheMuiLibraryIsFrozenInTheOverridesLanguage) {
  // Without an override the copy looks for "VekMUI-.dll", which is not there.
  EXPECT_EQ(Call("FreezeMUIDLL", {Library()}), "ok");
  EXPECT_EQ(ReadAll(mRoot.Path() + "/lib/libVekMUI.so"), "plain");
  std::ofstream(mRoot.Path() + "/lib/libVekMUI-de-DE.so") << "german";
  std::ofstream(mRoot.Path() + "/lib/VekMUI-de-DE.strings") << "[0x0407 de-DE]\n148=Nur Deutsch\n";
  WriteText(u"Software\\Vek", u"LanguageOverride", u"de-DE");
  EXPECT_EQ(Call("FreezeMUIDLL", {Library()}), "ok");
  EXPECT_EQ(ReadAll(mRoot.Path() + "/lib/libVekMUI.so"), "german");
  EXPECT_EQ(ReadAll(mRoot.Path() + "/lib/VekMUI.strings"), "[0x0407 de-DE]\n148=Nur Deutsch\n");
}

TEST_F(PluginLanguagesTest, TranslationsComeFromTheSupportLibraryElseTheTextStays) {
  EXPECT_EQ(Call("Translate", {"Camera"}), "Camera");
  InstallSupportLibrary(false);
  EXPECT_EQ(Call("Translate", {"Camera"}), "Camera");
  InstallSupportLibrary(true);
  EXPECT_EQ(Call("Translate", {"Camera"}), "Kamera");
  EXPECT_EQ(Call("Translate", {"Unknown"}), "Unknown");
  Runtime().SetStringSize(10);
  EXPECT_EQ(Call("Translate", {"Long"}), std::string(9, 'x'));
}

TEST_F(PluginLanguagesTest, FilesAndShortcutsGetTranslatedNames) {
  const std::string folder = mRoot.Path() + "/Vistaro";
  fs::create_directories(folder);
  EXPECT_EQ(Call("SetLocalizedName", {folder, "148", Library()}), "ok");
  EXPECT_EQ(platform::shell::LocalizedNameSource(ToUtf16(folder)), ToUtf16("@" + Library() + ".dll,-148"));
  EXPECT_EQ(Call("SetLocalizedName", {folder, "7", Library()}), "error");
  EXPECT_EQ(Call("SetLocalizedName", {folder, "148", mRoot.Path() + "/nowhere"}), "error");

  const std::string home = mRoot.Path() + "/home";
  const std::string data = mRoot.Path() + "/data";
  const std::string build = mRoot.Path() + "/build";
  fs::create_directories(build);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (data + ":/usr/share").c_str(), 1);
  auto shortcut = [&](const std::string& inName, const std::string& inLocation, const std::string& inPin,
                      const std::string& inLibrary) {
    return Call("CreateMUIShortcut", {inName, "148", inLocation, "149", "bin\\vistaro-view --properties now",
                                      "C:\\Program Files\\Vek", "C:\\Program Files\\Vek\\bin", "C:\\Program Files\\Vek",
                                      "vistaro.png", "0", "0", inPin, inLibrary, build});
  };
  EXPECT_EQ(shortcut("Vistaro", "Desktop", "0", Library()), "ok");
  const std::string desktop = home + "/Desktop/Vistaro.lnk";
  platform::shell::DesktopEntry entry;
  ASSERT_TRUE(entry.Read(desktop)) << ReadAll(desktop);
  const std::string drive = mRoot.Path() + "/drives/c";
  EXPECT_EQ(entry.Get("Exec"), "\"" + drive + "/Program Files/Vek/bin/vistaro-view\" --properties now");
  EXPECT_EQ(entry.Get("Path"), drive + "/Program Files/Vek/bin");
  EXPECT_EQ(entry.Get("Icon"), drive + "/Program Files/Vek/vistaro.png");
  EXPECT_EQ(entry.Get("Name"), "Lumora Vistaro");
  EXPECT_EQ(entry.Get("Name[de_DE]"), "Lumora Vistaro (DE)");
  EXPECT_EQ(entry.Get("Comment"), "The camera");
  EXPECT_EQ(entry.Get("X-Vek-NoPin"), "true");
  EXPECT_FALSE(fs::exists(build + "/Vistaro.lnk"));

  // Any other location is a folder of the common programs, "desktop" in lower case too.
  EXPECT_EQ(shortcut("Vistaro", "Lumora Vistaro", "1", Library()), "ok");
  ASSERT_TRUE(entry.Read(data + "/applications/Lumora Vistaro/Vistaro.lnk"));
  EXPECT_EQ(entry.Get("X-Vek-NoPin"), "");
  EXPECT_EQ(shortcut("Vistaro", "desktop", "1", Library()), "ok");
  EXPECT_TRUE(fs::exists(data + "/applications/desktop/Vistaro.lnk"));

  // Without a resource library the name is looked for in ".dll": an error, the build file stays.
  EXPECT_EQ(shortcut("Nameless", "Lumora Vistaro", "1", ""), "error");
  EXPECT_FALSE(fs::exists(data + "/applications/Lumora Vistaro/Nameless.lnk"));
  // A shortcut needs a name, a command and a target folder.
  EXPECT_EQ(Call("CreateMUIShortcut", {"", "148", "Desktop", "149", "x", "C:\\", "", "", "", "", "", "", Library(), build}),
            "error");
  EXPECT_EQ(Call("CreateMUIShortcut", {"N", "148", "Desktop", "149", "x", "", "", "", "", "", "", "", Library(), build}),
            "error");
  EXPECT_FALSE(fs::exists(home + "/Desktop/N.lnk"));
}

}  // namespace
}  // namespace vek::testing
