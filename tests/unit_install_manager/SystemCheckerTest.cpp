// The diagnostic tool's checks on small fixture machines: the DirectX level table, the operating
// system rule, the SCSI map, network cards, the family's folders, the resource library, the
// DirectShow, sound and OpenGL checks, and the keep rule of the status.
#include "unit_install_manager/system_checker/SystemChecker.h"

#include "platform/com/ClassTable.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/dsound/DSoundRenderer.h"
#include "platform/dsound/DSoundTypes.h"
#include "platform/osversion/OsVersion.h"
#include "platform/registry/Registry.h"
#include "platform/sysinfo/HardwareKeys.h"
#include "tests/support/HardwareFixture.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "unit_install_manager/system_checker/CheckerCodes.h"
#include "unit_install_manager/system_checker/CheckerProgram.h"
#include "unit_install_manager/system_checker/DirectXVersion.h"
#include "vek/Registry.h"
#include "vek/ResourceTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace vek {
namespace {

using platform::com::DWORD;
using testing::HardwareFixture;
using testing::ScopedMachineRoot;
using testing::ScopedTempFolder;
namespace registry = platform::registry;

TEST(DirectXVersion, NumbersGiveTheLevelsOfTheReleaseTable) {
  struct Case {
    int mMajor, mMinor, mSub, mBuild;
    int mLevel;
    const char* mName;
  } const cases[] = {
      {4, 5, 0, 0, 2, "DirectX 5.0"},        {4, 6, 0, 0, 3, "DirectX 6.0"},
      {4, 7, 0, 0, 4, "DirectX 7.0"},        {4, 8, 0, 0, 5, "DirectX 8.0"},
      {4, 8, 3, 7, 5, "DirectX 8.0"},        {4, 8, 1, 810, 6, "DirectX 8.1 (XP)"},
      {4, 8, 1, 881, 7, "DirectX 8.1"},      {4, 8, 1, 5, 7, "DirectX 8.1"},
      {4, 8, 1, 901, 9, "DirectX 8.1b"},     {4, 8, 2, 0, 10, "DirectX 8.2"},
      {4, 9, 0, 900, 11, "DirectX 9.0"},     {4, 9, 0, 901, 12, "DirectX 9.0a"},
      {4, 9, 0, 902, 13, "DirectX 9.0b"},    {4, 9, 0, 904, 14, "DirectX 9.0c"},
      // Level 0 names its own minor and sub, with "?" once a build is known.
      {4, 9, 0, 903, 0, "DirectX 9.0?"},     {4, 9, 1, 904, 0, "DirectX 9.1?"},
      {5, 9, 0, 904, 0, "DirectX 9.0?"},     {4, 10, 2, 0, 0, "DirectX 10.2"},
      {0, 0, 0, 0, 0, "DirectX 0.0"},
  };
  for (const Case& c : cases) {
    DirectXVersion version;
    version.mMajor = c.mMajor;
    version.mMinor = c.mMinor;
    version.mSub = c.mSub;
    version.mBuild = c.mBuild;
    version.Classify();
    EXPECT_EQ(version.mLevel, c.mLevel) << c.mMajor << "." << c.mMinor << "." << c.mSub << "." << c.mBuild;
    EXPECT_EQ(version.GetName(), c.mName) << c.mMajor << "." << c.mMinor << "." << c.mSub << "." << c.mBuild;
  }

  // Levels stand for their numbers; 1 and 8 are never classified but can be set.
  const std::pair<int, const char*> levels[] = {{1, "Pre-DirectX 5.0 4.00.00.0000"}, {8, "DirectX 8.1a 4.08.01.0901"},
                                                {10, "DirectX 8.2 4.08.02.0134"},   {14, "DirectX 9.0c 4.09.00.0904"},
                                                {15, "Unknown 4.00.00.0000"},       {-1, "Unknown 4.00.00.0000"}};
  for (const auto& [level, text] : levels) {
    DirectXVersion version;
    version.SetLevel(level);
    EXPECT_EQ(version.GetName() + " " + version.GetNumbers(), text) << level;
  }
}

TEST(DirectXVersion, ComparisonsAreByLevelElseByEachNumberAlone) {
  const auto level = [](int inLevel) {
    DirectXVersion version;
    version.SetLevel(inLevel);
    return version;
  };
  const auto numbers = [](int inMajor, int inMinor, int inSub, int inBuild) {
    DirectXVersion version{0, inMajor, inMinor, inSub, inBuild};
    return version;
  };
  EXPECT_TRUE(DirectXVersion::IsOlderThan(level(7), level(9)));
  EXPECT_FALSE(DirectXVersion::IsOlderThan(level(14), level(9)));
  // Not an ordering: 4.9.0.0 is older than 8.1b because its build number is lower.
  EXPECT_TRUE(DirectXVersion::IsOlderThan(numbers(4, 9, 0, 0), level(9)));
  EXPECT_FALSE(DirectXVersion::IsOlderThan(numbers(4, 9, 2, 950), level(9)));
  EXPECT_TRUE(DirectXVersion::IsSame(level(6), level(6)));
  EXPECT_FALSE(DirectXVersion::IsSame(level(6), level(7)));
  EXPECT_TRUE(DirectXVersion::IsSame(numbers(4, 8, 1, 810), level(6)));  // level 0: by numbers
  EXPECT_FALSE(DirectXVersion::IsSame(numbers(4, 8, 1, 811), level(6)));
}

class SystemCheckerTest : public ::testing::Test {
protected:
  void SetUp() override {
    registry::SetDefaultView(registry::View::Bits32);
    setenv("VEK_AUDIO_OUTPUT", "null", 1);
    platform::dshow::RegisterSystemDeviceEnum();
    platform::dsound::RegisterDirectSoundRenderer();
  }
  void TearDown() override {
    registry::SetDefaultView(registry::View::Bits64);
    platform::osversion::ResetVersionFacts();
    unsetenv("VEK_GL_FAULTS");
  }

