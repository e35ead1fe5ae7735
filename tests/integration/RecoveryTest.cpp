// Recovery, on a machine root of the test's own, as a user meets it: the driver host killed while a
// client streams and started again by the supervisor, the camera service killed, or the camera
// changed while a client streams; the same client program opened
// afterwards gets frames. Afterwards nothing is left: no process, socket, device record or
// shared-memory object of the root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunningSystem.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/SpawnedProgram.h"

namespace {

using vek::testing::EndProcess;
using vek::testing::SpawnProgram;
using vek::testing::WaitExit;
using vek::testing::WaitUntil;

std::string ReadText(const std::string& inPath) {
  std::ifstream in(inPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The frames with data that a vistaro-view output lists.
size_t FramesIn(const std::string& inOutput) {
  std::istringstream lines(inOutput);
  std::string line;
  size_t frames = 0;
  while (std::getline(lines, line)) {
    long index = 0;
    long long picture = 0, drops = 0;
    unsigned bytes = 0;
    if (std::sscanf(line.c_str(), "frame %ld: picture %lld drops %lld bytes %u", &index, &picture, &drops, &bytes) == 4 &&
        bytes > 0) {
      ++frames;
    }
  }
  return frames;
}

// A frame section as a process that died leaves it: named, sized, and held by nobody.
bool LeaveSection(const std::string& inShmPrefix, const std::string& inLeaf) {
  const std::string name = "/" + inShmPrefix + "g." + inLeaf;
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool sized = ftruncate(fd, 4096) == 0;
  close(fd);
  return sized;
}

bool SectionExists(const std::string& inShmPrefix, const std::string& inLeaf) {
  return access(("/dev/shm/" + inShmPrefix + "g." + inLeaf).c_str(), F_OK) == 0;
}

// Far above the indices a short run uses, so only a sweep removes it.
constexpr const char* kLeftSection = "000_VistaroOutput39Global";

class RecoveryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(mSystem.TakeConsole()) << ReadText(mRoot.Path() + "/setup.txt");
    ASSERT_EQ(0, mSystem.Setup({"camera", "gen://red,blue?cw=40&rh=40"}));
    ASSERT_TRUE(mSystem.Start());
  }

  // A client that streams for long, into its own output file.
  pid_t StartStreamingClient(const std::string& inOutput) {
    return SpawnProgram(VISTARO_VIEW_PROGRAM,
                        {"--format", "bgr24", "--size", "640x360", "--fps", "30", "--seconds", "60", "--timeout",
                         "30000"},
                        inOutput.c_str());
  }

  // The same program opened again: 30 frames, each within 30 s (a loaded machine starts the
  // camera slowly). Its exit code and output.
  int ViewAgain(std::string& outText) {
    const std::string output = mRoot.Path() + "/again.txt";
    const int code = WaitExit(SpawnProgram(VISTARO_VIEW_PROGRAM,
                                           {"--format", "bgr24", "--size", "640x360", "--fps", "30", "--frames", "30",
                                            "--timeout", "30000"},
                                           output.c_str()),
                              120000);
    outText = ReadText(output);
    return code;
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::RunningSystem mSystem{mRoot.Path()};
};

// The host ends without reporting its stop: the supervisor starts it again by itself, the new host
// removes what the dead one left, and the service follows it without a restart of its own.
TEST_F(RecoveryTest, AKilledHostIsRestartedByTheSupervisorAndTheServiceFollowsIt) {
  const std::string first = mRoot.Path() + "/first.txt";
  const pid_t client = StartStreamingClient(first);
  ASSERT_GT(client, 0);
  ASSERT_TRUE(WaitUntil([&] { return FramesIn(ReadText(first)) >= 10; }, 60000)) << ReadText(first);

  // A section nobody holds, as a dead host's clients leave them.
  ASSERT_TRUE(LeaveSection(mRoot.ShmPrefix(), kLeftSection));
  const pid_t killed = mSystem.HostPid();
  ASSERT_GT(killed, 0);
  mSystem.KillHost();
  // The client learns that the camera went away and ends with a failure.
  EXPECT_GT(WaitExit(client, 60000), 0) << ReadText(first);

  ASSERT_TRUE(WaitUntil([&] { return mSystem.HostPid() > 0 && mSystem.HostPid() != killed; }, 60000))
      << mSystem.SupervisorLog();
  ASSERT_TRUE(WaitUntil([&] { return !SectionExists(mRoot.ShmPrefix(), kLeftSection); }, 30000));
  // The service opens the new host's camera and sends its formats again, by itself.
  ASSERT_TRUE(WaitUntil(&vek::testing::RunningSystem::OffersServiceFormats, 60000));
  std::string again;
  EXPECT_EQ(0, ViewAgain(again)) << again;
  EXPECT_EQ(30u, FramesIn(again)) << again;

  mSystem.Stop();
  // One service process throughout, which ended through its own stop.
  EXPECT_EQ(1u, mSystem.ServicePids().size());
  EXPECT_EQ(std::vector<std::string>{}, mSystem.ServiceFailures()) << mSystem.SupervisorLog();
  EXPECT_EQ(std::vector<std::string>{}, mSystem.Leftovers(mRoot.ShmPrefix()));
}

// The driver's restarts come later each time, and after the third crash within ten minutes none
// follows: the supervisor then removes what the dead host left (its socket and the frame sections
// nobody holds) instead of leaving them until a host is started by hand.
TEST_F(RecoveryTest, AHostThatKeepsDyingIsLeftDownAndWhatItLeftGoes) {
  for (int crash = 1; crash <= 3; ++crash) {
    SCOPED_TRACE(crash);
    const pid_t killed = mSystem.HostPid();
    ASSERT_GT(killed, 0);
    mSystem.KillHost();
    ASSERT_TRUE(WaitUntil([&] { return mSystem.HostPid() > 0 && mSystem.HostPid() != killed; }, 60000))
        << mSystem.SupervisorLog();
  }
  ASSERT_TRUE(LeaveSection(mRoot.ShmPrefix(), kLeftSection));
  mSystem.KillHost();
  ASSERT_TRUE(WaitUntil([&] { return mSystem.SupervisorLog().find("removed what LumoraVistaro left") != std::string::npos; },
                        60000))
      << mSystem.SupervisorLog();
  EXPECT_LE(mSystem.HostPid(), 0);
  EXPECT_FALSE(SectionExists(mRoot.ShmPrefix(), kLeftSection));
  EXPECT_NE(0, access((mRoot.Path() + "/ks/vistaro.sock").c_str(), F_OK));
  mSystem.Stop();
  EXPECT_EQ(std::vector<std::string>{}, mSystem.Leftovers(mRoot.ShmPrefix()));
}

TEST_F(RecoveryTest, AKilledServiceIsRestartedAndItsSectionsGo) {
  const std::string first = mRoot.Path() + "/first.txt";
  const pid_t client = StartStreamingClient(first);
  ASSERT_GT(client, 0);
  ASSERT_TRUE(WaitUntil([&] { return FramesIn(ReadText(first)) >= 10; }, 60000)) << ReadText(first);

  // One more section of the killed service, beyond those the next one makes again.
  ASSERT_TRUE(LeaveSection(mRoot.ShmPrefix(), kLeftSection));
  ASSERT_TRUE(mSystem.KillService()) << mSystem.SupervisorLog();
  EndProcess(client, 10000);
  ASSERT_TRUE(WaitUntil(&vek::testing::RunningSystem::OffersServiceFormats, 60000));
  std::string again;
  EXPECT_EQ(0, ViewAgain(again)) << again;
  EXPECT_EQ(30u, FramesIn(again)) << again;

  EXPECT_FALSE(SectionExists(mRoot.ShmPrefix(), kLeftSection));

  mSystem.Stop();
  // The killed process and its successor; only the kill ended one abnormally.
  EXPECT_EQ(2u, mSystem.ServicePids().size());
  EXPECT_EQ(1u, vek::testing::AbnormalServiceEnds(mSystem.SupervisorLog()).size()) << mSystem.SupervisorLog();
  // The sections the killed service made went too.
  EXPECT_EQ(std::vector<std::string>{}, mSystem.Leftovers(mRoot.ShmPrefix()));
}

// The colour at the middle of a binary PPM (P6, 255) as red, green, blue; all -1 when unreadable.
std::array<int, 3> MiddleColour(const std::string& inPath) {
  std::ifstream in(inPath, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  in.get();
  if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return {-1, -1, -1};
  in.seekg(static_cast<std::streamoff>((size_t(height / 2) * size_t(width) + size_t(width / 2)) * 3), std::ios::cur);
  unsigned char rgb[3] = {};
  if (!in.read(reinterpret_cast<char*>(rgb), 3)) return {-1, -1, -1};
  return {rgb[0], rgb[1], rgb[2]};
}

// The camera changed with the settings program while a client streams: the client's frames show
// the new camera before it ends, not only the next client's.
TEST_F(RecoveryTest, ACameraChangedWhileAClientStreamsReachesItsFrames) {
  ASSERT_EQ(0, mSystem.Setup({"camera", "gen://red"}));
  const std::string output = mRoot.Path() + "/streamed.txt";
  const std::string frames = mRoot.Path() + "/streamed";
  const pid_t client = SpawnProgram(VISTARO_VIEW_PROGRAM,
                                    {"--format", "bgr24", "--size", "640x360", "--fps", "30", "--seconds", "12",
                                     "--timeout", "30000", "--ppm", "--output", frames},
                                    output.c_str());
  ASSERT_GT(client, 0);
  ASSERT_TRUE(WaitUntil([&] { return FramesIn(ReadText(output)) >= 10; }, 60000)) << ReadText(output);
  ASSERT_EQ(0, mSystem.Setup({"camera", "gen://blue"})) << ReadText(mRoot.Path() + "/setup.txt");
  ASSERT_EQ(0, WaitExit(client, 120000)) << ReadText(output);

  const std::array<int, 3> first = MiddleColour(frames + "-first.ppm");
  const std::array<int, 3> last = MiddleColour(frames + "-last.ppm");
  EXPECT_GT(first[0], 200);
  EXPECT_LT(first[2], 60);
  EXPECT_LT(last[0], 60) << "the change was not applied while the client streamed";
  EXPECT_GT(last[2], 200);

  mSystem.Stop();
  EXPECT_EQ(std::vector<std::string>{}, mSystem.ServiceFailures()) << mSystem.SupervisorLog();
}

}  // namespace
