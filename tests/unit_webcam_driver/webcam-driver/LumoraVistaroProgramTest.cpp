// The LumoraVistaro program: the driver in its host process, listed as a video input camera while
// it runs, opened by an application from another process, ended by SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "platform/ks/KsCamera.h"
#include "platform/ks/KsCameraList.h"
#include "tests/support/ScopedMachineRoot.h"

extern char** environ;

namespace {

using namespace platform::ks;

TEST(LumoraVistaroProgram, ServesTheCameraUntilSigterm) {
  vek::testing::ScopedMachineRoot root;
  char program[] = LUMORA_VISTARO_PROGRAM;
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(0, posix_spawn(&pid, program, nullptr, nullptr, argv, environ));

  std::vector<KsCameraInfo> cameras;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((cameras = ListVideoInputCameras()).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(1u, cameras.size());
  EXPECT_NE(std::string::npos, cameras[0].friendlyName.find("Vistaro"));
  EXPECT_NE(std::string::npos, cameras[0].devicePath.find("root"));
  {
    NTSTATUS status = 0;
    auto camera = KsCamera::Open(cameras[0].endpoint, &status);
    ASSERT_TRUE(camera) << std::hex << status;
    ULONG pinFactory = 0;
    ASSERT_EQ(STATUS_SUCCESS, camera->FindCapturePin(pinFactory));
    std::vector<KS_DATARANGE_VIDEO> ranges;
    ASSERT_EQ(STATUS_SUCCESS, camera->VideoRanges(pinFactory, ranges));
    ASSERT_EQ(1u, ranges.size());
    EXPECT_EQ(640, ranges[0].VideoInfoHeader.bmiHeader.biWidth);
  }
  ASSERT_EQ(0, kill(pid, SIGTERM));
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 1000 && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the host did not end on SIGTERM";
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(ListVideoInputCameras().empty());
}

}  // namespace
