// The virtual camera's host under hostile openers, on a machine root of the test's own with the
// whole system running: openers that announce large messages and never send them, stop half-way
// through a header, send large messages at once, connect a thousand times, queue a thousand
// buffers, ask for rates never offered or for the service's events, or meet a full descriptor
// table. The host's memory, threads and descriptors (read from /proc) stay bounded and come back
// near where they started, and a real client streams afterwards.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ks/KsCamera.h"
#include "platform/ks/KsClient.h"
#include "platform/ks/KsWire.h"
#include "platform/sync/Events.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/SpawnedProgram.h"
#include "unit_webcam_driver/protocol/VistaroProtocol.h"

namespace {

using namespace platform::ks;
using vek::testing::WaitUntil;

constexpr long kMiB = 1024;  // in the kB of /proc

// What /proc tells of a process.
struct Facts {
  long rssKb = 0;
  long threads = 0;
  long descriptors = 0;
  long cpuTicks = 0;  // user and system time
};

Facts FactsOf(pid_t inPid) {
  Facts facts;
  std::ifstream status("/proc/" + std::to_string(inPid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) facts.rssKb = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) facts.threads = std::atol(line.c_str() + 8);
  }
  if (DIR* folder = ::opendir(("/proc/" + std::to_string(inPid) + "/fd").c_str())) {
    while (dirent* entry = ::readdir(folder)) {
      if (entry->d_name[0] != '.') ++facts.descriptors;
    }
    ::closedir(folder);
  }
  std::ifstream stat("/proc/" + std::to_string(inPid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end != std::string::npos) {
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) facts.cpuTicks += std::atol(field.c_str());
    }
  }
  return facts;
}

std::ostream& operator<<(std::ostream& ioOut, const Facts& inFacts) {
  return ioOut << "rss " << inFacts.rssKb << " kB, " << inFacts.threads << " threads, " << inFacts.descriptors
               << " descriptors";
}

