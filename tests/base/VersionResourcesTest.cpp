#include "vek/VersionResources.h"

#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>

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

}  // namespace
}  // namespace vek
