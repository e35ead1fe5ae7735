// The plug-in's calling interface and its machine checks, called through the installer runtime as
// the installer calls them.
#include "PluginTestSupport.h"

#include "platform/nsis/PluginStack.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/HardwareFixture.h"

#include <dlfcn.h>

namespace vek::testing {
namespace {

namespace nsis = platform::nsis;
using platform::registry::ToUtf16;

constexpr const char* kExports[] = {
    "CreateMUIShortcut", "DriverOSTooOld", "DriverUseX64AttestationSigned", "DriverUseX64CrossSigned",
    "DriverUseX86AttestationSigned", "DriverUseX86CrossSigned", "DriverWin7NeedsUpdate", "FileExists",
    "FreezeLanguage", "FreezeMUIDLL", "GetLanguageCode", "HasIncompatibleWindowsFrameServer", "InstallFont",
    "InstallOrUpdateDriver", "IsD3DX11Installed", "IsD3DX9Installed", "IsKorvanu105", "IsOEMAdvanced",
    "IsOEMAdvancedEnglish", "IsOEMBasic", "IsOEMBasicEnglish", "IsOEMBrontel", "IsOEMBrontelAdvanced",
    "IsOEMBrontelBasic", "IsOEMQuarrin", "IsOEMQuarrinAdvanced", "IsOEMQuarrinBasic", "IsOEMTamsek", "IsOEMUnknown",
    "IsVidluneInstalled", "IsVistaroInstalled", "IsWindowsXP", "IsWow64", "MapLanguage", "RMDirIfEmptyRecursive",
    "SetLocalizedName", "SetRegistryPermissionEveryoneFullControl", "StartWindowsService", "StopService",
    "StringContainsUnicode", "Translate", "UninstallDriver", "UninstallService", "WaitForFileHandleRelease"};

class PluginChecksTest : public PluginTest {};

TEST_F(PluginChecksTest, ExportsTheFortyFourNamesAndKeepsTheStackDiscipline) {
  static_assert(std::size(kExports) == 44);
  void* handle = dlopen(VEK_NSIS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const char* name : kExports) EXPECT_NE(dlsym(handle, name), nullptr) << name;
  // Nothing of the libraries inside leaks out as an export.
  EXPECT_EQ(dlsym(handle, "_ZN3vek11DebugPrintEPKcz"), nullptr);
  dlclose(handle);

  // The first argument is on top, and an export pops only its own arguments.
  nsis::InstallerRuntime& runtime = Runtime();
  const std::string file = mRoot.Path() + "/present";
  std::ofstream(file) << "x";
  nsis::StackEntry** top = runtime.Top();
  ASSERT_TRUE(nsis::PushText(top, runtime.StringSize(), u"below"));
  ASSERT_TRUE(nsis::PushText(top, runtime.StringSize(), ToUtf16(file)));
  ASSERT_EQ(runtime.CallRaw(VEK_NSIS_PLUGIN, "FileExists", top), nsis::InstallerRuntime::CallResult::kDone);
  std::u16string result;
  ASSERT_TRUE(nsis::PopText(top, runtime.StringSize(), result));
  EXPECT_EQ(result, u"true");
  ASSERT_TRUE(nsis::PopText(top, runtime.StringSize(), result));
  EXPECT_EQ(result, u"below");

  // A short stack leaves the argument of the previous call in its buffer.
  ASSERT_EQ(runtime.CallRaw(VEK_NSIS_PLUGIN, "FileExists", top), nsis::InstallerRuntime::CallResult::kDone);
  EXPECT_EQ(runtime.Depth(), 1u);
  ASSERT_TRUE(nsis::PopText(top, runtime.StringSize(), result));
  EXPECT_EQ(result, u"true");

  // InstallFont pops nothing and answers "error".
  ASSERT_TRUE(nsis::PushText(top, runtime.StringSize(), u"kept"));
  ASSERT_EQ(runtime.CallRaw(VEK_NSIS_PLUGIN, "InstallFont", top), nsis::InstallerRuntime::CallResult::kDone);
  ASSERT_TRUE(nsis::PopText(top, runtime.StringSize(), result));
  EXPECT_EQ(result, u"error");
  ASSERT_TRUE(nsis::PopText(top, runtime.StringSize(), result));
  EXPECT_EQ(result, u"kept");

  // With a null stack-top pointer an export pops and pushes nothing (and does its work).
  for (const char* name : {"InstallFont", "FileExists", "StringContainsUnicode", "IsWindowsXP", "Translate"})
    EXPECT_EQ(runtime.CallRaw(VEK_NSIS_PLUGIN, name, nullptr), nsis::InstallerRuntime::CallResult::kDone) << name;

  // Results are cut to string size - 1; the language variable is variable 24 of the block.
  runtime.SetStringSize(3);
  EXPECT_EQ(Call("StringContainsUnicode", {"plain"}), "fa");
  EXPECT_EQ(Call("InstallFont"), "er");
  runtime.SetStringSize(7);
  runtime.SetVariable(nsis::kLanguageVariable, u"1031");
  runtime.SetVariable(nsis::kLanguageVariable - 1, u"999999");
  WriteText(u"Software\\Vek", u"LanguageOverride", u"xx-XX");
  EXPECT_EQ(Call("FreezeLanguage"), "ok");
  EXPECT_EQ(ReadText(u"Software\\Vek", u"LanguageOverride"), u"de-DE");
}

// Each case names the machine and the one driver export that must answer "true".
struct DriverCase {
  int mMajor, mMinor, mServicePack;
  bool m64Bit;
  const char* mWintrust;  // null: no wintrust.dll
  const char* mExport;
};

TEST_F(PluginChecksTest, DriverKindFollowsTheWindowsVersionTheSigningUpdateAndTheProcessorWidth) {
  const char* const drivers[] = {"DriverOSTooOld", "DriverWin7NeedsUpdate", "DriverUseX86CrossSigned",
                                 "DriverUseX64CrossSigned", "DriverUseX86AttestationSigned",
                                 "DriverUseX64AttestationSigned"};
  // 32-bit machines first: a WOW64 answer, once given, is kept for the process.
  const DriverCase cases[] = {
      {6, 0, 2, false, nullptr, "DriverOSTooOld"},
      {6, 1, 0, false, "6.1.7600.16385", "DriverOSTooOld"},
      {6, 1, 1, false, "6.1.7601.18740", "DriverWin7NeedsUpdate"},
      {6, 1, 1, false, "6.1.7601.18741", "DriverUseX86CrossSigned"},
      {6, 1, 1, false, "6.1.7601.21999", "DriverUseX86CrossSigned"},
      {6, 1, 1, false, "6.1.7601.22000", "DriverWin7NeedsUpdate"},
      {6, 1, 1, false, "6.1.7601.22947", "DriverWin7NeedsUpdate"},
      {6, 1, 1, false, "6.1.7601.22948", "DriverUseX86CrossSigned"},
      {6, 1, 1, false, "6.1.7600.30000", "DriverWin7NeedsUpdate"},
      {6, 1, 1, false, nullptr, "DriverUseX86CrossSigned"},
      {6, 1, 1, false, "6.1.7602.1", "DriverUseX86CrossSigned"},
      {6, 2, 0, false, "6.1.7601.18740", "DriverUseX86CrossSigned"},
      {6, 3, 0, false, nullptr, "DriverUseX86CrossSigned"},
      {10, 0, 0, false, nullptr, "DriverUseX86AttestationSigned"},
      {6, 1, 1, true, "6.1.7601.18740", "DriverWin7NeedsUpdate"},
      {6, 1, 1, true, "6.1.7601.18741", "DriverUseX64CrossSigned"},
      {6, 3, 0, true, nullptr, "DriverUseX64CrossSigned"},
      {10, 0, 0, true, nullptr, "DriverUseX64AttestationSigned"},
      {5, 2, 2, true, nullptr, "DriverOSTooOld"},
  };
  InFreshProcess([&] {
    for (const DriverCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.mMajor) + "." + std::to_string(c.mMinor) + " SP" + std::to_string(c.mServicePack) +
                   (c.m64Bit ? " x64 " : " x86 ") + (c.mWintrust ? c.mWintrust : "no wintrust"));
      SetWindows(c.mMajor, c.mMinor, c.mServicePack, c.m64Bit);
      mVersions.clear();
      RemoveSystemFile("wintrust.dll");
      if (c.mWintrust) PlantSystemFile("wintrust.dll", c.mWintrust);
      for (const char* driver : drivers)
        EXPECT_EQ(Call(driver), std::string(driver) == c.mExport ? "true" : "false") << driver;
      EXPECT_EQ(Call("IsWow64"), c.m64Bit ? "true" : "false");
    }
  });
}

