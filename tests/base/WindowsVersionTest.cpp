#include "vek/WindowsVersion.h"

#include "platform/osversion/OsVersion.h"
#include "tests/support/ScopedMachineRoot.h"
#include "vek/FormatStdString.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

namespace os = platform::osversion;

class WindowsVersionTest : public ::testing::Test {
protected:
  void TearDown() override { os::ResetVersionFacts(); }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(WindowsVersionTest, WindowsTenByDefault) {
  {
    const WindowsVersion version;
    EXPECT_EQ(version.GetLevel(), 22);
    EXPECT_EQ(version.GetDisplayName(), "Windows 10 Professional");
    EXPECT_EQ(version.GetProductType(), 48u);
    EXPECT_TRUE(version.IsAtLeast(19));
    EXPECT_FALSE(version.IsAtLeast(23));
  }
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Microsoft\\Windows NT\\CurrentVersion\\ReleaseId", "1909"));
  EXPECT_EQ(WindowsVersion().GetDisplayName(), "Windows 10 Professional (Version 1909)");

  os::VersionFacts facts;
  facts.mEdition = 18;  // not in the table
  os::SetVersionFacts(facts);
  EXPECT_EQ(WindowsVersion().GetDisplayName(), "Windows 10 or higher (Unknown product type) (Version 1909)");
  facts.mHasProductInfo = false;
  os::SetVersionFacts(facts);
  const WindowsVersion bare;
  EXPECT_EQ(bare.GetDisplayName(), "Windows 10 (Version 1909)");
  EXPECT_EQ(bare.GetProductType(), 0u);
}

TEST_F(WindowsVersionTest, EditionTexts) {
  EXPECT_STREQ(WindowsVersion::EditionText(1), " Ultimate");
  EXPECT_STREQ(WindowsVersion::EditionText(8), ", Datacenter (Full installation)");
  EXPECT_STREQ(WindowsVersion::EditionText(48), " Professional");
  EXPECT_STREQ(WindowsVersion::EditionText(101), " Home");
  EXPECT_STREQ(WindowsVersion::EditionText(135), " Holographic");
  EXPECT_STREQ(WindowsVersion::EditionText(0xABCDABCD), " (Product Unlicensed)");
  for (uint32_t unknown : {0u, 18u, 102u, 136u})
    EXPECT_STREQ(WindowsVersion::EditionText(unknown), " or higher (Unknown product type)") << unknown;
}

struct LegacyCase {
  const char* mTitle;
  os::VersionFacts mFacts;
  const char* mProductType;  // ProductOptions in the registry, when set
  bool mHotfix;
  int mLevel;
  const char* mName;
  bool mProfessional;
};

os::VersionFacts Facts(os::DWORD inPlatform, os::DWORD inMajor, os::DWORD inMinor, os::DWORD inBuild,
                       const char* inServicePack, uint8_t inProductType, uint16_t inSuites, os::DWORD inEdition = 0) {
  os::VersionFacts facts;
  facts.mPlatform = inPlatform;
  facts.mMajor = inMajor;
  facts.mMinor = inMinor;
  facts.mBuild = inBuild;
  facts.mServicePack = inServicePack;
  facts.mProductType = inProductType;
  facts.mSuiteMask = inSuites;
  facts.mEdition = inEdition;
  facts.mServicePackMajor = 0;
  return facts;
}

TEST_F(WindowsVersionTest, EarlierSystems) {
  constexpr os::DWORD kNt = os::VER_PLATFORM_WIN32_NT;
  constexpr os::DWORD k9x = os::VER_PLATFORM_WIN32_WINDOWS;
  constexpr uint8_t kWorkstation = os::VER_NT_WORKSTATION;
  constexpr uint8_t kServer = os::VER_NT_SERVER;
  std::vector<LegacyCase> cases = {
      {"XP Professional", Facts(kNt, 5, 1, 2600, "Service Pack 3", kWorkstation, 0x100), nullptr, false, 13,
       "Microsoft Windows XP Professional Service Pack 3 (Build 2600)", true},
      {"XP Home", Facts(kNt, 5, 1, 2600, "Service Pack 2", kWorkstation, os::VER_SUITE_PERSONAL), nullptr, false, 13,
       "Microsoft Windows XP Home Service Pack 2 (Build 2600)", false},
      {"XP x64", Facts(kNt, 5, 2, 3790, "Service Pack 2", kWorkstation, 0), nullptr, false, 16,
       "Microsoft Windows XP Professional x64 Professional Service Pack 2 (Build 3790)", true},
      {"Server 2003 Web", Facts(kNt, 5, 2, 3790, "Service Pack 1", kServer, os::VER_SUITE_BLADE), nullptr, false, 14,
       "Microsoft Windows Server 2003 Web Edition Service Pack 1 (Build 3790)", false},
      {"Server 2003 Datacenter", Facts(kNt, 5, 2, 3790, "Service Pack 2", kServer, 0x80 | 0x2), nullptr, false, 14,
       "Microsoft Windows Server 2003 Datacenter Edition Service Pack 2 (Build 3790)", false},
      {"2000 Advanced Server", Facts(kNt, 5, 0, 2195, "Service Pack 4", kServer, os::VER_SUITE_ENTERPRISE), nullptr,
       false, 12, "Microsoft Windows 2000 Advanced Server Service Pack 4 (Build 2195)", false},
      {"NT 4 Workstation 6a", Facts(kNt, 4, 0, 1381, "Service Pack 6", kWorkstation, 0), nullptr, true, 11,
       "Microsoft Windows NT Workstation 4.0 Service Pack 6a (Build 1381)", false},
      {"NT 4 Workstation 6", Facts(kNt, 4, 0, 1381, "Service Pack 6", kWorkstation, 0), nullptr, false, 11,
       "Microsoft Windows NT Workstation 4.0 Service Pack 6 (Build 1381)", false},
      {"NT 4 Server Enterprise", Facts(kNt, 4, 0, 1381, "Service Pack 5", kServer, os::VER_SUITE_ENTERPRISE), nullptr,
       false, 10, "Microsoft Windows NT Server 4.0, Enterprise Edition Service Pack 5 (Build 1381)", false},
      {"Vista Ultimate", Facts(kNt, 6, 0, 6002, "", kWorkstation, 0, 1), nullptr, false, 17,
       "Windows Vista Ultimate (Build 6002)", true},
      {"Windows 7 SP1", Facts(kNt, 6, 1, 7601, "Service Pack 1", kWorkstation, 0, 48), nullptr, false, 19,
       "Windows 7 ProfessionalService Pack 1 (Build 7601)", true},
      {"Windows 8", Facts(kNt, 6, 2, 9200, "", kWorkstation, 0, 101), nullptr, false, 20, "Windows 8 Home (Build 9200)",
       true},
      {"Windows 8.1", Facts(kNt, 6, 3, 9600, "", kWorkstation, 0, 48), nullptr, false, 21,
       "Windows 8.1 Professional (Build 9600)", true},
      {"Server 2008 R2", Facts(kNt, 6, 1, 7600, "", kServer, 0, 7), nullptr, false, 18,
       "Windows Server \"Longhorn\" (Full installation) (Build 7600)", false},
      {"95", Facts(k9x, 4, 0, 950, " A", 0, 0), nullptr, false, 2, "Microsoft Windows 95 ", false},
      {"95 OSR2", Facts(k9x, 4, 0, 1111, " B", 0, 0), nullptr, false, 3, "Microsoft Windows 95 OSR2 ", false},
      {"98", Facts(k9x, 4, 10, 1998, "", 0, 0), nullptr, false, 4, "Microsoft Windows 98 ", false},
      {"98 SE", Facts(k9x, 4, 10, 2222, " A", 0, 0), nullptr, false, 5, "Microsoft Windows 98 SE ", false},
      {"Me", Facts(k9x, 4, 90, 3000, "", 0, 0), nullptr, false, 6, "Microsoft Windows Millennium Edition", false},
      {"Win32s", Facts(os::VER_PLATFORM_WIN32s, 3, 10, 0, "", 0, 0), nullptr, false, 1, "Microsoft Win32s", false},
  };
  // Systems that only fill the basic structure name their product type in the registry.
  LegacyCase basic{"NT 4 Server, basic", Facts(kNt, 4, 0, 1381, "Service Pack 5", kServer, 0), "LANMANNT", false, 10,
                   "Microsoft Windows NT Server 4.0 Service Pack 5 (Build 1381)", false};
  basic.mFacts.mHasExtendedInfo = false;
  cases.push_back(basic);
  basic = {"XP, basic", Facts(kNt, 5, 1, 2600, "Service Pack 1", kWorkstation, 0), "WinNT", false, 13,
           "Microsoft Windows XP Workstation 5.1 Service Pack 1 (Build 2600)", false};
  basic.mFacts.mHasExtendedInfo = false;
  cases.push_back(basic);
  basic = {"NT 4, basic, no product type", Facts(kNt, 4, 0, 1381, "", kServer, 0), nullptr, false, 10,
           "Microsoft Windows NT ", false};
  basic.mFacts.mHasExtendedInfo = false;
  cases.push_back(basic);
  basic = {"no version at all", Facts(kNt, 5, 1, 2600, "", kWorkstation, 0), nullptr, false, 0, "", false};
  basic.mFacts.mHasVersionEx = false;
  cases.push_back(basic);
  basic = {"Server 2003 R2", Facts(kNt, 5, 2, 3790, "Service Pack 2", kServer, os::VER_SUITE_ENTERPRISE), nullptr,
           false, 15, "Microsoft Windows Server 2003 \"R2\" Enterprise Service Pack 2 (Build 3790)", false};
  basic.mFacts.mServerR2 = 1;
  cases.push_back(basic);
  basic = {"XP x64 without native information", Facts(kNt, 5, 2, 3790, "", kWorkstation, 0), nullptr, false, 14,
           "Microsoft Windows Server 2003 Professional  (Build 3790)", true};
  basic.mFacts.mHasNativeSystemInfo = false;
  cases.push_back(basic);

  for (const LegacyCase& c : cases) {
    SCOPED_TRACE(c.mTitle);
    RegistryDeleteTree(1, "SYSTEM", nullptr);
    RegistryDeleteTree(1, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix", nullptr);
    if (c.mProductType) {
      ASSERT_TRUE(RegistryWriteString(1, MBString("SYSTEM\\CurrentControlSet\\Control\\ProductOptions\\ProductType"),
                                      c.mProductType));
    }
    if (c.mHotfix) {
      ASSERT_TRUE(RegistryWriteString(1, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009\\Installed",
                                      "1"));
    }
    os::SetVersionFacts(c.mFacts);
    const WindowsVersion version;
    EXPECT_EQ(version.GetLevel(), c.mLevel);
    EXPECT_EQ(version.GetDisplayName(), c.mName);
    EXPECT_EQ(version.IsProfessional(), c.mProfessional);
  }
}

// The service pack's number comes from its text; 9x marks and missing texts give none.
TEST_F(WindowsVersionTest, ServicePackNumbers) {
  constexpr os::DWORD kNt = os::VER_PLATFORM_WIN32_NT;
  const std::pair<os::VersionFacts, int> cases[] = {
      {Facts(kNt, 5, 1, 2600, "Service Pack 3", os::VER_NT_WORKSTATION, 0x100), 3},
      {Facts(kNt, 5, 0, 2195, "Service Pack 4", os::VER_NT_SERVER, 0), 4},
      {Facts(kNt, 6, 0, 6002, "", os::VER_NT_WORKSTATION, 0, 1), 0},
      {Facts(os::VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1111, " B", 0, 0), 0},
  };
  for (const auto& [facts, number] : cases) {
    os::SetVersionFacts(facts);
    EXPECT_EQ(WindowsVersion().GetServicePack(), number) << facts.mServicePack;
  }
}

TEST(FormatStdString, FormatsIntoANewString) {
  EXPECT_EQ(FormatStdString("%d.%d ", 6, 1), "6.1 ");
  EXPECT_EQ(FormatStdString("%s (Build %d)", "Service Pack 3", 2600), "Service Pack 3 (Build 2600)");
  EXPECT_EQ(FormatStdString("%s", ""), "");
  EXPECT_EQ(FormatStdString("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// The process's version is detected when first asked for, not while the process starts (nothing
// may read the registry then), and stays as detected.
TEST_F(WindowsVersionTest, ProcessVersionIsDetectedOnFirstUseOnly) {
  os::VersionFacts seven;
  seven.mMajor = 6;
  seven.mMinor = 1;
  seven.mBuild = 7601;
  os::SetVersionFacts(seven);
  const WindowsVersion& process = ProcessWindowsVersion();
  EXPECT_EQ(process.GetLevel(), 19);
  EXPECT_TRUE(process.IsAtLeast(17));
  EXPECT_TRUE(process.IsAtLeast(19));
  os::ResetVersionFacts();
  EXPECT_EQ(&ProcessWindowsVersion(), &process);
  EXPECT_EQ(ProcessWindowsVersion().GetLevel(), 19);
}

}  // namespace
}  // namespace vek
