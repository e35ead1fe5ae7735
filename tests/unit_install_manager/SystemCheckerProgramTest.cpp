// VekSystemChecker run as a whole on a fixture machine: the report in the saved page against a
// golden tree, the page's fixed texts, and what the program shows after saving, after an open
// that failed, after a cancelled save and after a cancelled gathering.
#include "platform/fs/PathMapping.h"
#include "tests/support/ScopedHeadlessUi.h"
#include "tests/support/FileContents.h"
#include "tests/support/HardwareFixture.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/SpawnedProgram.h"
#include "vek/FamilyConstants.h"
#include "vek/Registry.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <utime.h>

namespace vek {
namespace {

using testing::HardwareFixture;
using testing::ScopedMachineRoot;
using testing::ScopedTempFolder;

std::string Golden(const char* inName) { return vek::testing::ReadFileContents(std::string(CHECKER_DATA) + "/" + inName); }

// The code inside a report's scrambled code text, undone with the alphabet and mask table.
uint32_t DecodeReportCode(const std::string& inText) {
  const std::string alphabet = kReportCodeAlphabet;
  const auto byteAt = [&](size_t inAt) {
    return unsigned(alphabet.find(inText[inAt]) << 4 | alphabet.find(inText[inAt + 1]));
  };
  const unsigned drawn = byteAt(0);
  uint32_t code = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const unsigned mask = unsigned(kReportCodeTable[(drawn + i) & 15] << 4) | kReportCodeTable[((drawn >> 4) + 3 * i) & 15];
    code |= uint32_t((byteAt(2 + 2 * i) ^ mask) & 0xFF) << (8 * i);
  }
  return code;
}

// Every "!Result" error map of the report reduced to its code, as "0x%08x".
void ReduceResults(Variant& ioNode) {
  if (ioNode.GetType() != Variant::kStringMap) return;
  if (Variant* result = ioNode.Find("!Result"); result && result->GetType() == Variant::kStringMap) {
    const std::string text = (*result)["ErrorCode"].AsString();
    EXPECT_EQ(text.size(), 10u);
    EXPECT_FALSE((*result)["ErrorDetails"].AsString().empty() && (*result)["ErrorString"].AsString().empty());
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", DecodeReportCode(text));
    *result = code;
  }
  std::vector<std::string> keys;
  ioNode.GetKeys(keys);
  for (const std::string& key : keys) ReduceResults(*ioNode.Find(key));
}

// The report the fixture machine gives, by the rules of each check. The graphics stack is Mesa's
// OpenGL 4.5, which stands for DirectX 9.0c.
constexpr char kGoldenReport[] = R"({
 "Apps" = {"!Result" = "N/A", "Details" = {
   "Caprane Broadcaster" = !, "Caprane Playvane" = !, "CyberLink YouCam 6" = !, "Google Earth" = !,
   "Ostrivo Telvix" = !, "RealSense DCM Service" = !, "RealSense SDK Runtime Core" = !, "Skype" = "8.29.0.50",
   "Youyue" = !, "ooVoo" = !}},
 "DMACDROM" = {"!Result" = "0x00100403", "Details" = @SCSI@},
 "DMAHardDisk" = {"!Result" = "Ok", "Details" = @SCSI@},
 "DSFilterElecard" = {"!Result" = "Ok", "Details" = {
   "DecoderFilename" = "C:\\Filters\\decoder.ax", "DecoderVersion" = "2.0.0.2525",
   "DemultiplexerFilename" = "C:\\Filters\\demux.ax", "DemultiplexerVersion" = "2.0.84.30429"}},
 "DSFilterWinDVD" = {"!Result" = "0x00100407", "Details" = {"Filename" = "C:\\Filters\\dvd.ax", "Version" = "3.9.0.1"}},
 "DSFilters" = {"!Result" = "Ok", "Details" = {"Filters" = {
   "Fake Filter" = {"CLSID" = "{00000000-0000-0000-0000-0000000000A1}", "Filename" = "C:\\Filters\\fake.ax",
                    "Version" = "1.2.3.4"}}}},
 "DX" = {"!Result" = "Ok", "Details" = {"VersionName" = "DirectX 9.0c", "VersionNumbers" = "4.09.00.0904"}},
 "DXForDVDMenus" = {"!Result" = "Ok", "Details" = {"VersionName" = "DirectX 9.0c", "VersionNumbers" = "4.09.00.0904"}},
 "DXSound" = {"!Result" = "Ok"},
 "NetworkCard" = {"!Result" = "Ok", "Details" = {"PhysicalAddresses" = ["00-1b-21-aa-bb-0c"],
                                                   "PhysicalAddressesWithColon" = ["00:1b:21:aa:bb:0c"]}},
 "OS" = {"!Result" = "Ok", "Details" = {"VersionName" = "Windows 10 Professional"}, "Params" = {"Strict" = T}},
 "ResourceDll" = {"!Result" = "Ok", "Details" = {"Filename" = "@RESOURCE@",
                  "HKLM\\Software\\Vek\\Dlls" = {"VekResource" = "@RESOURCE@"}}},
 "VekFiles" = {"!Result" = "N/A", "Details" = {"c:\\vek" = {"Lumora" = {
   "Common" = {"VekTool.dll" = "3.1.4.15"}, "readme.txt" = "20240305 14:07:09"}}}},
 "VekRegistry" = {"!Result" = "N/A", "Details" = {
   "HKCU\\Software\\Vek" = {"LumoraVistaro" = {"Mode" = "blur"}},
   "HKLM\\Software\\Vek" = {"Dlls" = {"VekResource" = "@RESOURCE@"}, "InstallCommon" = "C:\\Vek\\Lumora\\Common"}}}
})";