  static void SetDword(const std::string& inKey, const char* inName, uint32_t inValue) {
    ASSERT_TRUE(RegistryWriteData(MBString(inKey), MBString(inName), 1, &inValue, 4, false, true, 1));
  }
  static void SetText(int inScope, const std::string& inPath, const std::string& inText) {
    ASSERT_TRUE(RegistryWriteString(inScope, MBString(inPath), MBString(inText), 1));
  }
  void AddVersions(const std::vector<std::string>& inLines) {
    std::ofstream table(mRoot.Path() + "/version-table.txt", std::ios::app);
    for (const std::string& line : inLines) table << line << "\n";
  }
  ScopedMachineRoot mRoot;
  HardwareFixture mHardware;
  ScopedTempFolder mFolder;
};

TEST_F(SystemCheckerTest, TheOperatingSystemRuleStrictAndNot) {
  struct Case {
    DWORD mMajor, mMinor;
    const char* mServicePack;
    bool mStrict;
    uint32_t mCode;
  } const cases[] = {
      {5, 0, "Service Pack 3", true, ecCheckerOSMustBe2000SP4OrXPSP2OrGreater},
      {5, 0, "Service Pack 4", true, 0},
      {5, 1, "Service Pack 1", true, ecCheckerOSMustBe2000SP4OrXPSP2OrGreater},
      {5, 1, "Service Pack 2", true, 0},
      {5, 2, "", true, 0},
      {10, 0, "", true, 0},
      {5, 0, "", false, 0},
      {4, 0, "Service Pack 6", false, ecCheckerOSMustBe2000OrGreater},
  };
  for (const Case& c : cases) {
    platform::osversion::VersionFacts facts;
    facts.mMajor = c.mMajor;
    facts.mMinor = c.mMinor;
    facts.mBuild = 2600;
    facts.mServicePack = c.mServicePack;
    platform::osversion::SetVersionFacts(facts);
    SystemChecker checker(true, true);
    EXPECT_EQ(checker.CheckOS(c.mStrict).GetCode(), c.mCode) << c.mMajor << "." << c.mMinor << " " << c.mServicePack;
    const Variant& node = checker.GetReport()["OS"];
    EXPECT_EQ(node["Params"]["Strict"], Variant(c.mStrict));
    EXPECT_FALSE(node["Details"]["VersionName"].AsString().empty());
  }
}

// The SCSI map read by index: ports 0 and 2 exist, so ports 0 and 1 are read; a CD-ROM without
// DMA fails its own test while every hard disk has its bit.
TEST_F(SystemCheckerTest, DrivesOfTheScsiMapAreReadByIndexAndTestedByKind) {
  const std::string scsi = "HARDWARE\\DEVICEMAP\\Scsi";
  const auto device = [&](int inPort, int inTarget, const char* inType, const char* inName) {
    const std::string key = scsi + "\\Scsi Port " + std::to_string(inPort) + "\\Scsi Bus 0\\Target Id " +
                            std::to_string(inTarget) + "\\Logical Unit Id 0\\";
    SetText(1, key + "Type", inType);
    SetText(1, key + "Identifier", inName);
  };
  device(0, 0, "DiskPeripheral", "DISK ONE");
  device(0, 1, "CdRomPeripheral", "DVD DRIVE");
  device(0, 2, "TapePeripheral", "TAPE");
  device(2, 0, "DiskPeripheral", "UNREAD DISK");
  SetDword(scsi + "\\Scsi Port 0", "DMAEnabled", 0x1);  // disk on, CD-ROM and tape off
  SetDword(scsi + "\\Scsi Port 2", "DMAEnabled", 0x0);

  SystemChecker checker(true, true);
  EXPECT_EQ(checker.CheckDMAHardDisk().GetCode(), 0u);
  EXPECT_EQ(checker.CheckDMACDROM().GetCode(), ecCheckerDMACDROM);
  const Variant& details = checker.GetReport()["DMACDROM"]["Details"];
  std::vector<std::string> keys;
  details.GetKeys(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"HARDWARE-DEVICEMAP-Scsi", "Port 0", "Port 1"}));
  EXPECT_EQ(details["Port 1"].GetCount(), 0);
  const Variant& port = details["Port 0"];
  EXPECT_EQ(port.GetCount(), 3);
  EXPECT_EQ(port["Device 0"]["DMA"], "Enabled");
  EXPECT_EQ(port["Device 1"]["Name"], "DVD DRIVE");
  EXPECT_EQ(port["Device 1"]["DMA"], "Disabled");
  EXPECT_EQ(port["Device 2"]["Type"], "TapePeripheral");
  EXPECT_EQ(details["HARDWARE-DEVICEMAP-Scsi"]["Scsi Port 2"]["DMAEnabled"].AsInt(-1), 0);
  EXPECT_EQ(checker.GetReport()["DMAHardDisk"]["!Result"], "Ok");
  EXPECT_EQ(checker.GetReport()["DMACDROM"]["!Result"].GetType(), Variant::kStringMap);
}