TEST_F(PluginChecksTest, WindowsBuildFrameServerAndDirectXChecks) {
  struct Case {
    int mMajor, mMinor;
    const char* mXp;
  } const versions[] = {{5, 1, "true"}, {5, 2, "false"}, {6, 1, "false"}, {10, 0, "false"}};
  for (const Case& c : versions) {
    SetWindows(c.mMajor, c.mMinor, 0, false);
    EXPECT_EQ(Call("IsWindowsXP"), c.mXp) << c.mMajor << "." << c.mMinor;
  }

  EXPECT_EQ(Call("HasIncompatibleWindowsFrameServer"), "false");
  const std::pair<const char*, const char*> frameServers[] = {
      {"10.0.14393.0", "true"}, {"10.0.14393.320", "true"}, {"10.0.14393.321", "false"}, {"10.0.15063.0", "false"}};
  for (const auto& [version, answer] : frameServers) {
    mVersions.clear();
    PlantSystemFile("FrameServer.dll", version);
    EXPECT_EQ(Call("HasIncompatibleWindowsFrameServer"), answer) << version;
  }

  EXPECT_EQ(Call("IsD3DX9Installed"), "false");
  PlantSystemFile("d3dx9_42.dll");
  EXPECT_EQ(Call("IsD3DX9Installed"), "true");
  PlantSystemFile("d3dx11_42.dll");
  PlantSystemFile("d3dx10_42.dll");
  EXPECT_EQ(Call("IsD3DX11Installed"), "false");
  PlantSystemFile("D3DCompiler_42.dll");
  EXPECT_EQ(Call("IsD3DX11Installed"), "true");
}

