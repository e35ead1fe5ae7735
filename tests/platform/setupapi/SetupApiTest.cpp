// The device-installation layer: the INF reader, device nodes and their properties, the driver
// store, and drivers bound to nodes running under the service supervisor.
#include "tests/platform/scm/ScmTestSupport.h"

#include "platform/fs/PathMapping.h"
#include "platform/registry/Registry.h"
#include "platform/setupapi/DeviceNodes.h"
#include "platform/setupapi/SetupApi.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace platform::setupapi {
namespace {

using registry::ToUtf16;
using registry::ToUtf8;
using scm::testing::ScmTest;
using scm::testing::WaitUntil;

void WriteFile(const std::string& inPath, const std::string& inText, mode_t inMode = 0600) {
  std::ofstream(inPath, std::ios::binary) << inText;
  chmod(inPath.c_str(), inMode);
}

std::u16string Field(HINF inInf, const char16_t* inSection, const char16_t* inKey, DWORD inIndex) {
  INFCONTEXT context{};
  if (!SetupFindFirstLine(inInf, inSection, inKey, &context)) return u"<no line>";
  char16_t buffer[256];
  if (!SetupGetStringField(&context, inIndex, buffer, 256, nullptr)) return u"<no field>";
  return buffer;
}

std::string StoreFolder() { return fs::ToNativePath(DriverStoreFolder()); }

class SetupApiTest : public ScmTest {
protected:
  // A driver package in a folder of its own: a program that runs until it is stopped, and an
  // INF serving inHardwareId with it.
  std::string MakePackage(const std::string& inName, const std::string& inHardwareId, const std::string& inVersion = "1.0",
                          const std::string& inInstallLines = "") {
    const std::string folder = mRoot.Path() + "/" + inName;
    mkdir(folder.c_str(), 0700);
    WriteFile(folder + "/TestDriver", "#!/bin/sh\nexec sleep 600\n", 0700);
    WriteFile(folder + "/test.inf",
              "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Image\r\n"
              "ClassGuid={6bdd1fc6-810f-11d0-bec7-08002be2092f}\r\nCatalogFile=test.cat\r\nDriverVer=01/01/2026," +
                  inVersion + "\r\n[Manufacturer]\r\n%Mfg%=Models,NTamd64\r\n[Models.NTamd64]\r\n%Desc%=Install," +
                  inHardwareId + "\r\n[Install.NT]\r\n" + inInstallLines + "[Install.NT.Services]\r\nAddService=TestDriver,2,Service\r\n"
                  "[Service]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\nServiceBinary=%13%\\TestDriver\r\n"
                  "[Strings]\r\nMfg=\"Test maker\"\r\nDesc=\"Test device\"\r\n");
    return folder + "/test.inf";
  }

  // Registers a root node of the Image class carrying inHardwareIds; returns its instance id.
  std::u16string RegisterNode(const std::vector<std::u16string>& inHardwareIds) {
    const GUID image{0x6bdd1fc6, 0x810f, 0x11d0, {0xbe, 0xc7, 0x08, 0x00, 0x2b, 0xe2, 0x09, 0x2f}};
    HDEVINFO list = SetupDiCreateDeviceInfoList(&image, nullptr);
    SP_DEVINFO_DATA device{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
    EXPECT_TRUE(SetupDiCreateDeviceInfo(list, u"Image", &image, nullptr, nullptr, DICD_GENERATE_ID, &device));
    const std::vector<uint8_t> ids = MultiStringBytes(inHardwareIds);
    EXPECT_TRUE(SetupDiSetDeviceRegistryProperty(list, &device, SPDRP_HARDWAREID, ids.data(), static_cast<DWORD>(ids.size())));
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, list, &device));
    SetupDiDestroyDeviceInfoList(list);
    std::vector<std::u16string> nodes;
    ListDeviceNodes(nodes);
    return nodes.empty() ? std::u16string() : nodes.back();
  }

