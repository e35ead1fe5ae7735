// VekInstallerUtils run as the installers run it, on a machine root with its supervisor: first
// installation, update, surplus devices, a failed update, uninstallation, and its command line.
#include "InstallerUtilsTestSupport.h"

#include "vek/ServiceHelpers.h"

namespace vek::testing {
namespace {

using platform::registry::ToUtf16;

class DriverUtilityTest : public InstallerUtilsTest {
protected:
  // Runs the utility with words, each quoted; returns its exit code.
  int Run(const std::vector<std::string>& inWords) {
    std::string line = std::string("\"") + VEK_INSTALLER_UTILS + "\"";
    for (const auto& word : inWords) line += " \"" + word + "\"";
    int code = 1000;
    EXPECT_TRUE(RunProcessAndWait(ToUtf16(line), code));
    return code;
  }
  int Install(const std::string& inVerb = "InstallOrUpdateDriver") {
    return Run({inVerb, VISTARO_INF, kHardwareIdText, "CameraService", "LumoraVistaro.cat"});
  }
  int Uninstall() { return Run({"UninstallDriver", kHardwareIdText, "CameraService", "LumoraVistaro.cat"}); }

  // The camera service the utility stops before its work and starts again after it.
  void StartCameraService() {
    ScmTest::Install("CameraService");
    platform::scm::testing::ScHandle service;
    ASSERT_NO_FATAL_FAILURE(StartRunning("CameraService", service));
  }
  size_t CameraServiceRuns() { return LogLines("CameraService", "running").size(); }

  bool Traced(const std::string& inLine) { return mTrace.Read().find(inLine + "\n") != std::string::npos; }
};

TEST_F(DriverUtilityTest, BadCommandLinesEndWithMinusOneAndDoNothing) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"UninstallDriver", kHardwareIdText, "CameraService", "LumoraVistaro.cat", "extra"},
      {"InstallOrUpdateDriver", kHardwareIdText, "CameraService", "LumoraVistaro.cat"},
      {"RepairDriver", "a", "b", "c"},
  };
  for (const auto& words : lines) {
    std::string joined;
    for (const auto& word : words) joined += word + " ";
    EXPECT_EQ(Run(words), -1) << joined;
  }
  EXPECT_EQ(mTrace.Read(), "");
  EXPECT_TRUE(Nodes().empty());
}

TEST_F(DriverUtilityTest, InstallMakesARootNodeWhoseHostPublishesTheCameraThenUpdatesAndUninstalls) {
  StartSupervisor();
  StartCameraService();
  // The verb in capitals is the same verb.
  ASSERT_EQ(Install("INSTALLORUPDATEDRIVER"), 0) << mTrace.Read();
  EXPECT_EQ(Nodes(), std::vector<std::string>{"ROOT\\IMAGE\\0000"});
  const std::u16string node = u"ROOT\\IMAGE\\0000";
  EXPECT_EQ(platform::setupapi::ReadNodeTexts(node, platform::setupapi::kHardwareIdValue),
            std::vector<std::u16string>{kHardwareId});
  EXPECT_EQ(platform::setupapi::ReadNodeText(node, platform::setupapi::kServiceValue), u"LumoraVistaro");
  EXPECT_EQ(StoredPackages(), std::vector<std::string>{"oem0.inf"});
  EXPECT_TRUE(platform::scm::testing::WaitUntil([] { return HostRecordPresent(); }, 10000));
  EXPECT_EQ(StateOf("LumoraVistaro"), platform::scm::SERVICE_RUNNING);
  // The camera service was stopped for the work and runs again.
  EXPECT_EQ(LogLines("CameraService", "stopped 0 0").size(), 1u);
  EXPECT_EQ(CameraServiceRuns(), 2u);

  // A second run updates the one device: nothing is removed, the package in use stays.
  ASSERT_EQ(Install(), 0) << mTrace.Read();
  EXPECT_EQ(Nodes(), std::vector<std::string>{"ROOT\\IMAGE\\0000"});
  EXPECT_TRUE(Traced("disabledOk 1"));
  EXPECT_TRUE(Traced("UpdateDriver 0"));
  EXPECT_TRUE(Traced("enabledOk 1"));
  EXPECT_TRUE(Traced("RemoveDriverPackage oem0.inf removed 0"));
  EXPECT_EQ(mTrace.Read().find("Remove surplus"), std::string::npos);
  EXPECT_EQ(StoredPackages(), std::vector<std::string>{"oem0.inf"});
  EXPECT_TRUE(platform::scm::testing::WaitUntil([] { return HostRecordPresent(); }, 10000));
  EXPECT_EQ(CameraServiceRuns(), 3u);

  // Uninstalled: no node, no camera, no package, whose driver service went with it; the camera
  // service is not started again.
  ASSERT_EQ(Uninstall(), 0);
  EXPECT_TRUE(Nodes().empty());
  EXPECT_TRUE(platform::scm::testing::WaitUntil([] { return !HostRecordPresent(); }, 10000));
  EXPECT_EQ(StateOf("LumoraVistaro"), 0u);
  EXPECT_TRUE(StoredPackages().empty());
  EXPECT_TRUE(Traced("UninstallDriver result 0"));
  EXPECT_EQ(StateOf("CameraService"), platform::scm::SERVICE_STOPPED);
}

