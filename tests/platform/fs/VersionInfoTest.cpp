#include "platform/fs/VersionInfo.h"

#include "platform/fs/PathMapping.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <fstream>
#include <sys/stat.h>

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

// A file of the simulated machine, made with its folders.
std::string PlantFile(const std::string& inWindowsPath) {
  const std::string native = ToNativePath(inWindowsPath);
  for (size_t slash = native.find('/', 1); slash != std::string::npos; slash = native.find('/', slash + 1))
    ::mkdir(native.substr(0, slash).c_str(), 0700);
  std::ofstream(native) << "MZ";
  return native;
}

TEST(VersionInfoTest, OtherFilesReadTheMachineTable) {
  vek::testing::ScopedMachineRoot root;
  const std::string trust = PlantFile("C:\\Windows\\System32\\wintrust.dll");
  const std::string frameServer = PlantFile("C:\\Windows\\System32\\FrameServer.dll");
  const std::string filter = PlantFile("C:\\Windows\\System32\\filter.ax");
  const std::string bad = PlantFile("C:\\Windows\\System32\\bad.dll");
  std::ofstream(root.Path() + "/" + kMachineVersionTable)
      << "# simulated machine\n"
      << "\n"
      << "C:\\Windows\\System32\\bad.dll\t1.2.3\n"             // three numbers
      << "C:\\Windows\\System32\\bad.dll\t1.2.3.65536\n"       // a number past 16 bits
      << "C:\\Windows\\System32\\bad.dll\t1.2.3.4x\n"          // something after them
      << "C:\\Windows\\System32\\bad.dll\n"                    // no numbers
      << "c:\\windows\\system32\\WINTRUST.DLL\t6.1.7601.18741\tFileVersion=6.1.7601.18741 (win7sp1.150202-1526)"
         "\tCompanyName=Maker\tbroken\t=x\r\n"
      << frameServer << "\t10.0.14393.321\n"
      << "C:\\Windows\\System32\\filter.ax\t1.2.3.4\tFileVersion=1, 2, 3\n"
      << "C:\\Windows\\System32\\missing.dll\t1.2.3.4\n";

  VersionInfo info;
  ASSERT_TRUE(ReadVersionInfo(trust, kTable, info));
  EXPECT_EQ(info.fileVersionMS, (6u << 16) | 1u);
  EXPECT_EQ(info.fileVersionLS, (7601u << 16) | 18741u);
  std::string value;
  EXPECT_TRUE(QueryVersionString(info, "\\StringFileInfo\\040904e4\\FileVersion", value));
  EXPECT_EQ(value, "6.1.7601.18741 (win7sp1.150202-1526)");
  EXPECT_TRUE(QueryVersionString(info, "\\StringFileInfo\\040904E4\\CompanyName", value));
  EXPECT_EQ(value, "Maker");
  EXPECT_FALSE(QueryVersionString(info, "\\StringFileInfo\\040904e4\\broken", value));

  // A POSIX path in the table, and the four numbers as the version text when none is given.
  ASSERT_TRUE(ReadVersionInfo("C:\\Windows\\System32\\FrameServer.dll", kTable, info));
  EXPECT_EQ(info.fileVersionLS, (14393u << 16) | 321u);
  EXPECT_TRUE(QueryVersionString(info, "\\StringFileInfo\\040904e4\\FileVersion", value));
  EXPECT_EQ(value, "10.0.14393.321");

  ASSERT_TRUE(ReadVersionInfo(filter, kTable, info));
  EXPECT_TRUE(QueryVersionString(info, "\\StringFileInfo\\040904e4\\FileVersion", value));
  EXPECT_EQ(value, "1, 2, 3");

  // Lines that do not parse give nothing; nor does a row for a file that is not there.
  EXPECT_FALSE(ReadVersionInfo(bad, kTable, info));
  EXPECT_FALSE(ReadVersionInfo("C:\\Windows\\System32\\missing.dll", kTable, info));
  // The system's own files keep the product's version.
  const std::string own = PlantFile("C:\\Program Files\\Vek\\libVekResource.so");
  std::ofstream(root.Path() + "/" + kMachineVersionTable, std::ios::app) << own << "\t9.9.9.9\n";
  ASSERT_TRUE(ReadVersionInfo(own, kTable, info));
  EXPECT_EQ(info.fileVersionMS, (2u << 16) | 5u);
}

}  // namespace
}  // namespace platform::fs