  // The status and problem of a node, through a fresh device list.
  std::pair<DWORD, DWORD> Status(const std::u16string& inInstanceId) {
    HDEVINFO all = SetupDiGetClassDevsEx(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES, nullptr, nullptr, nullptr);
    std::pair<DWORD, DWORD> result{0xFFFFFFFF, 0xFFFFFFFF};
    std::vector<std::u16string> nodes;
    ListDeviceNodes(nodes);
    for (DWORD i = 0; i < nodes.size(); ++i) {
      SP_DEVINFO_DATA device{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
      if (nodes[i] == inInstanceId && SetupDiEnumDeviceInfo(all, i, &device)) {
        CM_Get_DevNode_Status(&result.first, &result.second, device.DevInst, 0);
      }
    }
    SetupDiDestroyDeviceInfoList(all);
    return result;
  }

  // Enables or disables a node; returns the install flags the change left.
  DWORD Change(const std::u16string& inInstanceId, DWORD inChange) {
    HDEVINFO all = SetupDiGetClassDevsEx(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES, nullptr, nullptr, nullptr);
    std::vector<std::u16string> nodes;
    ListDeviceNodes(nodes);
    DWORD flags = 0xFFFFFFFF;
    for (DWORD i = 0; i < nodes.size(); ++i) {
      if (nodes[i] != inInstanceId) continue;
      SP_DEVINFO_DATA device{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
      SetupDiEnumDeviceInfo(all, i, &device);
      SP_PROPCHANGE_PARAMS params{{sizeof(SP_CLASSINSTALL_HEADER), DIF_PROPERTYCHANGE}, inChange, DICS_FLAG_CONFIGSPECIFIC, 0};
      EXPECT_TRUE(SetupDiSetClassInstallParams(all, &device, &params.ClassInstallHeader, sizeof params));
      EXPECT_TRUE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, all, &device));
      SP_DEVINSTALL_PARAMS_W install{};
      install.cbSize = sizeof install;
      EXPECT_TRUE(SetupDiGetDeviceInstallParams(all, &device, &install));
      flags = install.Flags;
    }
    SetupDiDestroyDeviceInfoList(all);
    return flags;
  }

  DWORD DriverState() { return ServiceStateOf(u"TestDriver"); }
  // Asked on a fresh connection: the supervisor may have been started again meanwhile.
  DWORD ServiceStateOf(const std::u16string& inName) {
    scm::testing::ScHandle manager, service;
    scm::SERVICE_STATUS status{};
    if (scm::OpenSCManager(scm::SC_MANAGER_CONNECT, manager.Out()) != scm::NO_ERROR ||
        scm::OpenService(manager, inName, scm::SERVICE_QUERY_STATUS, service.Out()) != scm::NO_ERROR ||
        scm::QueryServiceStatus(service, &status) != scm::NO_ERROR) {
      return 0;
    }
    return status.dwCurrentState;
  }
  using ScmTest::Status;
};

