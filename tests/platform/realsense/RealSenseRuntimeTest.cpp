#include "platform/realsense/RealSenseRuntime.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedRealSenseRuntime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::realsense {
namespace {

using namespace platform::registry;

class RealSenseRuntimeTest : public ::testing::Test {
protected:
  void SetDispatch(uint32_t inType, const std::u16string& inText) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kDispatchKey, {}, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, kSessionLibraryValue, inType, inText.c_str(),
                            uint32_t((inText.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(RealSenseRuntimeTest, AnOrdinaryMachineHasNoRuntime) {
  EXPECT_EQ(LocateRuntime(), "");
  EXPECT_EQ(SdkSession::Create(), nullptr);
}

TEST_F(RealSenseRuntimeTest, OnlyAnAbsoluteRegisteredPathIsLoaded) {
  const struct {
    uint32_t type;
    std::u16string value;
    std::string located;
  } cases[] = {
      {REG_SZ, u"", ""},
      {REG_SZ, u"libsession.so", ""},  // never searched for
      {REG_SZ, u"./libsession.so", ""},
      {REG_SZ, u"/opt/sdk/libsession.so", "/opt/sdk/libsession.so"},
      {REG_EXPAND_SZ, u"%VEK_TEST_SDK_FOLDER%/libsession.so", "/opt/sdk/libsession.so"},
  };
  setenv("VEK_TEST_SDK_FOLDER", "/opt/sdk", 1);
  for (const auto& c : cases) {
    SetDispatch(c.type, c.value);
    EXPECT_EQ(LocateRuntime(), c.located) << ToUtf8(c.value);
    EXPECT_EQ(SdkSession::Create(), nullptr) << "nothing to load at " << ToUtf8(c.value);
  }
  unsetenv("VEK_TEST_SDK_FOLDER");
}

TEST_F(RealSenseRuntimeTest, SessionFromTheRegisteredRuntimeIsReleasedWithItsHolder) {
  vek::testing::ScopedRealSenseRuntime runtime(VEK_TEST_REALSENSE_RUNTIME);
  ASSERT_TRUE(runtime.IsLoaded());
  runtime.Script("1,3\nnocapture");
  EXPECT_EQ(LocateRuntime(), VEK_TEST_REALSENSE_RUNTIME);
  {
    std::unique_ptr<SdkSession> session = SdkSession::Create();
    ASSERT_NE(session, nullptr);
    ImplDesc query{};
    query.group = kImplGroupSensor;
    query.subgroup = kImplSubgroupVideoCapture;
    ImplDesc first{}, second{}, none{};
    ASSERT_GE((*session)->QueryImpl(&query, 0, &first), 0);
    ASSERT_GE((*session)->QueryImpl(&query, 1, &second), 0);
    EXPECT_LT((*session)->QueryImpl(&query, 2, &none), 0);

    void* instance = nullptr;
    ASSERT_GE((*session)->CreateImpl(&first, kCaptureInterfaceId, &instance), 0);
    auto* capture = static_cast<Capture*>(instance);
    DeviceInfo info{};
    ASSERT_GE(capture->QueryDeviceInfo(1, &info), 0);
    EXPECT_EQ(info.streams & kStreamTypeDepth, kStreamTypeDepth);
    EXPECT_LT(capture->QueryDeviceInfo(2, &info), 0);
    capture->Release();
    EXPECT_LT((*session)->CreateImpl(&second, kCaptureInterfaceId, &instance), 0);
    EXPECT_EQ(runtime.LiveObjects(), 1);  // the session itself
  }
  EXPECT_EQ(runtime.LiveObjects(), 0);
}

TEST_F(RealSenseRuntimeTest, RuntimeWithoutASessionGivesNone) {
  vek::testing::ScopedRealSenseRuntime runtime(VEK_TEST_REALSENSE_RUNTIME);
  runtime.Script("nosession\n2");
  EXPECT_EQ(SdkSession::Create(), nullptr);
}

}  // namespace
}  // namespace platform::realsense