int Dial(const std::string& inSocket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, inSocket.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendBytes(int inFd, const std::vector<uint8_t>& inBytes) {
  size_t sent = 0;
  while (sent < inBytes.size()) {
    const ssize_t put = ::send(inFd, inBytes.data() + sent, inBytes.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return false;
    sent += size_t(put);
  }
  return true;
}

std::vector<uint8_t> Header(uint16_t inOp, uint32_t inPayloadSize) {
  const wire::Header header{wire::kMagic, inOp, 0, 1, inPayloadSize};
  std::vector<uint8_t> bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

// What came back on a raw connection once the host is done with it: a refusal, or nothing.
bool WasRefused(int inFd) {
  wire::Header header{};
  return ::recv(inFd, &header, sizeof header, MSG_WAITALL) == sizeof header && header.op == wire::kRefused;
}

class HostLimitsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(mSystem.TakeConsole());
    ASSERT_EQ(0, mSystem.Setup({"camera", "gen://red,blue?cw=40&rh=40"}));
    ASSERT_TRUE(mSystem.Start());
    mHost = mSystem.HostPid();
    mSocket = mRoot.Path() + "/ks/vistaro.sock";
  }
  void TearDown() override {
    for (int fd : mHeld) ::close(fd);
    mSystem.Stop();
  }

  // The host is back near its start: its openings are closed and their threads gone.
  bool BackNear(const Facts& inStart) {
    return WaitUntil([&] {
      const Facts now = FactsOf(mHost);
      return now.descriptors <= inStart.descriptors + 4 && now.threads <= inStart.threads + 2;
    }, 30000);
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::RunningSystem mSystem{mRoot.Path()};
  pid_t mHost = -1;
  std::string mSocket;
  std::vector<int> mHeld;
};

TEST_F(HostLimitsTest, HostileOpenersLeaveTheHostBoundedAndAClientStillStreams) {
  const Facts start = FactsOf(mHost);
  ASSERT_GT(start.rssKb, 0);

  // 200 openers announce a property request as large as one may be and send none of it, 20 stop
  // half-way through a header, 20 announce more than any request may carry.
  const uint32_t largest = wire::MaxPayload(wire::Side::Host, wire::kProperty);
  const auto firstDial = std::chrono::steady_clock::now();
  for (int i = 0; i < 240; ++i) {
    const int fd = Dial(mSocket);
    ASSERT_GE(fd, 0) << i;
    mHeld.push_back(fd);
    std::vector<uint8_t> bytes = Header(wire::kProperty, i < 220 ? largest : 16u << 20);
    if (i >= 200 && i < 220) bytes.resize(8);
    SendBytes(fd, bytes);  // a refused connection may be gone already
  }
  // While they are held the host takes no more openings, and says so. The held ones are cut at
  // the host's 5 s message deadline, so on a machine too loaded to dial them all well within it
  // the check cannot be made.
  NTSTATUS status = 0;
  const bool opened = KsClient::Connect(mSocket, &status) != nullptr;
  const double dialling = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstDial).count();
  if (dialling < 4.0) {
    EXPECT_FALSE(opened);
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, status);
  } else {
    std::printf("dialling took %.1f s, near the host's message deadline: the refusal of a further opening "
                "was not checked\n", dialling);
  }
  const Facts busy = FactsOf(mHost);
  EXPECT_LT(busy.rssKb - start.rssKb, 64 * kMiB) << busy;
  EXPECT_LE(busy.threads, start.threads + 64 + 2) << busy;
  EXPECT_LE(busy.descriptors, start.descriptors + 64 + 4) << busy;
  // The started messages never end: their connections are cut at the deadline; the rest were
  // refused with a status.
  ASSERT_TRUE(BackNear(start)) << FactsOf(mHost);
  int refused = 0;
  for (int fd : mHeld) refused += WasRefused(fd) ? 1 : 0;
  EXPECT_GE(refused, 240 - 64);
  for (int fd : mHeld) ::close(fd);
  mHeld.clear();

  // Eight large requests that do arrive are answered, and their memory goes back.
  {
    KSPROPERTY property{};
    property.Set = MakeGuid("0B3FC1C5-0000-4E8C-9D3A-2A3B4C5D6E7F");
    property.Flags = KSPROPERTY_TYPE_SET;
    const uint32_t data = wire::kMaxPropertyBytes;
    std::vector<uint8_t> request = Header(wire::kProperty, 8 + sizeof property + data);
    wire::Writer body;
    body.Put(uint32_t(sizeof property)).Put(data).Put(property);
    request.insert(request.end(), body.Bytes().begin(), body.Bytes().end());
    request.resize(request.size() + data, 0x5A);
    std::vector<std::thread> senders;
    std::vector<int> answers(8, 0);
    for (int i = 0; i < 8; ++i) {
      senders.emplace_back([&, i] {
        const int fd = Dial(mSocket);
        if (fd < 0 || !SendBytes(fd, request)) return;
        wire::Header header{};
        if (::recv(fd, &header, sizeof header, MSG_WAITALL) == sizeof header && header.op == wire::kReply) answers[i] = 1;
        ::close(fd);
      });
    }
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(std::vector<int>(8, 1), answers);
  }

  // A thousand quick connections.
  for (int i = 0; i < 1000; ++i) {
    const int fd = Dial(mSocket);
    if (fd >= 0) ::close(fd);
  }
  ASSERT_TRUE(BackNear(start)) << FactsOf(mHost);

  // An application may not ask for rates never offered nor for the service's events, and queues
  // only so many buffers.
  {
    auto camera = KsCamera::Open(mSocket, &status);
    ASSERT_TRUE(camera) << std::hex << status;
    ULONG factory = 0;
    ASSERT_EQ(STATUS_SUCCESS, camera->FindCapturePin(factory));
    std::vector<KS_DATARANGE_VIDEO> ranges;
    ASSERT_EQ(STATUS_SUCCESS, camera->VideoRanges(factory, ranges));
    ASSERT_FALSE(ranges.empty());
    KsClient& opening = camera->Opening();
    KsPinInfo pin;
    for (REFERENCE_TIME interval : {REFERENCE_TIME(0), REFERENCE_TIME(-1), REFERENCE_TIME(1),
                                    ranges[0].ConfigCaps.MinFrameInterval - 1}) {
      KS_DATAFORMAT_VIDEOINFOHEADER format = MakeVideoFormat(ranges[0], 0);
      format.VideoInfoHeader.AvgTimePerFrame = interval;
      EXPECT_EQ(STATUS_NO_MATCH, opening.CreatePin(factory, &format.DataFormat, false, pin)) << interval;
    }
    platform::sync::Handle event;
    ASSERT_EQ(0u, platform::sync::CreateEvent(event, platform::sync::EventReset::Auto, false));
    KSEVENT enable{};
    enable.Set = lumora::VistaroEventSet;
    enable.Flags = KSEVENT_TYPE_ENABLE;
    enable.Id = lumora::VISTARO_EVENT_CLIENT_LIST_CHANGED;
    EXPECT_EQ(STATUS_ACCESS_DENIED, opening.EnableEvent(enable, event, 1));

    KS_DATAFORMAT_VIDEOINFOHEADER format = MakeVideoFormat(ranges[0], 0);
    ASSERT_EQ(STATUS_SUCCESS, opening.CreatePin(factory, &format.DataFormat, false, pin));
    ASSERT_EQ(STATUS_SUCCESS, opening.SetPinState(pin.pin, KSSTATE_PAUSE));
    KsStreamBuffer buffer;
    ASSERT_EQ(0, buffer.Create(format.VideoInfoHeader.bmiHeader.biSizeImage));
    std::vector<uint8_t> header(pin.streamHeaderSize, 0);
    int queued = 0, refusedBuffers = 0;
    for (uint64_t id = 0; id < 1000; ++id) {
      const NTSTATUS queue = opening.QueueBuffer(pin.pin, id, buffer, buffer.Size(), header.data(),
                                                 uint32_t(header.size()));
      if (queue == STATUS_SUCCESS) ++queued;
      if (queue == STATUS_INSUFFICIENT_RESOURCES) ++refusedBuffers;
    }
    EXPECT_EQ(16, queued);
    EXPECT_EQ(1000 - 16, refusedBuffers);
    const Facts queuing = FactsOf(mHost);
    EXPECT_LE(queuing.descriptors, start.descriptors + 1 + 16 + 4) << queuing;
  }

  // A full descriptor table: connections are refused, and the listener does not spin.
  rlimit original{};
  if (::prlimit(mHost, RLIMIT_NOFILE, nullptr, &original) == 0) {
    ASSERT_TRUE(BackNear(start)) << FactsOf(mHost);
    rlimit tight = original;
    tight.rlim_cur = rlim_t(FactsOf(mHost).descriptors + 2);
    if (::prlimit(mHost, RLIMIT_NOFILE, &tight, nullptr) == 0) {
      const Facts before = FactsOf(mHost);
      const auto began = std::chrono::steady_clock::now();
      for (int i = 0; i < 20; ++i) {
        const int fd = Dial(mSocket);
        if (fd >= 0) mHeld.push_back(fd);
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const Facts after = FactsOf(mHost);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      // A listener spinning on the failure would use a core for the whole second.
      const double ticks = double(::sysconf(_SC_CLK_TCK));
      EXPECT_LT(double(after.cpuTicks - before.cpuTicks) / ticks, seconds / 2);
      // Past the few the table still had room for, each is answered with a refusal.
      int refusedFull = 0;
      for (int fd : mHeld) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 2000) == 1 && WasRefused(fd)) ++refusedFull;
      }
      EXPECT_GE(refusedFull, 12);
      ASSERT_EQ(0, ::prlimit(mHost, RLIMIT_NOFILE, &original, nullptr));
      for (int fd : mHeld) ::close(fd);
      mHeld.clear();
    } else {
      std::printf("the host's descriptor limit cannot be lowered here: full-table case not run\n");
    }
  } else {
    std::printf("the host's descriptor limit cannot be read here: full-table case not run\n");
  }

  // Everything is back near the start.
  ASSERT_TRUE(BackNear(start)) << FactsOf(mHost);
  const bool memoryBack = WaitUntil([&] { return FactsOf(mHost).rssKb < start.rssKb + 32 * kMiB; }, 10000);
  EXPECT_TRUE(memoryBack) << "start " << start << "; now " << FactsOf(mHost);

  // A real client streams, once the service's formats are offered again (the service may have
  // met the full table too).
  EXPECT_TRUE(WaitUntil([&] {
    auto camera = KsCamera::Open(mSocket);
    ULONG factory = 0;
    std::vector<KS_DATARANGE_VIDEO> ranges;
    return camera && camera->FindCapturePin(factory) == STATUS_SUCCESS &&
           camera->VideoRanges(factory, ranges) == STATUS_SUCCESS && ranges.size() > 1;
  }, 15000));
  const std::string output = mRoot.Path() + "/view.txt";
  const pid_t view = vek::testing::SpawnProgram(
      VISTARO_VIEW_PROGRAM,
      {"--format", "bgr24", "--size", "640x360", "--fps", "30", "--frames", "10", "--timeout", "30000", "--output",
       mRoot.Path() + "/view"},
      output.c_str(), output.c_str());
  // A count of frames, not a rate: on a loaded machine the first frames may take seconds.
  const int code = vek::testing::WaitExit(view, 120000);
  std::ifstream in(output);
  ASSERT_EQ(0, code) << std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.seekg(0);
  std::string line;
  int frames = 0;
  while (std::getline(in, line)) {
    unsigned bytes = 0;
    long index = 0;
    long long picture = 0, drops = 0;
    if (std::sscanf(line.c_str(), "frame %ld: picture %lld drops %lld bytes %u", &index, &picture, &drops, &bytes) ==
            4 &&
        bytes == 640u * 360u * 3u) {
      ++frames;
    }
  }
  EXPECT_GE(frames, 10);
}

}  // namespace