TEST_F(SetupApiTest, InfReaderTakesSectionsKeysQuotesContinuationsAndStrings) {
  const std::string folder = mRoot.Path();
  WriteFile(folder + "/a.inf",
            "; a comment line\n[version]\nSignature = \"$Chicago$\" ; trailing comment\n"
            "[Data]\nPlain = one, \"two, with comma\" , \"say \"\"hi\"\"\"\n"
            "Joined = first, \\\n   second\nbare1, bare2\nText = %Name% and %%, %Unknown%\n"
            "[DATA]\nLater = merged\n[Strings]\nname = \"Lumo ; not a comment\"\n");
  uint32_t errorLine = 0;
  HINF inf = SetupOpenInfFile(ToUtf16(folder + "/a.inf").c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
  ASSERT_NE(inf, kInvalidInf) << std::hex << GetLastError();
  struct Case {
    const char16_t* mKey;
    DWORD mIndex;
    std::u16string mText;
  };
  const Case cases[] = {
      {u"plain", 0, u"Plain"},
      {u"Plain", 1, u"one"},
      {u"Plain", 2, u"two, with comma"},
      {u"Plain", 3, u"say \"hi\""},
      {u"Plain", 4, u"<no field>"},
      {u"Joined", 2, u"second"},
      {nullptr, 1, u"one"},  // the first line of the section
      {u"Text", 1, u"Lumo ; not a comment and %"},
      {u"Text", 2, u"%Unknown%"},
      {u"Later", 1, u"merged"},  // sections of one name are one section
      {u"Missing", 1, u"<no line>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(Field(inf, u"Data", c.mKey, c.mIndex)), ToUtf8(c.mText)) << (c.mKey ? ToUtf8(c.mKey) : "first") << " " << c.mIndex;
  }
  // A line without "=" has no key; its fields count from 1.
  INFCONTEXT context{};
  ASSERT_TRUE(SetupFindFirstLine(inf, u"Data", nullptr, &context));
  context.Line = 2;
  char16_t small[3];
  DWORD required = 0;
  EXPECT_FALSE(SetupGetStringField(&context, 1, small, 3, &required));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(required, 6u);  // "bare1" and its terminator
  SetupCloseInfFile(inf);

  struct Bad {
    const char* mText;
    DWORD mStyle;
    DWORD mError;
    uint32_t mLine;
  };
  const Bad bad[] = {
      {"key = value\n[Version]\nSignature=\"$Windows NT$\"\n", INF_STYLE_WIN4, ERROR_EXPECTED_SECTION_NAME, 1},
      {"[Version]\nSignature=\"$Windows NT$\"\n\n[Broken\n", INF_STYLE_WIN4, ERROR_BAD_SECTION_NAME_LINE, 4},
      {"[Version]\nSignature=\"$Windows 3$\"\n", INF_STYLE_WIN4, ERROR_WRONG_INF_STYLE, 0},
  };
  for (const Bad& b : bad) {
    WriteFile(folder + "/b.inf", b.mText);
    errorLine = 99;
    EXPECT_EQ(SetupOpenInfFile(ToUtf16(folder + "/b.inf").c_str(), nullptr, b.mStyle, &errorLine), kInvalidInf) << b.mText;
    EXPECT_EQ(GetLastError(), b.mError) << b.mText;
    EXPECT_EQ(errorLine, b.mLine) << b.mText;
  }
  // UTF-16 with its mark reads like UTF-8; a bare name is looked up in the driver store.
  std::string wide = "\xFF\xFE";
  for (char c : std::string("[Version]\r\nSignature=\"$Windows NT$\"\r\nCatalogFile=w.cat\r\n")) wide += std::string{c, '\0'};
  mkdir(fs::ToNativePath("C:\\Windows").c_str(), 0700);
  mkdir(StoreFolder().c_str(), 0700);
  WriteFile(StoreFolder() + "/oem7.inf", wide);
  inf = SetupOpenInfFile(u"oem7.inf", nullptr, INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, kInvalidInf);
  EXPECT_EQ(ToUtf8(Field(inf, u"Version", u"CatalogFile", 1)), "w.cat");
  SetupCloseInfFile(inf);
}

TEST_F(SetupApiTest, NodesAreRegisteredWithGeneratedIdsAndKeepTheirProperties) {
  const std::u16string first = RegisterNode({u"TEST\\ID", u"Other"});
  const std::u16string second = RegisterNode({u"TEST\\ID"});
  EXPECT_EQ(ToUtf8(first), "ROOT\\IMAGE\\0000");
  EXPECT_EQ(ToUtf8(second), "ROOT\\IMAGE\\0001");
  EXPECT_EQ(ReadNodeTexts(first, kHardwareIdValue), (std::vector<std::u16string>{u"TEST\\ID", u"Other"}));
  EXPECT_EQ(ReadNodeText(first, u"ClassGUID"), u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}");

  // A property larger than the buffer: its size comes back with ERROR_INSUFFICIENT_BUFFER.
  HDEVINFO all = SetupDiGetClassDevsEx(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES, nullptr, nullptr, nullptr);
  ASSERT_NE(all, kInvalidDeviceInfoSet);
  SP_DEVINFO_DATA device{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
  ASSERT_TRUE(SetupDiEnumDeviceInfo(all, 0, &device));
  EXPECT_FALSE(SetupDiEnumDeviceInfo(all, 2, &device));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(all, 0, &device));
  uint8_t buffer[8];
  DWORD type = 0, required = 0;
  EXPECT_FALSE(SetupDiGetDeviceRegistryProperty(all, &device, SPDRP_HARDWAREID, &type, buffer, sizeof buffer, &required));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(required, (7u + 1 + 5 + 1 + 1) * 2);
  EXPECT_FALSE(SetupDiGetDeviceRegistryProperty(all, &device, SPDRP_SERVICE, &type, buffer, sizeof buffer, &required));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);  // no driver yet

  // Unbound: it has a problem, a failed installation; disabled, the problem says so.
  DWORD status = 0, problem = 0;
  ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0), CR_SUCCESS);
  EXPECT_EQ(status, DN_ROOT_ENUMERATED | DN_HAS_PROBLEM | DN_DISABLEABLE | DN_REMOVABLE);
  EXPECT_EQ(problem, CM_PROB_FAILED_INSTALL);
  EXPECT_EQ(Change(first, DICS_DISABLE), 0u);
  EXPECT_EQ(Status(first), std::make_pair(DN_ROOT_ENUMERATED | DN_HAS_PROBLEM | DN_DISABLEABLE | DN_REMOVABLE, CM_PROB_DISABLED));

  // Removed: the list it was read in goes on with the next one.
  SP_REMOVEDEVICE_PARAMS remove{{sizeof(SP_CLASSINSTALL_HEADER), DIF_REMOVE}, DI_REMOVEDEVICE_GLOBAL, 0};
  ASSERT_TRUE(SetupDiSetClassInstallParams(all, &device, &remove.ClassInstallHeader, sizeof remove));
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, all, &device));
  EXPECT_FALSE(DeviceNodeExists(first));
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0), CR_NO_SUCH_DEVNODE);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(all, 1, &device));
  EXPECT_TRUE(SetupDiGetDeviceRegistryProperty(all, &device, SPDRP_HARDWAREID, &type, nullptr, 0, &required) ||
              GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  SetupDiDestroyDeviceInfoList(all);

  setenv("VEK_SETUPAPI_FAULTS", "no-list", 1);
  EXPECT_EQ(SetupDiGetClassDevsEx(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES, nullptr, nullptr, nullptr), kInvalidDeviceInfoSet);
  unsetenv("VEK_SETUPAPI_FAULTS");
}

