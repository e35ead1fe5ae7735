// The fixture of the driver utility's tests: a machine root with its supervisor, the virtual
// camera's driver package as the build leaves it beside its host, a camera service to stop and
// start around the work, and helpers to read the device nodes and the driver store.
#pragma once

#include "tests/platform/scm/ScmTestSupport.h"

#include "platform/devices/DeviceRecords.h"
#include "platform/fs/FindFiles.h"
#include "platform/fs/PathMapping.h"
#include "platform/setupapi/DeviceNodes.h"
#include "platform/setupapi/SetupApi.h"
#include "tests/support/ScopedDebugOutputFile.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace vek::testing {

inline constexpr const char16_t* kHardwareId = u"SW\\{9E2DBAE3-C2E9-4F7C-AFA9-8DD49AC92626}";
inline constexpr const char* kHardwareIdText = "SW\\{9E2DBAE3-C2E9-4F7C-AFA9-8DD49AC92626}";
inline constexpr const char16_t* kCatalog = u"LumoraVistaro.cat";

class InstallerUtilsTest : public platform::scm::testing::ScmTest {
protected:
  ~InstallerUtilsTest() override { unsetenv("VEK_SETUPAPI_FAULTS"); }

  static std::string ReadText(const std::string& inPath) {
    std::ifstream file(inPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static std::string StoreFolder() { return platform::fs::ToNativePath(platform::setupapi::DriverStoreFolder()); }

  // The package files of the driver store, sorted.
  static std::vector<std::string> StoredPackages() {
    std::vector<platform::fs::FindEntry> entries;
    std::vector<std::string> names;
    platform::fs::FindFiles(platform::setupapi::DriverStoreFolder() + "\\*.inf", entries);
    for (const auto& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Puts a package straight into the store, as an earlier installation would have left it.
  static void PlantPackage(const std::string& inName, const std::string& inText) {
    platform::fs::ToNativePath("C:\\");
    mkdir(platform::fs::ToNativePath("C:\\Windows").c_str(), 0700);
    mkdir(StoreFolder().c_str(), 0700);
    std::ofstream(StoreFolder() + "/" + inName, std::ios::binary) << inText;
  }

  static std::vector<std::string> Nodes() {
    std::vector<std::u16string> ids;
    platform::setupapi::ListDeviceNodes(ids);
    std::vector<std::string> names;
    for (const auto& id : ids) names.push_back(platform::registry::ToUtf8(id));
    return names;
  }

  // Adds a node carrying the ids straight into the hive.
  static void PlantNode(const std::u16string& inInstanceId, const std::vector<std::u16string>& inHardwareIds) {
    ASSERT_EQ(platform::setupapi::CreateDeviceNode(inInstanceId), 0u);
    ASSERT_EQ(platform::setupapi::WriteNodeTexts(inInstanceId, platform::setupapi::kHardwareIdValue, inHardwareIds), 0u);
  }

  // Whether the host of the virtual camera has published its device.
  static bool HostRecordPresent() {
    for (const auto& record : platform::devices::ListDeviceRecords()) {
      if (record.mTransport == platform::devices::Transport::KernelStreaming) return true;
    }
    return false;
  }

  platform::scm::DWORD StateOf(const std::string& inName) {
    platform::scm::testing::ScHandle manager, service;
    platform::scm::SERVICE_STATUS status{};
    if (platform::scm::OpenSCManager(platform::scm::SC_MANAGER_CONNECT, manager.Out()) ||
        platform::scm::OpenService(manager, platform::registry::ToUtf16(inName), platform::scm::SERVICE_QUERY_STATUS,
                                   service.Out()) ||
        platform::scm::QueryServiceStatus(service, &status)) {
      return 0;
    }
    return status.dwCurrentState;
  }

  ScopedDebugOutputFile mTrace;
};

}  // namespace vek::testing