TEST_F(PluginChecksTest, FilesTextsAndInstalledComponents) {
  const std::string file = mRoot.Path() + "/file.txt";
  std::ofstream(file) << "x";
  const std::pair<std::string, const char*> files[] = {
      {file, "true"}, {mRoot.Path(), "false"}, {mRoot.Path() + "/missing", "false"}, {"", "false"}};
  for (const auto& [path, answer] : files) EXPECT_EQ(Call("FileExists", {path}), answer) << path;

  const std::pair<std::string, const char*> texts[] = {
      {"", "false"}, {"Plain text ~ 123", "false"}, {"tab\there", "true"}, {"caf\xc3\xa9", "true"}, {"\x7f", "true"}};
  for (const auto& [text, answer] : texts) EXPECT_EQ(Call("StringContainsUnicode", {text}), answer) << text;

  EXPECT_EQ(Call("IsVidluneInstalled"), "false");
  EXPECT_EQ(Call("IsVistaroInstalled"), "false");
  EXPECT_EQ(Call("IsKorvanu105"), "false");
  WriteText(u"Software\\Vek\\Installed\\Unit\\vidlune", u"Version", u"");
  EXPECT_EQ(Call("IsVidluneInstalled"), "false");
  WriteText(u"Software\\Vek\\Installed\\Unit\\vidlune", u"Version", u"3.1");
  EXPECT_EQ(Call("IsVidluneInstalled"), "true");
  // The service unit's version replaces the camera unit's, even when empty.
  WriteText(u"Software\\Vek\\Installed\\Unit\\webcam", u"Version", u"2.0");
  EXPECT_EQ(Call("IsVistaroInstalled"), "true");
  WriteText(u"Software\\Vek\\Installed\\Unit\\webcam-service", u"Version", u"");
  EXPECT_EQ(Call("IsVistaroInstalled"), "false");
  for (const auto& [version, answer] : {std::pair{u"10005 ", "false"}, {u"100050", "false"}, {u"10005", "true"}}) {
    WriteText(u"Software\\Vek\\Installed\\Bundle\\experience-korvanu-bundle", u"Version", version);
    EXPECT_EQ(Call("IsKorvanu105"), answer);
  }
  // Only the 32-bit view counts.
  EXPECT_EQ(ReadText(u"Software\\Wow6432Node\\Vek\\Installed\\Unit\\vidlune", u"Version",
                     platform::registry::HKEY_LOCAL_MACHINE),
            u"3.1");
}

