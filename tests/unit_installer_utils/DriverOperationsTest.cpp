// The device and package operations and the relaunch of the 64-bit utility, called in the test's
// own process: exact matching of hardware ids, long id lists, removal in enumeration order, the
// restart-retry trace, result codes, status texts and the command line of the 64-bit utility.
#include "InstallerUtilsTestSupport.h"

#include "platform/registry/Registry.h"
#include "unit_installer_utils/DriverOperations.h"
#include "unit_installer_utils/DriverSequences.h"
#include "vek/ServiceHelpers.h"

#include <mutex>

namespace vek::testing {
namespace {

using platform::registry::ToUtf16;
using platform::registry::ToUtf8;

std::mutex gSleepsLock;
std::vector<uint32_t> gSleeps;
void RecordSleep(uint32_t inMilliseconds) {
  std::lock_guard<std::mutex> lock(gSleepsLock);
  gSleeps.push_back(inMilliseconds);
}

class DriverOperationsTest : public InstallerUtilsTest {
protected:
  DriverOperationsTest() {
    SetSleepFunction(&RecordSleep);
    gSleeps.clear();
  }
  ~DriverOperationsTest() override { SetSleepFunction(nullptr); }
};

TEST(DevNodeStatusTextTest, NamesTheSetBitsUpToBit18) {
  struct Case {
    uint32_t mStatus;
    const char* mText;
  };
  const Case cases[] = {
      {0, "Failed"},
      {0x600A, "DN_DRIVER_LOADED, DN_STARTED, DN_DISABLEABLE, DN_REMOVABLE, "},
      {0x00100000, ""},  // bit 20 has no name
      {0x00040001, "DN_ROOT_ENUMERATED, DN_WILL_BE_REMOVED, "},
      {0x00080400, "DN_HAS_PROBLEM, "},
  };
  for (const Case& c : cases) EXPECT_EQ(DevNodeStatusText(c.mStatus), c.mText) << std::hex << c.mStatus;
}

TEST_F(DriverOperationsTest, HardwareIdsMatchExactlyAndLongListsAreReadWhole) {
  // A list longer than the first buffer of 8192 bytes, the id last.
  std::vector<std::u16string> many;
  for (int i = 0; i < 400; ++i) many.push_back(u"PADDING\\DEVICE_WITH_A_LONG_NAME_" + ToUtf16(std::to_string(i)));
  many.push_back(kHardwareId);
  PlantNode(u"ROOT\\IMAGE\\0000", {u"OTHER\\ID", kHardwareId});
  PlantNode(u"ROOT\\IMAGE\\0001", {u"sw\\{9e2dbae3-c2e9-4f7c-afa9-8dd49ac92626}"});
  PlantNode(u"ROOT\\IMAGE\\0002", many);
  PlantNode(u"ROOT\\IMAGE\\0003", {u"SW\\{9E2DBAE3-C2E9-4F7C-AFA9-8DD49AC92626}X"});
  PlantNode(u"ROOT\\IMAGE\\0004", {kHardwareId});
  // A plain text too long for the first buffer is not read again: that device is skipped. One
  // that fits is read as a list of one.
  std::vector<uint8_t> text = platform::setupapi::MultiStringBytes({kHardwareId});
  text.resize(9000, 0);
  ASSERT_EQ(platform::setupapi::CreateDeviceNode(u"ROOT\\IMAGE\\0005"), 0u);
  platform::setupapi::WriteNodeValue(u"ROOT\\IMAGE\\0005", platform::setupapi::kHardwareIdValue, platform::setupapi::REG_SZ,
                                     text.data(), static_cast<uint32_t>(text.size()));
  ASSERT_EQ(platform::setupapi::CreateDeviceNode(u"ROOT\\IMAGE\\0006"), 0u);
  platform::setupapi::WriteNodeText(u"ROOT\\IMAGE\\0006", platform::setupapi::kHardwareIdValue, kHardwareId);
  ASSERT_GT(platform::setupapi::MultiStringBytes(many).size(), 8192u);
  EXPECT_EQ(FindDevicesByHardwareId(kHardwareId), 4);

  // Keep 1: the first match in enumeration order stays, the others go.
  const DeviceRemovalCounts counts = RemoveDevicesByHardwareId(kHardwareId, 1);
  EXPECT_EQ(counts.kept, 1);
  EXPECT_EQ(counts.removed, 3);
  EXPECT_EQ(counts.failed + counts.restartNeeded + counts.error, 0);
  EXPECT_EQ(Nodes(), (std::vector<std::string>{"ROOT\\IMAGE\\0000", "ROOT\\IMAGE\\0001", "ROOT\\IMAGE\\0003", "ROOT\\IMAGE\\0005"}));

  setenv("VEK_SETUPAPI_FAULTS", "no-list", 1);
  EXPECT_EQ(FindDevicesByHardwareId(kHardwareId), 0);
  EXPECT_EQ(RemoveDevicesByHardwareId(kHardwareId, 0).error, 14);
  const DeviceChangeCounts none = SetDevicesEnabled(kHardwareId, false, 1, 500);
  EXPECT_EQ(none.changed + none.alreadyInState + none.failed + none.restartNeeded, 0);
}

TEST_F(DriverOperationsTest, AChangeThatNeedsARestartAndChangesNothingIsUndoneAndAskedAgain) {
  StartSupervisor();
  ASSERT_EQ(CreateRootDeviceAndInstall(ToUtf16(VISTARO_INF), kHardwareId), kDriverDone);
  ASSERT_EQ(StateOf("LumoraVistaro"), platform::scm::SERVICE_RUNNING);
  // Running: root enumerated, driver loaded, started, disableable, removable (1 + 2 + 8 + 8192 + 16384).
  const std::string status = "DevNode_Status 24587 = DN_ROOT_ENUMERATED, DN_DRIVER_LOADED, DN_STARTED, DN_DISABLEABLE, DN_REMOVABLE, \n";
  struct Case {
    const char* mFaults;
    int mRetries;
    DeviceChangeCounts mCounts;
    std::string mTrace;
    std::vector<uint32_t> mSleeps;
  };
  const Case cases[] = {
      {"change-needs-restart,change-no-effect", 1, {1, 0, 0, 1},
       "Before ChangeDevice want 0, have 1\n" + status + "After ChangeDevice want 0, have 1, reboot 1\n" + status +
           "After ChangeDevice want 1, have 1, retry 0, reboot 1\n" + status +
           "After ChangeDevice want 0, have 1, retry 0, reboot 1\n" + status + "After retries: want 0, have 1, reboot 1\n" +
           status,
       {500, 500}},
      {"change-needs-restart,change-no-effect", 0, {1, 0, 0, 1},
       "Before ChangeDevice want 0, have 1\n" + status + "After ChangeDevice want 0, have 1, reboot 1\n" + status +
           "After retries: want 0, have 1, reboot 1\n" + status,
       {}},
      {"change-fails", 1, {0, 0, 1, 0}, "Before ChangeDevice want 0, have 1\n" + status + "ChangeDevice failed 5, want 0, have 1, reboot 0\n", {}},
  };
  for (const Case& c : cases) {
    setenv("VEK_SETUPAPI_FAULTS", c.mFaults, 1);
    std::ofstream(mTrace.Path(), std::ios::trunc).close();
    gSleeps.clear();
    const DeviceChangeCounts counts = SetDevicesEnabled(kHardwareId, false, c.mRetries, 500);
    EXPECT_EQ(counts.changed, c.mCounts.changed) << c.mFaults << " " << c.mRetries;
    EXPECT_EQ(counts.alreadyInState, c.mCounts.alreadyInState) << c.mFaults;
    EXPECT_EQ(counts.failed, c.mCounts.failed) << c.mFaults;
    EXPECT_EQ(counts.restartNeeded, c.mCounts.restartNeeded) << c.mFaults;
    EXPECT_EQ(mTrace.Read(), c.mTrace) << c.mFaults << " " << c.mRetries;
    EXPECT_EQ(gSleeps, c.mSleeps) << c.mFaults << " " << c.mRetries;
  }
  unsetenv("VEK_SETUPAPI_FAULTS");

  // Without faults: a running device is disabled; a stopped one asked to be disabled counts as
  // already so and gets no request; enabling a running device is still asked.
  DeviceChangeCounts counts = SetDevicesEnabled(kHardwareId, false, 1, 500);
  EXPECT_EQ(counts.changed, 1);
  EXPECT_EQ(StateOf("LumoraVistaro"), platform::scm::SERVICE_STOPPED);
  counts = SetDevicesEnabled(kHardwareId, false, 1, 500);
  EXPECT_EQ(counts.alreadyInState, 1);
  EXPECT_EQ(counts.changed, 0);
  counts = SetDevicesEnabled(kHardwareId, true, 1, 500);
  EXPECT_EQ(counts.changed, 1);
  counts = SetDevicesEnabled(kHardwareId, true, 1, 500);
  EXPECT_EQ(counts.changed, 1);
  EXPECT_EQ(counts.alreadyInState, 0);
  EXPECT_EQ(StateOf("LumoraVistaro"), platform::scm::SERVICE_RUNNING);
  EXPECT_TRUE(gSleeps.empty());
}

TEST_F(DriverOperationsTest, InstallationsCheckTheirInfBeforeAskingForTheDriver) {
  // An injected driver failure would give 13: a missing INF must give 2 before it is asked.
  setenv("VEK_SETUPAPI_FAULTS", "update-error=5", 1);
  const std::u16string missing = ToUtf16(mRoot.Path() + "/none.inf");
  EXPECT_EQ(UpdateDriver(missing, kHardwareId, false), kDriverNoInf);
  EXPECT_EQ(UpdateDriver(u"", kHardwareId, true), kDriverNoInf);
  EXPECT_EQ(CreateRootDeviceAndInstall(missing, kHardwareId), kDriverNoInf);
  // An INF without a class registers nothing.
  const std::string classless = mRoot.Path() + "/classless.inf";
  std::ofstream(classless) << "[Version]\nSignature=\"$Windows NT$\"\n";
  EXPECT_EQ(CreateRootDeviceAndInstall(ToUtf16(classless), kHardwareId), kDriverNoClass);
  EXPECT_TRUE(Nodes().empty());
  // A device registered before a failed installation stays for the next run to update.
  EXPECT_EQ(CreateRootDeviceAndInstall(ToUtf16(VISTARO_INF), kHardwareId), kDriverFailed);
  EXPECT_EQ(Nodes(), std::vector<std::string>{"ROOT\\IMAGE\\0000"});
  // The driver library's errors as the installers' codes.
  const std::pair<const char*, int> mapped[] = {{"update-error=2", kDriverFileNotFound},
                                                {"update-error=0xE0000235", kDriverInWow64},
                                                {"update-error=1004", kDriverBadDevice},
                                                {"update-error=0xE000020B", kDriverBadDevice},
                                                {"update-error=259", kDriverNoDevice},
                                                {"update-error=1722", kDriverFailed}};
  for (const auto& [faults, code] : mapped) {
    setenv("VEK_SETUPAPI_FAULTS", faults, 1);
    EXPECT_EQ(UpdateDriver(ToUtf16(VISTARO_INF), kHardwareId, false), code) << faults;
  }
}

TEST_F(DriverOperationsTest, A32BitProgramHandsTheSequencesToThe64BitUtility) {
  namespace reg = platform::registry;
  // No common install folder: nothing to start.
  reg::SetDefaultView(reg::View::Bits32);
  ASSERT_TRUE(IsWow64());
  EXPECT_EQ(InstallerUtils64CommandLine({u"UninstallDriver"}), u"");
  EXPECT_EQ(UninstallDriverSequence(kHardwareId, u"CameraService", kCatalog), -1);

  // The utility stand-in writes its arguments, one a line, and ends with 7.
  const std::string folder = mRoot.Path() + "/Common Files";
  mkdir(folder.c_str(), 0700);
  const std::string record = mRoot.Path() + "/arguments";
  std::ofstream(folder + "/VekInstallerUtils64") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << record
                                                  << "'\nexit 7\n";
  chmod((folder + "/VekInstallerUtils64").c_str(), 0700);
  reg::HKEY key = nullptr;
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek", {}, 0, reg::KEY_ALL_ACCESS, &key, nullptr), 0u);
  const std::u16string value = ToUtf16(folder);
  ASSERT_EQ(reg::RegSetValueEx(key, u"InstallCommon", reg::REG_SZ, value.c_str(), static_cast<uint32_t>((value.size() + 1) * 2)), 0u);
  reg::RegCloseKey(key);

  EXPECT_EQ(ToUtf8(InstallerUtils64CommandLine({u"UninstallDriver", kHardwareId, u"CameraService", kCatalog})),
            "\"" + folder + "\\VekInstallerUtils64\" \"UninstallDriver\" \"" + kHardwareIdText +
                "\" \"CameraService\" \"LumoraVistaro.cat\" ");
  EXPECT_EQ(UninstallDriverSequence(kHardwareId, u"CameraService", kCatalog), 7);
  EXPECT_EQ(ReadText(record), std::string("UninstallDriver\n") + kHardwareIdText + "\nCameraService\nLumoraVistaro.cat\n");
  EXPECT_EQ(InstallOrUpdateDriverSequence(u"C:\\pkg\\x.inf", kHardwareId, u"CameraService", kCatalog), 7);
  EXPECT_EQ(ReadText(record),
            std::string("InstallOrUpdateDriver\nC:\\pkg\\x.inf\n") + kHardwareIdText + "\nCameraService\nLumoraVistaro.cat\n");
  // Nothing was done here: the work is the 64-bit utility's.
  EXPECT_TRUE(Nodes().empty());
  EXPECT_EQ(mTrace.Read(), "");
  reg::SetDefaultView(reg::View::Bits64);
}

}  // namespace
}  // namespace vek::testing
