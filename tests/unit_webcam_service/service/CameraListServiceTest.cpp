// The depth camera's status once the SDK is present: which of its camera services the service
// control manager knows.
#include "platform/registry/WideText.h"
#include "tests/platform/scm/ScmTestSupport.h"
#include "tests/support/ScopedRealSenseRuntime.h"
#include "tests/unit_webcam_service/service/CameraListTestSupport.h"

namespace lumora {
namespace {

using platform::scm::testing::ScHandle;

class CameraListServiceTest : public platform::scm::testing::ScmTest {
protected:
  void SetUp() override {
    StartSupervisor();
    mRuntime.Script("1");  // an SDK without depth cameras
    mCameras.AddDevice("Intel(R) RealSense(TM) 3D Camera (Front F200) RGB");
  }

  // A service record that is never started.
  void InstallService(const std::u16string& inName) {
    ScHandle manager, service;
    ASSERT_EQ(platform::scm::OpenSCManager(platform::scm::SC_MANAGER_ALL_ACCESS, manager.Out()),
              platform::scm::NO_ERROR);
    ASSERT_EQ(platform::scm::CreateService(manager, inName, inName, platform::scm::SERVICE_ALL_ACCESS,
                                           platform::scm::SERVICE_WIN32_OWN_PROCESS,
                                           platform::scm::SERVICE_DEMAND_START, platform::scm::SERVICE_ERROR_NORMAL,
                                           u"/bin/true", {}, nullptr, {}, {}, {}, service.Out()),
              platform::scm::NO_ERROR);
  }

  int32_t Status() {
    auto list = mCameras.Create();
    return list ? list->GetRealSenseStatus() : -1;
  }

  vek::testing::ScopedRealSenseRuntime mRuntime{VEK_TEST_REALSENSE_RUNTIME};
  testing::CameraListFixture mCameras;
};

TEST_F(CameraListServiceTest, EitherCameraServiceCountsAsInstalled) {
  EXPECT_EQ(Status(), kRealSenseNoService);
  InstallService(u"RealSenseDCMx");  // names are whole
  EXPECT_EQ(Status(), kRealSenseNoService);
  InstallService(u"RealSenseDCMSR300");
  EXPECT_EQ(Status(), kRealSenseServiceInstalled);
}

TEST_F(CameraListServiceTest, StatusIsComputedOnceAndKept) {
  auto list = mCameras.Create();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetRealSenseStatus(), kRealSenseNoService);
  InstallService(u"RealSenseDCM");
  EXPECT_EQ(list->GetRealSenseStatus(), kRealSenseNoService);
  EXPECT_EQ(Status(), kRealSenseServiceInstalled);
}

}  // namespace
}  // namespace lumora