TEST_F(SystemCheckerTest, WithoutAScsiMapBothDriveTestsPass) {
  SystemChecker checker(true, true);
  EXPECT_TRUE(checker.CheckDMAHardDisk().IsOK());
  EXPECT_TRUE(checker.CheckDMACDROM().IsOK());
  for (const char* key : {"DMAHardDisk", "DMACDROM"}) {
    const Variant& details = checker.GetReport()[key]["Details"];
    EXPECT_EQ(details.GetCount(), 1) << key;
    EXPECT_EQ(details["HARDWARE-DEVICEMAP-Scsi"].GetCount(), 0) << key;
  }
}

TEST_F(SystemCheckerTest, NetworkCardsGiveTheirAddressesInTwoForms) {
  {
    SystemChecker checker(true, true);
    EXPECT_EQ(checker.CheckNetworkCard().GetCode(), ecCheckerNetworkCard);
    EXPECT_EQ(checker.GetReport()["NetworkCard"]["Details"]["PhysicalAddresses"].GetType(), Variant::kArray);
  }
  mHardware.AddNetworkInterface("eth0", 2, 1, "00:1b:21:aa:bb:0c");
  mHardware.AddNetworkInterface("eth1", 3, 1, "f0:de:f1:00:11:22");
  mHardware.AddNetworkInterface("ppp0", 4, 512, "");
  ASSERT_EQ(platform::sysinfo::WriteHardwareKeys(), 0u);
  // A dial-up link answers no 6-byte address and adds nothing.
  SetText(1, "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\9\\ServiceName", "ppp0");
  SystemChecker checker(true, true);
  EXPECT_TRUE(checker.CheckNetworkCard().IsOK());
  const Variant& details = checker.GetReport()["NetworkCard"]["Details"];
  Variant dashed(Variant::kArray), coloned(Variant::kArray);
  dashed[0] = "00-1b-21-aa-bb-0c";
  dashed[1] = "f0-de-f1-00-11-22";
  coloned[0] = "00:1b:21:aa:bb:0c";
  coloned[1] = "f0:de:f1:00:11:22";
  EXPECT_EQ(details["PhysicalAddresses"], dashed);
  EXPECT_EQ(details["PhysicalAddressesWithColon"], coloned);
}

