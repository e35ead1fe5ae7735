#include "tests/unit_install_manager/RemovalLogFixture.h"
#include "unit_install_manager/manager/LegacyMigration.h"
#include "vek/FamilyConstants.h"
#include "vek/Registry.h"

#include <optional>

namespace vek {
namespace {

constexpr int kView32 = 1;

TEST(ParseLegacyVersionTest, ReadsNumbersAndReleaseStages) {
  struct Case {
    const char* text;
    std::optional<LegacyVersion> parsed;
  };
  auto v = [](int inMajor, int inMinor, int inBuild, const char* inSuffix, int inRelease) {
    return std::optional<LegacyVersion>(LegacyVersion{inMajor, inMinor, inBuild, inSuffix, inRelease});
  };
  const Case cases[] = {
      {"2.1gm", v(2, 1, 0, "gm", 0)},
      {"2.1.gm", v(2, 1, 0, "gm", 0)},
      {"3.0.12b2", v(3, 0, 12, "b", 2)},
      {"1.2", v(1, 2, 0, "", 0)},
      {"2.0FC1", v(2, 0, 0, "fc", 1)},
      // A later suffix replaces the earlier; the first two numbers are always major and minor.
      {"1.2a3b4", v(1, 2, 0, "b", 4)},
      {"1b2.3", v(1, 2, 0, "b", 3)},
      {"1.2.3.4", std::nullopt},
      {"7", std::nullopt},
      {"", std::nullopt},
      {"b2", std::nullopt},
      {"1.2x", std::nullopt},
      {"1.2 b", std::nullopt},
      {"1.2g", std::nullopt},
      {"1..2", std::nullopt},
      {"99999999999.1", std::nullopt},
  };
  for (const Case& c : cases) {
    LegacyVersion parsed;
    parsed.major = -1;
    const bool ok = ParseLegacyVersion(MBString(c.text), parsed);
    ASSERT_EQ(ok, c.parsed.has_value()) << '"' << c.text << '"';
    if (!ok) {
      EXPECT_EQ(parsed.major, -1) << c.text;
      continue;
    }
    EXPECT_EQ(parsed.major, c.parsed->major) << c.text;
    EXPECT_EQ(parsed.minor, c.parsed->minor) << c.text;
    EXPECT_EQ(parsed.build, c.parsed->build) << c.text;
    EXPECT_EQ(parsed.suffix, c.parsed->suffix) << c.text;
    EXPECT_EQ(parsed.release, c.parsed->release) << c.text;
  }

  const std::pair<const char*, int> stages[] = {{"d", 100}, {"a", 200}, {"b", 300}, {"fc", 400},
                                                {"sm", 500}, {"gm", 600}, {"fx", 0},   {"", 0}};
  for (const auto& [suffix, base] : stages) EXPECT_EQ(ReleaseStageBase(suffix), base) << suffix;
}

using MigrateLegacyUnitsTest = testing::RemovalLogFixture;

TEST_F(MigrateLegacyUnitsTest, WritesTheNewRecordsOfTheOldOnes) {
  // One old record per row of the component list, in its order.
  const std::pair<const char*, const char*> oldVersions[] = {
      {"LMControlPanel", "2.1gm"},        {"LM-Control-Panel", "3.0.12b2"},
      {"LM-Dioramix-OpenGL-Driver-Package", "3.0.12b2"}, {"LM-VekResource", "1.2"},
      {"LM-Player-Core", "1.2.3.4"},     {"LM-DVD-Player-GUI", "7"},
      {"LM-DVD-Player", "2.0FC1"}};
  for (const auto& [name, version] : oldVersions)
    ASSERT_TRUE(RegistryWriteString(3, MBString("Software\\Vek\\") + name, version, kView32));
  ASSERT_TRUE(RegistryWriteString(3, "Software\\Vek\\LumoraControlPanel\\PATH", "C:\\Program Files\\Vek\\Panel", kView32));
  ASSERT_TRUE(RegistryWriteString(3, "Software\\Vek\\LumoraDioramix\\OpenGL\\PATH", "C:\\Dio", kView32));
  ASSERT_TRUE(RegistryWriteString(3, "Software\\Vek\\LumoraPlayerCore\\PATH", "C:\\Core", kView32));

  MigrateLegacyUnits();

  const std::string server = kFormerUpdateServer;
  const std::string expected =
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\panel]Description = Lumora Control Panel\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\panel]Label = gm\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\panel]Release = 600\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\panel]UpdateURL = " + server + "/panel-2.1.0\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\panel]Version = 20100\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\panel]InstallDir = C:\\Program Files\\Vek\\Panel\n"
      // The second panel row finds the version written and only writes the folder again.
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\panel]InstallDir = C:\\Program Files\\Vek\\Panel\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\dio-ogl-driver-pkg]Description = "
      "Lumora Dioramix OpenGL Driver Package\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\dio-ogl-driver-pkg]Label = b2\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\dio-ogl-driver-pkg]Release = 302\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\dio-ogl-driver-pkg]UpdateURL = " + server +
      "/dio-ogl-driver-pkg-3.0.12\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\dio-ogl-driver-pkg]Version = 30012\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\dio-ogl-driver-pkg]InstallDir = C:\\Dio\n"
      // A folder without an old version still gets its record.
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\dio-ogl-driver]InstallDir = C:\\Dio\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\vek-resource]Description = Vek Resources\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\vek-resource]Label = 0\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\vek-resource]Release = 0\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\vek-resource]UpdateURL = " + server +
      "/vek-resource-1.2.0\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\vek-resource]Version = 10200\n"
      // Four numbers without a suffix do not parse: only the folder.
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\player-core]InstallDir = C:\\Core\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\player-dvd-pkg]Description = Lumora DVD Player\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\player-dvd-pkg]Label = fc1\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\player-dvd-pkg]Release = 401\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\player-dvd-pkg]UpdateURL = " + server +
      "/player-dvd-pkg-2.0.0\n"
      "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\player-dvd-pkg]Version = 20000\n";
  EXPECT_EQ(LogText(), expected);

  auto read = [](const char* inPath) { return RegistryGetString(3, inPath, false, kView32); };
  EXPECT_EQ(read("Software\\Vek\\Installed\\Unit\\panel\\Version"), "20100");
  EXPECT_EQ(read("Software\\Vek\\Installed\\Unit\\panel\\UpdateURL"), server + "/panel-2.1.0");
  EXPECT_EQ(read("Software\\Vek\\Installed\\Unit\\player-core\\Version"), "");
  EXPECT_FALSE(RegistryKeyExists(3, "Software\\Vek\\Installed\\Unit\\player-dvd", kView32));
  // The old records stay.
  EXPECT_EQ(read("Software\\Vek\\LMControlPanel"), "2.1gm");

  // A second run changes no version and only writes the folders again.
  RemovalLog::Get().Close();
  ASSERT_EQ(std::remove(platform::fs::ToNativePath(kLogPath).c_str()), 0);
  ASSERT_TRUE(RemovalLog::Get().Open(kLogPath));
  MigrateLegacyUnits();
  EXPECT_EQ(LogText(),
            "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\panel]InstallDir = C:\\Program Files\\Vek\\Panel\n"
            "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\panel]InstallDir = C:\\Program Files\\Vek\\Panel\n"
            "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Package\\dio-ogl-driver-pkg]InstallDir = C:\\Dio\n"
            "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\dio-ogl-driver]InstallDir = C:\\Dio\n"
            "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\player-core]InstallDir = C:\\Core\n");
}

}  // namespace
}  // namespace vek