TEST_F(SetupApiTest, BoundDriversRunWhileTheirNodeIsEnabledAndStartWithTheSupervisor) {
  StartSupervisor();
  const std::string inf = MakePackage("package", "TEST\\ID");
  const std::u16string node = RegisterNode({u"TEST\\ID"});
  const std::u16string other = RegisterNode({u"OTHER\\ID"});
  BOOL reboot = 1;
  // The id matches without regard to case, as Plug and Play matches it.
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevices(nullptr, u"test\\id", ToUtf16(inf).c_str(), 0, &reboot)) << std::hex << GetLastError();
  EXPECT_FALSE(reboot);
  EXPECT_EQ(ReadNodeText(node, kServiceValue), u"TestDriver");
  EXPECT_EQ(ReadNodeText(node, kInfPathValue), u"oem0.inf");
  EXPECT_EQ(ReadNodeText(node, u"DeviceDesc"), u"Test device");
  EXPECT_EQ(ReadNodeText(other, kServiceValue), u"");
  EXPECT_EQ(DriverState(), scm::SERVICE_RUNNING);
  const DWORD running = DN_ROOT_ENUMERATED | DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE | DN_REMOVABLE;
  EXPECT_EQ(Status(node), std::make_pair(running, 0u));

  // The same package again is the same store copy; another version is a new one.
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevices(nullptr, u"TEST\\ID", ToUtf16(inf).c_str(), 0, nullptr));
  struct stat st {};
  EXPECT_NE(stat((StoreFolder() + "/oem1.inf").c_str(), &st), 0);
  const std::string newer = MakePackage("newer", "TEST\\ID", "2.0");
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevices(nullptr, u"TEST\\ID", ToUtf16(newer).c_str(), 0, nullptr));
  EXPECT_EQ(ReadNodeText(node, kInfPathValue), u"oem1.inf");
  EXPECT_EQ(DriverState(), scm::SERVICE_RUNNING);
  {
    // A host that crashes comes back, later each time, and stays down after the third crash in
    // ten minutes.
    scm::testing::ScHandle manager, service;
    ASSERT_EQ(scm::OpenSCManager(scm::SC_MANAGER_CONNECT, manager.Out()), scm::NO_ERROR);
    ASSERT_EQ(scm::OpenService(manager, u"TestDriver", scm::SERVICE_QUERY_CONFIG, service.Out()), scm::NO_ERROR);
    scm::FailureActions actions;
    ASSERT_EQ(scm::QueryServiceFailureActions(service, actions), scm::NO_ERROR);
    EXPECT_EQ(actions.mResetPeriod, 600u);
    const std::vector<std::pair<DWORD, DWORD>> expected = {
        {scm::SC_ACTION_RESTART, 500}, {scm::SC_ACTION_RESTART, 2000}, {scm::SC_ACTION_RESTART, 10000}, {scm::SC_ACTION_NONE, 0}};
    std::vector<std::pair<DWORD, DWORD>> got;
    for (const scm::SC_ACTION& action : actions.mActions) got.emplace_back(action.Type, action.Delay);
    EXPECT_EQ(got, expected);
  }

  // Packages: one no node uses goes; one in use stays unless forced; only OEM packages.
  EXPECT_TRUE(SetupUninstallOEMInf(u"OEM0.INF", 0, nullptr));
  EXPECT_FALSE(SetupUninstallOEMInf(u"oem1.inf", 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INF_IN_USE_BY_DEVICES);
  EXPECT_FALSE(SetupUninstallOEMInf(u"test.inf", 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetupUninstallOEMInf(u"oem0.inf", 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // Disabled, its driver stops; at the next start of the machine it stays stopped, and enabled it
  // starts with the supervisor.
  EXPECT_EQ(Change(node, DICS_DISABLE), 0u);
  EXPECT_EQ(DriverState(), scm::SERVICE_STOPPED);
  EXPECT_EQ(Status(node).second, CM_PROB_DISABLED);
  StopSupervisor();
  StartSupervisor();
  EXPECT_EQ(DriverState(), scm::SERVICE_STOPPED);
  WriteNodeNumber(node, kConfigFlagsValue, 0);
  StopSupervisor();
  StartSupervisor();
  EXPECT_TRUE(WaitUntil([&] { return DriverState() == scm::SERVICE_RUNNING; }, 10000));

  // Without a supervisor a change is kept and asks for a restart.
  StopSupervisor();
  EXPECT_EQ(Change(node, DICS_DISABLE), DI_NEEDRESTART);
  EXPECT_FALSE(IsNodeEnabled(node));
  EXPECT_TRUE(SetupUninstallOEMInf(u"oem1.inf", SUOI_FORCEDELETE, nullptr));
}

// The 64-bit view's value of a machine key, as raw bytes; empty when it is missing.
std::vector<uint8_t> MachineValue(const std::u16string& inKey, const std::u16string& inName, DWORD* outType = nullptr) {
  registry::HKEY key = nullptr;
  if (registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, inKey, 0, registry::KEY_READ | registry::KEY_WOW64_64KEY, &key) != 0) return {};
  std::vector<uint8_t> bytes(512);
  uint32_t size = uint32_t(bytes.size()), type = 0;
  const bool read = registry::RegQueryValueEx(key, inName, &type, bytes.data(), &size) == 0;
  registry::RegCloseKey(key);
  if (outType) *outType = type;
  bytes.resize(read ? size : 0);
  return bytes;
}

std::vector<uint8_t> Utf16Bytes(const std::u16string& inText) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(inText.data());
  return std::vector<uint8_t>(bytes, bytes + inText.size() * sizeof(char16_t));
}

TEST_F(SetupApiTest, APackagesAddRegLinesAreWrittenWithItsDriverAndABadOneChangesNothing) {
  StartSupervisor();
  RegisterNode({u"TEST\\ID"});
  const std::string inf = MakePackage("package", "TEST\\ID", "1.0",
                                      "AddReg=Keys\r\n[Keys]\r\n"
                                      "HKLM,\"SYSTEM\\CurrentControlSet\\Services\\TestKey\",Pages,0x00010000,\"{A}\",\"{B}\"\r\n"
                                      "HKLM,\"SYSTEM\\CurrentControlSet\\Services\\TestKey\",Count,0x00010001,7\r\n"
                                      "HKCR,\"CLSID\\{C}\\InprocServer32\",,0,\"%13%\\lib\\page.so\"\r\n");
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevices(nullptr, u"TEST\\ID", ToUtf16(inf).c_str(), 0, nullptr)) << std::hex << GetLastError();
  DWORD type = 0;
  EXPECT_EQ(MachineValue(u"SYSTEM\\CurrentControlSet\\Services\\TestKey", u"Pages", &type),
            Utf16Bytes(std::u16string(u"{A}\0{B}\0\0", 9)));
  EXPECT_EQ(type, registry::REG_MULTI_SZ);
  const uint32_t seven = 7;
  EXPECT_EQ(MachineValue(u"SYSTEM\\CurrentControlSet\\Services\\TestKey", u"Count", &type),
            std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&seven), reinterpret_cast<const uint8_t*>(&seven) + 4));
  EXPECT_EQ(type, registry::REG_DWORD);
  // A value that starts with a folder number names the file where the package lies.
  EXPECT_EQ(MachineValue(u"Software\\Classes\\CLSID\\{C}\\InprocServer32", u""),
            Utf16Bytes(ToUtf16(mRoot.Path() + "/package/lib/page.so") + std::u16string(1, u'\0')));

  struct Case {
    const char* mWhat;
    const char* mLines;
  } const cases[] = {
      {"a root the layer does not write", "AddReg=Keys\r\n[Keys]\r\nHKU,\"Software\\X\",A,0,b\r\n"},
      {"unknown flags", "AddReg=Keys\r\n[Keys]\r\nHKLM,\"Software\\X\",A,0x4,b\r\n"},
      {"a number that is none", "AddReg=Keys\r\n[Keys]\r\nHKLM,\"Software\\X\",A,0x00010001,b\r\n"},
      {"a missing section", "AddReg=Nowhere\r\n"},
  };
  for (const Case& c : cases) {
    const std::string bad = MakePackage(std::string("bad") + std::to_string(&c - cases), "TEST\\ID", "3.0",
                                        std::string("AddReg=Fine\r\n[Fine]\r\nHKLM,\"Software\\X\",Fine,0,yes\r\n") + c.mLines);
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevices(nullptr, u"TEST\\ID", ToUtf16(bad).c_str(), 0, nullptr)) << c.mWhat;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.mWhat;
    EXPECT_TRUE(MachineValue(u"Software\\X", u"Fine").empty()) << c.mWhat;
  }
  // None of them was kept in the store.
  struct stat st {};
  EXPECT_NE(stat((StoreFolder() + "/oem1.inf").c_str(), &st), 0);
}