// "C:\Vek" and a folder below it are both candidates: only c:\vek is scanned, recursively; files
// show their version or, without one, their local last-write time.
TEST_F(SystemCheckerTest, TheFamilysFoldersAreScannedOnceFromTheTopmost) {
  const std::string top = mRoot.Path() + "/drives/c/Vek";
  std::string below;
  for (const std::string& file : {top + "/Lumora/Common/VekTool.dll", top + "/Lumora/readme.txt", top + "/Empty/"}) {
    const std::string folder = file.substr(0, file.rfind('/'));
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    if (file.back() != '/') std::ofstream(file) << "x";
  }
  AddVersions({"C:\\Vek\\Lumora\\Common\\VekTool.dll\t3.1.4.15"});
  // A link back up the tree is listed, never followed.
  ASSERT_EQ(symlink(top.c_str(), (top + "/Lumora/Back").c_str()), 0);
  setenv("TZ", "UTC", 1);
  tzset();
  const utimbuf stamp{1709647629, 1709647629};  // 2024-03-05 14:07:09 UTC
  ASSERT_EQ(utime((top + "/Lumora/readme.txt").c_str(), &stamp), 0);
  SetText(1, "SOFTWARE\\Vek\\InstallCommon", "C:\\Vek\\Lumora\\Common");
  SetText(1, "SOFTWARE\\Vek\\InstallApps", "C:\\Nowhere");

  SystemChecker checker(true, false);
  checker.ListVekFiles();
  unsetenv("TZ");
  tzset();
  const Variant& node = checker.GetReport()["VekFiles"];
  EXPECT_EQ(node["!Result"], "N/A");
  Variant expected;
  ASSERT_TRUE(expected.FromText("{\"c:\\\\vek\" = {\"Empty\" = {}, \"Lumora\" = {\"Back\" = {}, \"Common\" = {\"VekTool.dll\" = "
                                "\"3.1.4.15\"}, \"readme.txt\" = \"20240305 14:07:09\"}}}",
                                nullptr));
  EXPECT_EQ(node["Details"], expected);
}

TEST_F(SystemCheckerTest, ApplicationsAndTheFamilysKeysAreListed) {
  SetText(1, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{24991BA0-F0EE-44AD-9CC8-5EC50AECF6B7}\\DisplayVersion",
          "8.29.0.50");
  SetText(1, "SOFTWARE\\Vek\\LumoraVistaro\\Camera", "USB Camera");
  SetText(0, "SOFTWARE\\Vek\\LumoraVistaro\\Mode", "blur");
  SystemChecker checker(true, false);
  checker.ListApplications();
  checker.ListVekRegistry();
  const Variant& apps = checker.GetReport()["Apps"]["Details"];
  EXPECT_EQ(apps.GetCount(), 10);
  EXPECT_EQ(apps["Skype"], "8.29.0.50");
  EXPECT_EQ(apps["ooVoo"].GetType(), Variant::kInvalid);
  const Variant& keys = checker.GetReport()["VekRegistry"]["Details"];
  EXPECT_EQ(keys["HKLM\\Software\\Vek"]["LumoraVistaro"]["Camera"], "USB Camera");
  EXPECT_EQ(keys["HKCU\\Software\\Vek"]["LumoraVistaro"]["Mode"], "blur");
}

