#include "platform/osversion/OsVersion.h"

#include "platform/machine/MachineRoot.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace platform::osversion {
namespace {

class OsVersionTest : public ::testing::Test {
protected:
  void TearDown() override { ResetVersionFacts(); }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(OsVersionTest, WindowsTenUnlessConfigured) {
  OSVERSIONINFOEXW info;
  info.dwOSVersionInfoSize = kExtendedVersionInfoSize;
  ASSERT_TRUE(GetVersionEx(&info));
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
  EXPECT_TRUE(IsWindows10OrGreater());
  DWORD edition = 0;
  ASSERT_NE(LookupGetProductInfo(), nullptr);
  EXPECT_TRUE(LookupGetProductInfo()(10, 0, 0, 0, &edition));
  EXPECT_EQ(edition, PRODUCT_PROFESSIONAL);
  EXPECT_FALSE(LookupGetProductInfo()(5, 1, 0, 0, &edition));
  SYSTEM_INFO system;
  ASSERT_NE(LookupGetNativeSystemInfo(), nullptr);
  LookupGetNativeSystemInfo()(&system);
  EXPECT_EQ(system.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);

  info.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionEx(&info));
}

TEST_F(OsVersionTest, TheMachineFileDescribesAnotherSystem) {
  ASSERT_EQ(machine::MakeFolder("system"), 0);
  std::ofstream(mRoot.Path() + "/system/windows-version") << "# an old machine\n"
                                                             "major = 5\n minor=1\nbuild = 2600\n"
                                                             "service-pack = Service Pack 3 # latest\n"
                                                             "suite-mask = 0x200\n"
                                                             "has-product-info = 0\n"
                                                             "has-extended-info = 0\n"
                                                             "edition = lots\n"
                                                             "platform = 7\n";
  EXPECT_FALSE(IsWindows10OrGreater());
  EXPECT_TRUE(IsWindowsVersionOrGreater(5, 1, 0));
  EXPECT_FALSE(IsWindowsVersionOrGreater(5, 2, 0));
  EXPECT_EQ(LookupGetProductInfo(), nullptr);
  OSVERSIONINFOEXW info;
  info.dwOSVersionInfoSize = kExtendedVersionInfoSize;
  EXPECT_FALSE(GetVersionEx(&info));
  info.dwOSVersionInfoSize = kBasicVersionInfoSize;
  ASSERT_TRUE(GetVersionEx(&info));
  EXPECT_EQ(info.dwBuildNumber, 2600u);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);  // 7 is no platform: the default stays
  EXPECT_EQ(std::u16string(info.szCSDVersion), u"Service Pack 3");

  // The process's own table wins over the file.
  VersionFacts facts;
  facts.mServerR2 = 1;
  SetVersionFacts(facts);
  EXPECT_TRUE(IsWindows10OrGreater());
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 1);
  EXPECT_EQ(GetSystemMetrics(0), 0);
}

TEST_F(OsVersionTest, LongServicePackTextsAreCut) {
  VersionFacts facts;
  facts.mServicePack = std::string(200, 'x') + "\xe2\x82\xac";
  SetVersionFacts(facts);
  OSVERSIONINFOEXW info;
  info.dwOSVersionInfoSize = kBasicVersionInfoSize;
  ASSERT_TRUE(GetVersionEx(&info));
  EXPECT_EQ(std::u16string(info.szCSDVersion), std::u16string(127, u'x'));
}

}  // namespace
}  // namespace platform::osversion