TEST_F(SetupApiTest, APackageLeavingTheStoreTakesWhatItsUninstallSectionNamesOnceNoNodeIsLeft) {
  StartSupervisor();
  const std::u16string node = RegisterNode({u"TEST\\ID"});
  const std::string keys =
      "AddReg=Keys\r\n[Keys]\r\n"
      "HKLM,\"SYSTEM\\CurrentControlSet\\Services\\TestKey\",Pages,0x00010000,\"{A}\"\r\n"
      "HKLM,\"SYSTEM\\CurrentControlSet\\Services\\TestKey\\Sub\",Deep,0,x\r\n"
      "HKLM,\"Software\\Kept\",Gone,0,x\r\n"
      "HKLM,\"Software\\Kept\",Stays,0,x\r\n"
      "HKCR,\"CLSID\\{C}\\InprocServer32\",,0,page.so\r\n"
      "HKCR,\"CLSID\\{D}\",,0,other\r\n";
  const std::string uninstall =
      "[DefaultUninstall.NTamd64]\r\nDelReg=Gone\r\n"
      "[DefaultUninstall.NTamd64.Services]\r\nDelService=TestDriver\r\n"
      "[Gone]\r\nHKLM,\"SYSTEM\\CurrentControlSet\\Services\\TestKey\"\r\n"
      "HKLM,\"Software\\Kept\",Gone\r\nHKCR,\"CLSID\\{C}\"\r\n";
  const std::string inf = MakePackage("package", "TEST\\ID", "1.0", keys + uninstall);
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevices(nullptr, u"TEST\\ID", ToUtf16(inf).c_str(), 0, nullptr)) << std::hex << GetLastError();
  ASSERT_EQ(DriverState(), scm::SERVICE_RUNNING);

  // An update's newer copy takes over the node; the older copy leaves the store alone.
  const std::string newer = MakePackage("newer", "TEST\\ID", "2.0", keys + uninstall);
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevices(nullptr, u"TEST\\ID", ToUtf16(newer).c_str(), 0, nullptr));
  ASSERT_TRUE(SetupUninstallOEMInf(u"oem0.inf", 0, nullptr));
  EXPECT_FALSE(MachineValue(u"SYSTEM\\CurrentControlSet\\Services\\TestKey", u"Pages").empty());
  EXPECT_EQ(DriverState(), scm::SERVICE_RUNNING);

  // The node goes; the package after it takes its keys, its value and its service, nothing else.
  HDEVINFO all = SetupDiGetClassDevsEx(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES, nullptr, nullptr, nullptr);
  SP_DEVINFO_DATA device{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
  ASSERT_TRUE(SetupDiEnumDeviceInfo(all, 0, &device));
  SP_REMOVEDEVICE_PARAMS remove{{sizeof(SP_CLASSINSTALL_HEADER), DIF_REMOVE}, DI_REMOVEDEVICE_GLOBAL, 0};
  ASSERT_TRUE(SetupDiSetClassInstallParams(all, &device, &remove.ClassInstallHeader, sizeof remove));
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, all, &device));
  SetupDiDestroyDeviceInfoList(all);
  ASSERT_FALSE(DeviceNodeExists(node));
  ASSERT_TRUE(SetupUninstallOEMInf(u"oem1.inf", 0, nullptr)) << std::hex << GetLastError();
  const auto exists = [](const std::u16string& inKey) {
    registry::HKEY key = nullptr;
    if (registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, inKey, 0, registry::KEY_READ | registry::KEY_WOW64_64KEY,
                               &key) != 0)
      return false;
    registry::RegCloseKey(key);
    return true;
  };
  EXPECT_FALSE(exists(u"SYSTEM\\CurrentControlSet\\Services\\TestKey"));
  EXPECT_FALSE(exists(u"Software\\Classes\\CLSID\\{C}"));
  EXPECT_TRUE(exists(u"Software\\Classes\\CLSID\\{D}"));
  EXPECT_TRUE(MachineValue(u"Software\\Kept", u"Gone").empty());
  EXPECT_FALSE(MachineValue(u"Software\\Kept", u"Stays").empty());
  EXPECT_EQ(ServiceStateOf(u"TestDriver"), 0u);
  EXPECT_FALSE(exists(u"SYSTEM\\CurrentControlSet\\Services\\TestDriver"));

  // A bad uninstall section keeps the package in the store and changes nothing.
  struct Case {
    const char* mWhat;
    const char* mLines;
  } const cases[] = {
      {"a root the layer does not write", "DelReg=Fine,Bad\r\n[Bad]\r\nHKU,\"Software\\X\"\r\n"},
      {"a top-level key", "DelReg=Fine,Bad\r\n[Bad]\r\nHKLM,SYSTEM\r\n"},
      {"an empty part", "DelReg=Fine,Bad\r\n[Bad]\r\nHKLM,\"Software\\Kept\\\"\r\n"},
      {"a missing section", "DelReg=Fine,Nowhere\r\n"},
      {"a service without a name", "DelReg=Fine\r\n[DefaultUninstall.NTamd64.Services]\r\nDelService=\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mWhat);
    const std::u16string other = RegisterNode({u"TEST\\ID"});
    const std::string bad = MakePackage(std::string("bad") + std::to_string(&c - cases), "TEST\\ID", "3.0",
                                        std::string("[DefaultUninstall.NTamd64]\r\n") + c.mLines +
                                            "[Fine]\r\nHKLM,\"Software\\Kept\",Stays\r\n");
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevices(nullptr, u"TEST\\ID", ToUtf16(bad).c_str(), 0, nullptr));
    HDEVINFO list = SetupDiGetClassDevsEx(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES, nullptr, nullptr, nullptr);
    SP_DEVINFO_DATA one{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
    ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 0, &one));
    ASSERT_TRUE(SetupDiSetClassInstallParams(list, &one, &remove.ClassInstallHeader, sizeof remove));
    ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, list, &one));
    SetupDiDestroyDeviceInfoList(list);
    ASSERT_FALSE(DeviceNodeExists(other));
    std::vector<std::string> stored;
    for (const auto& entry : std::filesystem::directory_iterator(StoreFolder())) stored.push_back(entry.path().filename());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(SetupUninstallOEMInf(ToUtf16(stored[0]).c_str(), 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_FALSE(MachineValue(u"Software\\Kept", u"Stays").empty());
    // Taken out by hand for the next case.
    std::filesystem::remove(StoreFolder() + "/" + stored[0]);
  }
}

