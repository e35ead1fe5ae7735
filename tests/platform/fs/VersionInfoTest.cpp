#include "platform/fs/VersionInfo.h"

#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

namespace platform::fs {
namespace {

const VersionTableRow kRows[] = {{"vekresource", "Tables"}, {"veksystemchecker", "Checker"}};
const VersionTable kTable = {kRows, 2, "2.5.1234.7", "Maker", "Product"};

TEST(VersionInfoTest, ReadsTheTableForFilesThatExist) {
  vek::testing::ScopedTempFolder temp;
  VersionInfo info;
  EXPECT_FALSE(ReadVersionInfo(temp.File("libVekResource.so"), kTable, info));  // not there
  const std::string file = temp.Write("libVekResource.so", "\x7f" "ELF");
  ASSERT_TRUE(ReadVersionInfo(file, kTable, info));
  EXPECT_TRUE(info.hasFixedInfo);
  EXPECT_EQ(info.fileVersionMS, (2u << 16) | 5u);
  EXPECT_EQ(info.fileVersionLS, (1234u << 16) | 7u);
  ASSERT_EQ(info.translations.size(), 1u);
  EXPECT_EQ(info.translations[0].language, 0x0409);
  EXPECT_EQ(info.translations[0].codePage, 0x04e4);

  std::string value;
  EXPECT_TRUE(QueryVersionString(info, "\\StringFileInfo\\040904E4\\FileVersion", value));
  EXPECT_EQ(value, "2.5.1234.7");
  EXPECT_TRUE(QueryVersionString(info, "\\StringFileInfo\\040904e4\\FileDescription", value));
  EXPECT_EQ(value, "Tables");
  EXPECT_TRUE(QueryVersionString(info, "\\StringFileInfo\\040904e4\\OriginalFilename", value));
  EXPECT_EQ(value, "libVekResource.so");
  EXPECT_FALSE(QueryVersionString(info, "\\StringFileInfo\\040704e4\\FileVersion", value));
  EXPECT_FALSE(QueryVersionString(info, "\\StringFileInfo\\040904e4\\Missing", value));
  EXPECT_FALSE(QueryVersionString(info, "\\VarFileInfo\\Translation", value));

  EXPECT_FALSE(ReadVersionInfo(temp.Write("other.so", "x"), kTable, info));  // not in the table
  EXPECT_FALSE(ReadVersionInfo(temp.MakeFolder("veksystemchecker"), kTable, info));  // a folder
}

}  // namespace
}  // namespace platform::fs