TEST_F(SystemCheckerTest, TheResourceLibraryIsFoundLoadedAndAskedForItsErrorDialog) {
  const std::string path = "Software\\Vek\\Dlls\\VekResource";
  struct Case {
    const char* mWhat;
    std::string mFile;
    uint32_t mCode;
  } const cases[] = {
      {"no value", "", ecStatusResourceDllRegKeyNotFound},
      {"not a library", mFolder.Write("libVekResource.so", "plain text"), ecStatusResourceDllNotFound},
      {"a library without the dialog", FAKE_PLAIN_PATH, ecStatusResourceDllHasNoShowErrorMessage},
      {"the resource library", VEK_RESOURCE_PATH, 0},
  };
  for (const Case& c : cases) {
    SetText(1, path, c.mFile);
    SystemChecker checker(true, true);
    EXPECT_EQ(checker.CheckResourceDll().GetCode(), c.mCode) << c.mWhat;
    const Variant& details = checker.GetReport()["ResourceDll"]["Details"];
    EXPECT_EQ(details["Filename"], c.mFile.c_str()) << c.mWhat;
    EXPECT_EQ(details["HKLM\\Software\\Vek\\Dlls"]["VekResource"], c.mFile.c_str()) << c.mWhat;
  }
}

// Registered filters under the legacy category, one entry per name; the sound renderer made when
// the playback device opens.
TEST_F(SystemCheckerTest, FiltersAndTheSoundRenderer) {
  const std::string category = "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\";
  const auto filter = [&](const std::string& inInstance, const std::string& inName, const std::string& inClsid,
                          const std::string& inFile) {
    SetText(4, category + inInstance + "\\FriendlyName", inName);
    SetText(4, category + inInstance + "\\CLSID", inClsid);
    SetText(4, "CLSID\\" + inClsid + "\\InprocServer32\\", inFile);
  };
  const std::string first = mFolder.Write("first.ax", "MZ");
  const std::string second = mFolder.Write("second.ax", "MZ");
  AddVersions({first + "\t1.0.0.1", second + "\t2.5.0.7\tFileVersion=2, 5, 0, 7"});
  filter("{00000000-0000-0000-0000-0000000000A1}", "Shared Name", "{00000000-0000-0000-0000-0000000000A1}", first);
  filter("{00000000-0000-0000-0000-0000000000A2}", "Shared Name", "{00000000-0000-0000-0000-0000000000A2}", second);
  filter("{00000000-0000-0000-0000-0000000000A3}", "Other", "{00000000-0000-0000-0000-0000000000A3}", "");

  SystemChecker checker(true, true);
  EXPECT_TRUE(checker.ListDirectShowFilters().IsOK());
  EXPECT_TRUE(checker.CheckDirectSound().IsOK());
  const Variant& filters = checker.GetReport()["DSFilters"]["Details"]["Filters"];
  EXPECT_EQ(filters.GetCount(), 2);
  EXPECT_EQ(filters["Shared Name"]["CLSID"], "{00000000-0000-0000-0000-0000000000A2}");
  EXPECT_EQ(filters["Shared Name"]["Filename"], second.c_str());
  EXPECT_EQ(filters["Shared Name"]["Version"], "2, 5, 0, 7");
  EXPECT_EQ(filters["Other"]["Version"], "");
  const Variant& sound = checker.GetReport()["DXSound"];
  EXPECT_EQ(sound.GetCount(), 1);
  EXPECT_EQ(sound["!Result"], "Ok");

  // No playback device: the renderer cannot be made, and its HRESULT is kept.
  platform::com::ScopedClassRegistration noDevice(
      platform::dsound::CLSID_DSoundRender, [](platform::com::REFIID, void**) { return platform::dsound::DSERR_NODRIVER; });
  SystemChecker failing(true, true);
  EXPECT_EQ(failing.CheckDirectSound().GetCode(), ecCheckerDXSound);
  EXPECT_EQ(failing.GetStatus().GetForeignCode(), int(platform::dsound::DSERR_NODRIVER));
  EXPECT_EQ(failing.GetReport()["DXSound"]["!Result"]["ErrorHR"], "0x88780078");
}

