#include "vek/VersionResources.h"

#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace vek {
namespace {

class VersionResourcesTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mTemp;
};

TEST_F(VersionResourcesTest, OwnFilesCarryTheProductVersion) {
  const MBString service(mTemp.Write("LumoraVistaroService", "\x7f" "ELF"));
  EXPECT_EQ(GetVersionInfoString(service, MBString("FileVersion")), VEK_PRODUCT_VERSION);
  EXPECT_EQ(GetVersionInfoString(service, MBString("ProductName")), "Lumora Vistaro");
  EXPECT_EQ(GetVersionInfoString(service, MBString("OriginalFilename")), "LumoraVistaroService");
  EXPECT_EQ(GetVersionInfoString(service, MBString("NoSuchValue")), "");

  int numbers[4] = {0, 0, 0, 0};
  std::sscanf(VEK_PRODUCT_VERSION, "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
  const FileVersion version = GetFileVersion(service);
  EXPECT_EQ(version.major, numbers[0]);
  EXPECT_EQ(version.minor, numbers[1]);
  EXPECT_EQ(version.build, numbers[2]);
  EXPECT_EQ(version.revision, numbers[3]);

  const MBString library(mTemp.Write("libVekResource.so", "x"));
  EXPECT_EQ(GetVersionInfoString(library, MBString("FileDescription")), "Lumora Vistaro error and string tables");
}

TEST_F(VersionResourcesTest, OtherFilesHaveNone) {
  for (const MBString& file : {MBString(mTemp.Write("notes.txt", "x")), MBString(mTemp.File("LumoraVistaroService")),
                               MBString()}) {
    EXPECT_EQ(GetVersionInfoString(file, MBString("FileVersion")), "");
    const FileVersion version = GetFileVersion(file);
    EXPECT_EQ(version.major + version.minor + version.build + version.revision, 0);
  }
}

TEST_F(VersionResourcesTest, FrameServerIsNeverAnEarlyBuild) {
  EXPECT_EQ(GetSystemFilePath(MBString("FrameServer.dll")), u"C:\\Windows\\System32\\FrameServer.dll");
  EXPECT_FALSE(IsEarly14393FrameServer());  // no such file: version 0.0.0.0
}

TEST(VersionNumbersTest, NthNumberOfAText) {
  struct Case {
    const char16_t* text;
    int n;
    bool found;
    int value;
  };
  const Case cases[] = {
      {u"6.1.7601.18741 (win7sp1_gdr.150202-1526)", 1, true, 6},
      {u"6.1.7601.18741 (win7sp1_gdr.150202-1526)", 3, true, 7601},
      {u"6.1.7601.18741 (win7sp1_gdr.150202-1526)", 4, true, 18741},
      {u"6.1.7601.18741 (win7sp1_gdr.150202-1526)", 5, true, 7},  // the label's digits are numbers too
      {u"1, 2, 3", 3, true, 3},
      {u"1, 2, 3", 4, false, -1},
      {u"v007x", 1, true, 7},
      {u"12", 1, true, 12},  // a run that ends the text
      {u"", 1, false, -1},
      {u"abc", 1, false, -1},
      {u"1.2", 0, false, -1},
      {u"99999999999999.1", 1, true, 2147483647},
  };
  for (const Case& c : cases) {
    int value = -1;
    EXPECT_EQ(GetNthNumber(MBString(c.text), c.n, value), c.found) << c.n;
    EXPECT_EQ(value, c.value) << c.n;
  }
}

TEST_F(VersionResourcesTest, FileVersionNumbers) {
  int numbers[4] = {0, 0, 0, 0};
  std::sscanf(VEK_PRODUCT_VERSION, "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
  int major = -1, minor = -1, build = -1, revision = -1;
  ASSERT_TRUE(GetFileVersionNumbers(MBString(mTemp.Write("LumoraVistaroService", "x")), major, minor, build, revision));
  EXPECT_EQ(major, numbers[0]);
  EXPECT_EQ(minor, numbers[1]);
  EXPECT_EQ(build, numbers[2]);
  EXPECT_EQ(revision, numbers[3]);

  major = minor = build = revision = -1;
  EXPECT_FALSE(GetFileVersionNumbers(MBString(mTemp.Write("notes.txt", "x")), major, minor, build, revision));
  EXPECT_EQ(major + minor + build + revision, 0);

  // Files of the machine with version texts of their own.
  const std::string label = mTemp.Write("wintrust.dll", "MZ");
  const std::string commas = mTemp.Write("filter.ax", "MZ");
  std::FILE* table = std::fopen((mRoot.Path() + "/version-table.txt").c_str(), "w");
  ASSERT_NE(table, nullptr);
  std::fprintf(table, "%s\t6.1.7601.18741\tFileVersion=6.1.7601.18741 (win7sp1_gdr.150202-1526)\n", label.c_str());
  std::fprintf(table, "%s\t1.2.3.4\tFileVersion=1,2,3\n", commas.c_str());
  std::fclose(table);
  ASSERT_TRUE(GetFileVersionNumbers(MBString(label), major, minor, build, revision));
  EXPECT_EQ(std::vector<int>({major, minor, build, revision}), std::vector<int>({6, 1, 7601, 18741}));
  EXPECT_FALSE(GetFileVersionNumbers(MBString(commas), major, minor, build, revision));
  EXPECT_EQ(std::vector<int>({major, minor, build, revision}), std::vector<int>({1, 2, 3, 0}));
}

}  // namespace
}  // namespace vek
