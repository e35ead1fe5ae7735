// The fixture of the installer plug-in's tests: a machine root of its own, the plug-in loaded into
// an installer runtime, and helpers that plant what the machine would hold (Windows version
// facts, version resources, registry values in the 32-bit view, the support library).
#pragma once

#include "platform/fs/PathMapping.h"
#include "platform/nsis/InstallerRuntime.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vek::testing {

class PluginTest : public ::testing::Test {
protected:
  PluginTest() { unsetenv("VEK_FAKE_OEM_ID"); }

  // The runtime with the plug-in loaded; made on first use, so a test may fork before it.
  platform::nsis::InstallerRuntime& Runtime() {
    if (!mRuntime) {
      mRuntime = std::make_unique<platform::nsis::InstallerRuntime>();
      std::string error;
      EXPECT_TRUE(mRuntime->LoadPlugin(VEK_NSIS_PLUGIN, error)) << error;
    }
    return *mRuntime;
  }

  // Calls an export with its arguments (first on top) and gives its result; "<broken>" when the
  // stack was not left with one result.
  std::string Call(const std::string& inExport, const std::vector<std::string>& inArguments = {}) {
    std::vector<std::u16string> arguments;
    for (const auto& argument : inArguments) arguments.push_back(platform::registry::ToUtf16(argument));
    std::u16string result;
    const auto outcome = Runtime().Call(VEK_NSIS_PLUGIN, inExport, arguments, result);
    if (outcome != platform::nsis::InstallerRuntime::CallResult::kDone) return "<broken>";
    return platform::registry::ToUtf8(result);
  }

  // The Windows version facts of the machine.
  void SetWindows(int inMajor, int inMinor, int inServicePack, bool in64Bit, int inBuild = 7601) {
    std::filesystem::create_directories(mRoot.Path() + "/system");
    std::ofstream(mRoot.Path() + "/system/windows-version")
        << "major = " << inMajor << "\nminor = " << inMinor << "\nbuild = " << inBuild
        << "\nservice-pack-major = " << inServicePack << "\nprocessor-architecture = " << (in64Bit ? 9 : 0) << "\n";
  }

  // A file of the system folder, with a version resource when inVersion is not empty.
  std::string PlantSystemFile(const std::string& inName, const std::string& inVersion = {}) {
    const std::string path = platform::fs::ToNativePath("C:\\Windows\\System32\\" + inName);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "MZ";
    if (!inVersion.empty()) mVersions += path + "\t" + inVersion + "\n";
    std::ofstream(mRoot.Path() + "/version-table.txt") << mVersions;
    return path;
  }

  void RemoveSystemFile(const std::string& inName) {
    std::filesystem::remove(platform::fs::ToNativePath("C:\\Windows\\System32\\" + inName));
  }

  // A REG_SZ value of HKEY_LOCAL_MACHINE (or another root) in the 32-bit view.
  static void WriteText(const std::u16string& inKey, const std::u16string& inName, const std::u16string& inText,
                        platform::registry::HKEY inRoot = platform::registry::HKEY_LOCAL_MACHINE) {
    namespace reg = platform::registry;
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(inRoot, inKey, {}, 0, reg::KEY_ALL_ACCESS | reg::KEY_WOW64_32KEY, &key, nullptr),
              0u);
    ASSERT_EQ(reg::RegSetValueEx(key, inName, reg::REG_SZ, inText.c_str(), uint32_t((inText.size() + 1) * 2)), 0u);
    reg::RegCloseKey(key);
  }

  // The text of a REG_SZ value in the 32-bit view, "<missing>" when there is none.
  static std::u16string ReadText(const std::u16string& inKey, const std::u16string& inName,
                                 platform::registry::HKEY inRoot = platform::registry::HKEY_LOCAL_MACHINE) {
    namespace reg = platform::registry;
    char16_t text[512] = {};
    uint32_t size = sizeof text - 2;
    if (reg::RegGetValue(inRoot, inKey, inName, reg::RRF_RT_REG_SZ | reg::RRF_SUBKEY_WOW6432KEY, nullptr, text,
                         &size) != 0)
      return u"<missing>";
    return text;
  }

  // The support library under <root>/apps/Lumora/Common, named in InstallApps: the full fake, or
  // one without the exports.
  void InstallSupportLibrary(bool inWithExports = true) {
    const std::string folder = mRoot.Path() + "/apps/Lumora/Common";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(inWithExports ? FAKE_INSTALLER_UTILS : BARE_INSTALLER_UTILS,
                               folder + "/libVekInstallerUtils.so",
                               std::filesystem::copy_options::overwrite_existing);
    WriteText(u"Software\\Vek", u"InstallApps", platform::registry::ToUtf16(mRoot.Path() + "/apps"));
  }

  ScopedMachineRoot mRoot;
  std::string mVersions;
  std::unique_ptr<platform::nsis::InstallerRuntime> mRuntime;
};

}  // namespace vek::testing