// The two named filters against their exact versions, and both DirectX tests, which fail as long
// as nothing tells the installed runtime.
TEST_F(SystemCheckerTest, NamedFiltersAndDirectX) {
  const std::string decoder = mFolder.Write("decoder.ax", "MZ");
  const std::string demux = mFolder.Write("demux.ax", "MZ");
  const std::string dvd = mFolder.Write("dvd.ax", "MZ");
  AddVersions({decoder + "\t2.0.0.2525", demux + "\t2.0.84.30429", dvd + "\t4.0.0.1"});
  SetText(4, "CLSID\\{F50B3F13-19C4-11CF-AA9A-02608C9BABA2}\\InprocServer32\\", decoder);
  SetText(4, "CLSID\\{731B8592-4001-46D4-B1A5-33EC792B4501}\\InprocServer32\\", demux);
  SetText(4, "CLSID\\{0246CA20-776D-11D2-8010-00104B9B8592}\\InprocServer32\\", dvd);
  {
    SystemChecker checker(true, true);
    EXPECT_TRUE(checker.CheckElecardFilters().IsOK());
    EXPECT_TRUE(checker.CheckWinDVDFilter().IsOK());
    EXPECT_EQ(checker.GetReport()["DSFilterElecard"]["Details"]["DemultiplexerVersion"], "2.0.84.30429");
    EXPECT_EQ(checker.GetReport()["DSFilterWinDVD"]["Details"]["Filename"], dvd.c_str());
  }
  AddVersions({});
  const std::string older = mFolder.Write("older.ax", "MZ");
  AddVersions({older + "\t3.9.9.9"});
  SetText(4, "CLSID\\{731B8592-4001-46D4-B1A5-33EC792B4501}\\InprocServer32\\", older);
  SetText(4, "CLSID\\{0246CA20-776D-11D2-8010-00104B9B8592}\\InprocServer32\\", older);
  SystemChecker checker(true, true);
  EXPECT_EQ(checker.CheckElecardFilters().GetCode(), ecCheckerDSFilterElecard);
  SystemChecker dvdChecker(true, true);
  EXPECT_EQ(dvdChecker.CheckWinDVDFilter().GetCode(), ecCheckerDSFilterWinDVD);

  // The installed runtime is what the graphics stack stands for: Mesa's OpenGL 4.5 is DirectX 9.0c,
  // which both tests accept; with no context there is none, and both fail.
  for (const bool graphics : {true, false}) {
    if (!graphics) setenv("VEK_GL_FAULTS", "wglCreateContext", 1);
    for (const bool menus : {false, true}) {
      SystemChecker directx(true, true);
      const Status& status = menus ? directx.CheckDirectXForDVDMenus() : directx.CheckDirectX();
      EXPECT_EQ(status.GetCode(), graphics ? 0u : menus ? ecCheckerDXForDVDMenus : ecCheckerDX);
      const Variant& details = directx.GetReport()[menus ? "DXForDVDMenus" : "DX"]["Details"];
      EXPECT_EQ(details["VersionName"], graphics ? "DirectX 9.0c" : "DirectX 0.0");
      EXPECT_EQ(details["VersionNumbers"], graphics ? "4.09.00.0904" : "0.00.00.0000");
    }
    unsetenv("VEK_GL_FAULTS");
  }
}

// A context on the software renderer gives the driver's texts; each failing call has its own code
// and leaves no node; the class is unregistered whatever happened.
TEST_F(SystemCheckerTest, OpenGLReportsItsDriverOrTheFirstFailure) {
  {
    SystemChecker checker(true, true);
    ASSERT_TRUE(checker.CheckOpenGL().IsOK());
    const Variant& details = checker.GetReport()["OpenGL"]["Details"];
    EXPECT_EQ(checker.GetReport()["OpenGL"]["!Result"], "Ok");
    for (const char* key : {"Vendor", "Renderer", "Version", "Extensions"})
      EXPECT_FALSE(details[key].AsString().empty()) << key;
    EXPECT_GE(details["3DTextureSize"].AsInt(), 16);
  }
  struct Case {
    const char* mFaults;
    uint32_t mCode;
    int mForeign;  // the Windows error as an HRESULT; 0 for a plain check
  } const cases[] = {
      {"RegisterClassExA", ecCheckerOpenGLRegisterClass, int(0x80070008)},
      {"CreateWindowExA", ecCheckerOpenGLCreateWindow, int(0x80070008)},
      {"GetDC", ecCheckerOpenGLGetDC, int(0x80070591)},
      {"ChoosePixelFormat", ecCheckerOpenGLChoosePixelFormat, 0},
      {"wglCreateContext", ecCheckerOpenGLwglCreateContext, 0},
      // The first failure is the one reported.
      {"CreateWindowExA,GetDC,ChoosePixelFormat", ecCheckerOpenGLCreateWindow, int(0x80070008)},
  };
  for (const Case& c : cases) {
    setenv("VEK_GL_FAULTS", c.mFaults, 1);
    SystemChecker checker(true, true);
    EXPECT_EQ(checker.CheckOpenGL().GetCode(), c.mCode) << c.mFaults;
    EXPECT_EQ(checker.GetStatus().GetForeignCode(), c.mForeign) << c.mFaults;
    EXPECT_EQ(checker.GetReport().Find("OpenGL"), nullptr) << c.mFaults;
  }
  unsetenv("VEK_GL_FAULTS");
  SystemChecker again(true, true);
  EXPECT_TRUE(again.CheckOpenGL().IsOK());
}