// Port 0 holds a disk with its DMA bit, port 1 a CD-ROM without.
constexpr char kGoldenScsi[] = R"({
   "HARDWARE-DEVICEMAP-Scsi" = {
     "Scsi Port 0" = {"DMAEnabled" = 1, "Scsi Bus 0" = {"Target Id 0" = {"Logical Unit Id 0" = {
       "Identifier" = "ATA     DISK ONE        1.0 ", "Type" = "DiskPeripheral"}}}},
     "Scsi Port 1" = {"DMAEnabled" = 0, "Scsi Bus 0" = {"Target Id 0" = {"Logical Unit Id 0" = {
       "Identifier" = "HL-DT-STDVDRAM          1.00", "Type" = "CdRomPeripheral"}}}}},
   "Port 0" = {"Device 0" = {"DMA" = "Enabled", "Name" = "ATA     DISK ONE        1.0 ", "Type" = "DiskPeripheral"}},
   "Port 1" = {"Device 0" = {"DMA" = "Disabled", "Name" = "HL-DT-STDVDRAM          1.00", "Type" = "CdRomPeripheral"}}})";

class SystemCheckerProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string drive = mRoot.Path() + "/drives/c";
    const auto file = [&](const std::string& inPath, const std::string& inBytes) {
      const std::string native = drive + "/" + inPath;
      ASSERT_EQ(std::system(("mkdir -p '" + native.substr(0, native.rfind('/')) + "'").c_str()), 0);
      std::ofstream(native) << inBytes;
    };
    const auto text = [](int inScope, const std::string& inPath, const std::string& inValue) {
      ASSERT_TRUE(RegistryWriteString(inScope, MBString(inPath), MBString(inValue), 1)) << inPath;
    };
    const auto dword = [](const std::string& inKey, uint32_t inValue) {
      ASSERT_TRUE(RegistryWriteData(MBString(inKey), MBString("DMAEnabled"), 1, &inValue, 4, false, true, 1));
    };

    file("Vek/Lumora/Common/VekTool.dll", "MZ");
    file("Vek/Lumora/readme.txt", "read me");
    const utimbuf stamp{1709647629, 1709647629};  // 2024-03-05 14:07:09 UTC
    ASSERT_EQ(utime((drive + "/Vek/Lumora/readme.txt").c_str(), &stamp), 0);
    for (const char* filter : {"decoder.ax", "demux.ax", "dvd.ax", "fake.ax"}) file(std::string("Filters/") + filter, "MZ");
    std::ofstream(mRoot.Path() + "/version-table.txt")
        << "C:\\Vek\\Lumora\\Common\\VekTool.dll\t3.1.4.15\n"
        << "C:\\Filters\\decoder.ax\t2.0.0.2525\n"
        << "C:\\Filters\\demux.ax\t2.0.84.30429\n"
        << "C:\\Filters\\dvd.ax\t3.9.0.1\n"
        << "C:\\Filters\\fake.ax\t1.2.3.4\n";

    text(1, "Software\\Vek\\Dlls\\VekResource", VEK_RESOURCE_PATH);
    text(1, "Software\\Vek\\InstallCommon", "C:\\Vek\\Lumora\\Common");
    text(0, "Software\\Vek\\LumoraVistaro\\Mode", "blur");
    text(1, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{24991BA0-F0EE-44AD-9CC8-5EC50AECF6B7}\\DisplayVersion",
         "8.29.0.50");
    text(4, "CLSID\\{F50B3F13-19C4-11CF-AA9A-02608C9BABA2}\\InprocServer32\\", "C:\\Filters\\decoder.ax");
    text(4, "CLSID\\{731B8592-4001-46D4-B1A5-33EC792B4501}\\InprocServer32\\", "C:\\Filters\\demux.ax");
    text(4, "CLSID\\{0246CA20-776D-11D2-8010-00104B9B8592}\\InprocServer32\\", "C:\\Filters\\dvd.ax");
    const std::string instance = "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{00000000-0000-0000-0000-0000000000A1}\\";
    text(4, instance + "FriendlyName", "Fake Filter");
    text(4, instance + "CLSID", "{00000000-0000-0000-0000-0000000000A1}");
    text(4, "CLSID\\{00000000-0000-0000-0000-0000000000A1}\\InprocServer32\\", "C:\\Filters\\fake.ax");

    const std::string scsi = "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port ";
    text(1, scsi + "0\\Scsi Bus 0\\Target Id 0\\Logical Unit Id 0\\Identifier", "ATA     DISK ONE        1.0 ");
    text(1, scsi + "0\\Scsi Bus 0\\Target Id 0\\Logical Unit Id 0\\Type", "DiskPeripheral");
    text(1, scsi + "1\\Scsi Bus 0\\Target Id 0\\Logical Unit Id 0\\Identifier", "HL-DT-STDVDRAM          1.00");
    text(1, scsi + "1\\Scsi Bus 0\\Target Id 0\\Logical Unit Id 0\\Type", "CdRomPeripheral");
    dword(scsi + "0", 1);
    dword(scsi + "1", 0);

    mHardware.AddNetworkInterface("eth0", 2, 1, "00:1b:21:aa:bb:0c");
    for (int view : {1, 2})
      ASSERT_TRUE(RegistryWriteString(1, MBString("Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\2\\ServiceName"),
                                      MBString("eth0"), view));

    mOpener = mFolder.Write("opener", "#!/bin/sh\necho \"$@\" >> " + mFolder.File("opened") + "\nexit $(cat " +
                                          mFolder.File("opener-answer") + ")\n");
    ASSERT_EQ(chmod(mOpener.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((mRoot.Path() + "/system").c_str(), 0755) == 0 || errno == EEXIST, true);
    std::ofstream(mRoot.Path() + "/system/opener") << mOpener << "\n";
    setenv("HOME", mHome.Path().c_str(), 1);
    setenv("TZ", "UTC", 1);
    setenv("VEK_AUDIO_OUTPUT", "null", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("VEK_UI_LOG", mFolder.File("transcript.jsonl").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEK_UI_SCRIPT");
    unsetenv("VEK_UI_LOG");
    unsetenv("TZ");
  }

  // Runs the program with a dialog script and the opener's exit code.
  void Run(const std::string& inScript, int inOpenerAnswer) {
    mFolder.Write("opener-answer", std::to_string(inOpenerAnswer));
    mFolder.Write("transcript.jsonl", "");
    setenv("VEK_UI_SCRIPT", mFolder.Write("script", inScript).c_str(), 1);
    ASSERT_EQ(testing::RunProgram(CHECKER_PROGRAM, {}, 240000, mFolder.File("out.txt").c_str()), 0);
  }
  std::vector<std::string> Lines(const std::string& inEvent) const {
    return testing::ScopedHeadlessUi::EventLines(mFolder.Read("transcript.jsonl"), inEvent);
  }

  ScopedMachineRoot mRoot;
  HardwareFixture mHardware;
  ScopedTempFolder mFolder;
  ScopedTempFolder mHome;
  std::string mOpener;
};

TEST_F(SystemCheckerProgramTest, AWholeRunSavesTheGoldenReportAndOpensIt) {
  const std::string page = mFolder.File("report.html");
  Run("save path=\"" + page + "\"", 0);

  // Progress ends with "Done" at 85; nothing is shown after an open that worked.
  EXPECT_NE(Lines("text").back().find("\"text\":\"Done\""), std::string::npos);
  EXPECT_EQ(Lines("progress").back().find("\"pos\":85"), Lines("progress").back().find("\"pos\":"));
  EXPECT_TRUE(Lines("beep").empty());
  EXPECT_EQ(mFolder.Read("opened"), page + "\n");

  const std::string bytes = vek::testing::ReadFileContents(page);
  const std::string lead = Golden("page-head.html") + std::string(kSupportSite) + "/support/diag_results.html" +
                           Golden("page-middle.html");
  const std::string tail = Golden("page-tail.html");
  ASSERT_GT(bytes.size(), lead.size() + tail.size());
  EXPECT_EQ(bytes.substr(0, lead.size()), lead);
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
  std::string field = bytes.substr(lead.size(), bytes.size() - lead.size() - tail.size());
  field = std::regex_replace(field, std::regex("&#([0-9]+);"), "\x01$1\x02");
  std::string decoded;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\x01') {
      decoded += field[i];
      continue;
    }
    const size_t end = field.find('\x02', i);
    decoded += char(std::stoi(field.substr(i + 1, end - i - 1)));
    i = end;
  }
  Variant report;
  ASSERT_TRUE(report.FromText(decoded, nullptr));

  EXPECT_TRUE(std::regex_match(report["!Date"].AsString(), std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d")));
  EXPECT_EQ(report["!MachineName"].GetType(), Variant::kString);
  // The machine's own facts: shapes only.
  EXPECT_EQ(report["Monitors"]["!Result"], "N/A");
  EXPECT_EQ(report["Monitors"]["Details"]["Adapters"].GetType(), Variant::kArray);
  EXPECT_EQ(report["WMI"]["!Result"], "Ok");
  EXPECT_EQ(report["WMI"]["Details"].GetCount(), 9);
  EXPECT_EQ(report["OpenGL"]["!Result"], "Ok");
  EXPECT_FALSE(report["OpenGL"]["Details"]["Renderer"].AsString().empty());
  for (const char* key : {"!Date", "!MachineName", "Monitors", "WMI", "OpenGL"}) report.Child(key).Clear();
  report.RemoveNullEntries();
  ReduceResults(report);

  std::string golden = std::regex_replace(kGoldenReport, std::regex("@SCSI@"), kGoldenScsi);
  golden = std::regex_replace(golden, std::regex("@RESOURCE@"), VEK_RESOURCE_PATH);
  Variant expected;
  std::string error;
  ASSERT_TRUE(expected.FromText(golden, &error)) << error;
  std::vector<std::string> keys, expectedKeys;
  report.GetKeys(keys);
  expected.GetKeys(expectedKeys);
  ASSERT_EQ(keys, expectedKeys);
  for (const std::string& key : keys) EXPECT_EQ(report[key], expected[key]) << key;
}

TEST_F(SystemCheckerProgramTest, WhatIsShownAfterSaving) {
  const std::string page = mFolder.File("shown.html");
  struct Case {
    const char* mWhat;
    std::string mScript;
    int mOpenerAnswer;
    bool mSaved;
    std::string mCaption;
    std::string mText;
    int mBeep;
  } const cases[] = {
      {"not opened", "save path=\"" + page + "\"", 1, true, "Lumora Diagnostic Tool",
       "Diagnostic information saved to \\\"" + page + "\\\".Please attach \\\"" + page +
           "\\\" to an email and send it to " + kSupportEmail + ".",
       64},
      {"save cancelled", "save cancel", 0, false, "Lumora Diagnostic Tool - Gathering Information...",
       "Diagnostic information was not saved.", 48},
  };
  for (const Case& c : cases) {
    unlink(page.c_str());
    Run(c.mScript, c.mOpenerAnswer);
    struct stat info;
    EXPECT_EQ(stat(page.c_str(), &info) == 0, c.mSaved) << c.mWhat;
    const std::vector<std::string> boxes = Lines("open");
    ASSERT_EQ(boxes.size(), 2u) << c.mWhat;  // the progress dialog and one box
    EXPECT_NE(boxes[1].find("\"kind\":\"msgbox\",\"caption\":\"" + c.mCaption + "\""), std::string::npos) << boxes[1];
    EXPECT_NE(boxes[1].find("\"text\":\"" + c.mText + "\""), std::string::npos) << boxes[1];
    EXPECT_NE(boxes[1].find("\"text\":\"OK\""), std::string::npos) << boxes[1];
    ASSERT_EQ(Lines("beep").size(), 1u) << c.mWhat;
    EXPECT_NE(Lines("beep")[0].find("\"type\":" + std::to_string(c.mBeep)), std::string::npos) << c.mWhat;
  }
}

TEST_F(SystemCheckerProgramTest, ACancelledGatheringSavesAndShowsNothing) {
  Run("progress progress=30 press=2", 0);
  EXPECT_EQ(Lines("end").at(0).find("\"result\":65538") != std::string::npos, true) << Lines("end").at(0);
  EXPECT_TRUE(Lines("save-request").empty());
  EXPECT_EQ(Lines("open").size(), 1u);
  EXPECT_TRUE(Lines("beep").empty());
}

}  // namespace
}  // namespace vek