TEST_F(PluginChecksTest, PartnerEditionsComeFromTheSupportLibrary) {
  const char* const exports[] = {"IsOEMBrontel", "IsOEMBrontelBasic", "IsOEMBrontelAdvanced", "IsOEMQuarrin",
                                 "IsOEMQuarrinBasic", "IsOEMQuarrinAdvanced", "IsOEMBasic", "IsOEMAdvanced",
                                 "IsOEMUnknown"};
  // One row per edition id, in the order of the exports above.
  const char* const answers[5] = {"000000001", "110000100", "101000010", "000110100", "000101010"};
  auto check = [&](const char* inExpected) {
    for (size_t i = 0; i < std::size(exports); ++i)
      EXPECT_EQ(Call(exports[i]), inExpected[i] == '1' ? "true" : "false") << exports[i];
  };
  {
    SCOPED_TRACE("no InstallApps");
    check("000000001");
  }
  InstallSupportLibrary(false);
  {
    SCOPED_TRACE("library without exports");
    check("000000001");
  }
  InstallSupportLibrary(true);
  for (int id = 0; id <= 4; ++id) {
    SCOPED_TRACE("edition " + std::to_string(id));
    setenv("VEK_FAKE_OEM_ID", std::to_string(id).c_str(), 1);
    check(answers[id]);
  }
  // An id the plug-in does not know is no edition, nor unknown.
  for (const char* id : {"7", "-1"}) {
    SCOPED_TRACE(std::string("edition ") + id);
    setenv("VEK_FAKE_OEM_ID", id, 1);
    check("000000000");
  }
  unsetenv("VEK_FAKE_OEM_ID");
}

TEST_F(PluginChecksTest, EnglishEditionsNeedAnEnglishUserInterface) {
  struct Case {
    const char16_t* mLanguage;
    const char* mBasicEnglish;
  } const cases[] = {{u"de-DE", "false"}, {u"en-GB", "true"}};
  for (const Case& c : cases) {
    // The chosen language is kept for the process: each language in a process of its own.
    InFreshProcess([&] {
      InstallSupportLibrary(true);
      WriteText(u"Software\\Vek", u"LanguageOverride", c.mLanguage, platform::registry::HKEY_CURRENT_USER);
      setenv("VEK_FAKE_OEM_ID", "1", 1);
      EXPECT_EQ(Call("IsOEMBasicEnglish"), c.mBasicEnglish);
      EXPECT_EQ(Call("IsOEMAdvancedEnglish"), "false");
      setenv("VEK_FAKE_OEM_ID", "4", 1);
      EXPECT_EQ(Call("IsOEMAdvancedEnglish"), c.mBasicEnglish);
    });
  }
}

TEST_F(PluginChecksTest, TamsekMachinesCarryThePartnersSubsystemVendor) {
  HardwareFixture hardware;
  hardware.AddPciDevice("0000:00:02.0", 0x8086, 0x1234, 0x1028, 0x0001, 1, "i915");
  EXPECT_EQ(Call("IsOEMTamsek"), "false");
  hardware.AddPciDevice("0000:00:03.0", 0x10EC, 0x8168, 0x1D17, 0x5A5A, 2, "r8169");
  EXPECT_EQ(Call("IsOEMTamsek"), "true");
}

}  // namespace
}  // namespace vek::testing