TEST_F(DriverUtilityTest, AnUpdateOfThreeDevicesKeepsTheFirstAndAsksForARestartKeepingStalePackages) {
  StartSupervisor();
  ASSERT_EQ(Install(), 0);
  PlantNode(u"ROOT\\IMAGE\\0001", {kHardwareId});
  PlantNode(u"ROOT\\IMAGE\\0002", {u"OTHER\\ID", kHardwareId});
  const std::string stale = "[Version]\nSignature=\"$Windows NT$\"\nCatalogFile=LumoraVistaro.cat\nDriverVer=01/01/2020,0.9\n";
  PlantPackage("oem4.inf", stale);
  ASSERT_EQ(Install(), 1) << mTrace.Read();
  EXPECT_TRUE(Traced("UpdateDriver 0"));
  EXPECT_TRUE(Traced("Remove surplus devices, was 3, now 1"));
  EXPECT_TRUE(Traced("enabledOk 0"));
  EXPECT_EQ(Nodes(), std::vector<std::string>{"ROOT\\IMAGE\\0000"});
  EXPECT_EQ(StoredPackages(), (std::vector<std::string>{"oem0.inf", "oem4.inf"}));
  EXPECT_EQ(mTrace.Read().find("RemoveDriverPackage"), std::string::npos);
  EXPECT_EQ(StateOf("LumoraVistaro"), platform::scm::SERVICE_RUNNING);
}

TEST_F(DriverUtilityTest, AFailedUpdateStillEnablesTheDeviceAndStartsTheServiceAndIsTheExitCode) {
  StartSupervisor();
  StartCameraService();
  ASSERT_EQ(Install(), 0);
  setenv("VEK_SETUPAPI_FAULTS", "update-error=259", 1);  // ERROR_NO_MORE_ITEMS
  EXPECT_EQ(Install(), 12);
  EXPECT_TRUE(Traced("UpdateDriver 12"));
  EXPECT_TRUE(Traced("enabledOk 1"));
  EXPECT_TRUE(platform::setupapi::IsNodeEnabled(u"ROOT\\IMAGE\\0000"));
  EXPECT_EQ(StateOf("LumoraVistaro"), platform::scm::SERVICE_RUNNING);
  EXPECT_EQ(StateOf("CameraService"), platform::scm::SERVICE_RUNNING);
  EXPECT_EQ(CameraServiceRuns(), 3u);
}

TEST_F(DriverUtilityTest, UninstallWithoutDevicesForceRemovesThePackagesOfTheCatalogOnly) {
  StartSupervisor();
  const std::string head = "[Version]\nSignature=\"$Windows NT$\"\n";
  PlantPackage("oem0.inf", head + "CatalogFile=LumoraVistaro.cat\n");
  PlantPackage("oem1.inf", head + "CatalogFile=lumoravistaro.cat\n");  // another case is another catalog
  PlantPackage("oem2.inf", head);                                      // none named
  PlantPackage("OEM3.INF", head + "CatalogFile = \"LumoraVistaro.cat\"\n");
  PlantNode(u"ROOT\\IMAGE\\0000", {u"sw\\{9e2dbae3-c2e9-4f7c-afa9-8dd49ac92626}"});  // no match: case differs
  platform::setupapi::WriteNodeText(u"ROOT\\IMAGE\\0000", platform::setupapi::kInfPathValue, u"OEM3.INF");
  EXPECT_EQ(Uninstall(), 0);
  EXPECT_EQ(StoredPackages(), (std::vector<std::string>{"oem1.inf", "oem2.inf"}));
  EXPECT_TRUE(Traced("RemoveDriverPackage oem0.inf removed 1"));
  EXPECT_TRUE(Traced("RemoveDriverPackage OEM3.INF removed 1"));  // in use, but forced
  EXPECT_EQ(Nodes(), std::vector<std::string>{"ROOT\\IMAGE\\0000"});
  EXPECT_EQ(mTrace.Read().find("disabledOk"), std::string::npos);
}

}  // namespace
}  // namespace vek::testing