// With keep cleared a failed test is forgotten at its end and the next test runs; kept, the first
// failure stops every later test, and the listings still list.
TEST_F(SystemCheckerTest, KeepDecidesWhetherAFailureStopsLaterTests) {
  SystemChecker forgetting(true, false);
  EXPECT_TRUE(forgetting.CheckNetworkCard().IsOK());
  EXPECT_EQ(forgetting.GetReport()["NetworkCard"]["!Result"].GetType(), Variant::kStringMap);
  EXPECT_TRUE(forgetting.CheckDirectSound().IsOK());
  EXPECT_EQ(forgetting.GetReport()["DXSound"]["!Result"], "Ok");

  SystemChecker keeping(true, true);
  EXPECT_EQ(keeping.CheckNetworkCard().GetCode(), ecCheckerNetworkCard);
  EXPECT_EQ(keeping.CheckDirectSound().GetCode(), ecCheckerNetworkCard);
  keeping.ListApplications();
  EXPECT_EQ(keeping.GetReport().Find("DXSound"), nullptr);
  EXPECT_NE(keeping.GetReport().Find("Apps"), nullptr);

  SystemChecker silent(false, false);
  silent.CheckNetworkCard();
  silent.ListApplications();
  EXPECT_EQ(silent.GetReport().GetCount(), 0);
}

TEST_F(SystemCheckerTest, WmiObjectsByName) {
  mHardware.Write("/sys/class/dmi/id/bios_vendor", "LENOVO\n");
  mHardware.AddNetworkInterface("eth0", 2, 1, "00:1b:21:aa:bb:cc");
  SystemChecker checker(true, true);
  EXPECT_TRUE(checker.ListWmiObjects().IsOK());
  const Variant& details = checker.GetReport()["WMI"]["Details"];
  std::vector<std::string> names;
  details.GetKeys(names);
  EXPECT_EQ(names, (std::vector<std::string>{"BIOS", "CDROMs", "ComputerSystem", "MonitorConnectionParams",
                                              "NetworkAdapters", "OperatingSystem", "Processors", "SoundDevices",
                                              "VideoControllers"}));
  EXPECT_EQ(details["BIOS"]["Manufacturer"], "LENOVO");  // the first object, not an array
  EXPECT_EQ(details["NetworkAdapters"].GetType(), Variant::kArray);
  EXPECT_EQ(details["NetworkAdapters"][0]["MACAddress"], "00:1B:21:AA:BB:CC");
  EXPECT_EQ(SystemChecker::QueryWmiObjects(9).GetType(), Variant::kInvalid);
}

// Without a dialog every entry runs; a stop requested before an entry ends the gathering there.
TEST_F(SystemCheckerTest, TheGatheringRunsEveryEntryOrStopsAtABoundary) {
  CheckerProgram program;
  std::vector<int> seen;
  EXPECT_TRUE(GatherSystemInformation(nullptr, program, [&](int inIndex) { seen.push_back(inIndex); }));
  EXPECT_EQ(seen.size(), size_t(kGatheringStepCount));
  EXPECT_EQ(program.mMessage, MBString("Diagnosis Completed."));
  std::vector<std::string> nodes;
  program.mSavedReport.GetKeys(nodes);
  std::vector<std::string> expected;
  for (const GatheringStep& step : GatheringSteps())
    if (step.mReportKey) expected.push_back(step.mReportKey);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(nodes, expected);  // OpenGL works here, so every node is there

  ProgressThreadData stopped;
  stopped.mStopRequested = true;
  CheckerProgram cancelled;
  EXPECT_FALSE(GatherSystemInformation(&stopped, cancelled));
  EXPECT_EQ(cancelled.mSavedReport.GetType(), Variant::kUndefined);
}
}  // namespace
}  // namespace vek