TEST_F(SetupApiTest, DriverUpdatesFailWithTheCodesCallersMap) {
  StartSupervisor();
  const std::string inf = MakePackage("package", "TEST\\ID");
  RegisterNode({u"TEST\\ID"});
  struct Case {
    const char* mWhat;
    const char16_t* mHardwareId;
    std::string mInf;
    DWORD mFlags;
    const char* mFaults;
    DWORD mError;
  };
  const Case cases[] = {
      {"missing INF", u"TEST\\ID", mRoot.Path() + "/none.inf", 0, nullptr, ERROR_FILE_NOT_FOUND},
      {"no node carries the id", u"NOBODY\\ID", inf, 0, nullptr, ERROR_NO_MORE_ITEMS},
      {"unknown flags", u"TEST\\ID", inf, 0x10, nullptr, ERROR_INVALID_FLAGS},
      {"injected failure", u"TEST\\ID", inf, 0, "update-error=0xE000020B", ERROR_NO_SUCH_DEVINST},
  };
  for (const Case& c : cases) {
    if (c.mFaults) setenv("VEK_SETUPAPI_FAULTS", c.mFaults, 1);
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevices(nullptr, c.mHardwareId, ToUtf16(c.mInf).c_str(), c.mFlags, nullptr)) << c.mWhat;
    EXPECT_EQ(GetLastError(), c.mError) << c.mWhat;
    unsetenv("VEK_SETUPAPI_FAULTS");
  }
  // A node that another package does not serve.
  const std::u16string node = RegisterNode({u"UNSERVED\\ID"});
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevices(nullptr, u"UNSERVED\\ID", ToUtf16(inf).c_str(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NO_DRIVER_SELECTED);
  EXPECT_EQ(ReadNodeText(node, kServiceValue), u"");
}

}  // namespace
}  // namespace platform::setupapi
