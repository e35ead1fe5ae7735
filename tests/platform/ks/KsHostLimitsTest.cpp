// What openers can make the host hold: openings, queued buffers and enabled events per opening,
// the size of each kind of message, and how long a started message may take.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/ks/KsClient.h"
#include "platform/ks/KsHost.h"
#include "platform/ks/KsWire.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "tests/platform/ks/ToyDriver.h"
#include "tests/platform/ks/ToyHost.h"
#include "platform/machine/MachineRoot.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

using namespace platform::ks;

namespace {

using toy::NothingOpen;
using toy::WaitUntil;

class KsHostLimitsTest : public ::testing::Test {
protected:
  void SetUp() override {
    toy::Seen().Reset();
    KsHostConfig config = toy::MakeHostConfig();
    config.maxConnections = 3;
    config.maxQueuedBuffers = 2;
    config.maxEventEntries = 2;
    config.messageDeadlineMs = 300;
    mHost = std::make_unique<KsHost>(config);
    ASSERT_EQ(STATUS_SUCCESS, mHost->Load(toy::DriverEntry));
  }

  void TearDown() override {
    EXPECT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
    mHost.reset();
  }

  std::unique_ptr<KsClient> Open(NTSTATUS* outStatus = nullptr) {
    return KsClient::Adopt(mHost->ConnectLoopback(), outStatus);
  }

  // A raw connection to the listening socket.
  int Dial() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, mHost->SocketPath().c_str(), sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  vek::testing::ScopedMachineRoot mRoot;
  std::unique_ptr<KsHost> mHost;
};

TEST_F(KsHostLimitsTest, EachOpeningQueuesAndEnablesOnlySoMuch) {
  auto client = Open();
  ASSERT_TRUE(client);
  KS_DATAFORMAT_VIDEOINFOHEADER format = toy::MakeFormat();
  KsPinInfo pin;
  ASSERT_EQ(STATUS_SUCCESS, client->CreatePin(0, &format.DataFormat, false, pin));
  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin.pin, KSSTATE_PAUSE));
  // One memory queued again and again: each queueing holds a descriptor and a mapping on the host.
  KsStreamBuffer buffer;
  ASSERT_EQ(0, buffer.Create(toy::kImageSize));
  uint8_t header[128] = {};
  for (uint64_t id = 1; id <= 5; ++id) {
    EXPECT_EQ(id <= 2 ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES,
              client->QueueBuffer(pin.pin, id, buffer, toy::kImageSize, header, sizeof header))
        << id;
  }
  EXPECT_EQ(2, mHost->Counters().queuedBuffers);

  std::vector<platform::sync::Handle> events(4);
  for (uint64_t cookie = 1; cookie <= 4; ++cookie) {
    ASSERT_EQ(0u, platform::sync::CreateEvent(events[cookie - 1], platform::sync::EventReset::Auto, false));
    EXPECT_EQ(cookie <= 2 ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES,
              client->EnableEvent(toy::ValueChangedEvent(), events[cookie - 1], cookie))
        << cookie;
  }
  EXPECT_EQ(2, mHost->Counters().eventEntries);
  // Room is made by what completes or is disabled.
  ASSERT_EQ(STATUS_SUCCESS, client->DisableEvent(1));
  EXPECT_EQ(STATUS_SUCCESS, client->EnableEvent(toy::ValueChangedEvent(), events[3], 4));
  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin.pin, KSSTATE_STOP));  // both come back cancelled
  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin.pin, KSSTATE_PAUSE));
  EXPECT_EQ(STATUS_SUCCESS, client->QueueBuffer(pin.pin, 6, buffer, toy::kImageSize, header, sizeof header));

  // Another opening has limits of its own.
  auto other = Open();
  ASSERT_TRUE(other);
  EXPECT_EQ(STATUS_SUCCESS, other->EnableEvent(toy::ValueChangedEvent(), events[0], 1));
}

TEST_F(KsHostLimitsTest, MemoryIsKeptForAsManyIdsAsMayBeQueuedTheOldestForgottenFirst) {
  auto client = Open();
  ASSERT_TRUE(client);
  KS_DATAFORMAT_VIDEOINFOHEADER format = toy::MakeFormat();
  KsPinInfo pin;
  ASSERT_EQ(STATUS_SUCCESS, client->CreatePin(0, &format.DataFormat, false, pin));
  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin.pin, KSSTATE_PAUSE));
  std::vector<KsStreamBuffer> buffers(3);
  for (KsStreamBuffer& buffer : buffers) ASSERT_EQ(0, buffer.Create(toy::kImageSize));
  uint8_t header[128] = {};
  const auto queue = [&](uint64_t inId, bool inGiveMemory) {
    return client->QueueBuffer(pin.pin, inId, buffers[inId - 1], toy::kImageSize, header, sizeof header, inGiveMemory);
  };
  ASSERT_EQ(STATUS_SUCCESS, queue(1, true));
  ASSERT_EQ(STATUS_SUCCESS, queue(2, true));
  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin.pin, KSSTATE_STOP));  // both come back cancelled
  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin.pin, KSSTATE_PAUSE));
  // A third id's memory pushes out the first id's; the second's is still there.
  ASSERT_EQ(STATUS_SUCCESS, queue(3, true));
  EXPECT_EQ(STATUS_INVALID_HANDLE, queue(1, false));
  EXPECT_EQ(STATUS_SUCCESS, queue(2, false));
  EXPECT_EQ(2, mHost->Counters().mappedBuffers);
}

TEST_F(KsHostLimitsTest, OpeningsBeyondTheLimitAreRefusedWithAStatus) {
  ASSERT_EQ(0, mHost->Start());
  std::vector<std::unique_ptr<KsClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(i == 0 ? KsClient::Connect(mHost->SocketPath()) : Open());
    ASSERT_TRUE(clients.back()) << i;
  }
  NTSTATUS status = 0;
  EXPECT_FALSE(KsClient::Connect(mHost->SocketPath(), &status));
  EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, status);
  status = 0;
  EXPECT_FALSE(Open(&status));
  EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, status);
  EXPECT_EQ(2, mHost->Counters().refusedConnections);
  // Once one goes, the next is served.
  clients.pop_back();
  ASSERT_TRUE(WaitUntil([&] { return mHost->Counters().connections == 2; }));
  EXPECT_TRUE(KsClient::Connect(mHost->SocketPath()));
}

// Sends a message header announcing inSize payload bytes, and inSent of them.
bool SendAnnounced(int inFd, uint16_t inOp, uint32_t inSize, uint32_t inSent) {
  wire::Header header{wire::kMagic, inOp, 0, 7, inSize};
  std::vector<uint8_t> bytes(sizeof header + inSent, 0);
  std::memcpy(bytes.data(), &header, sizeof header);
  return ::send(inFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Whether the host answered (true) or ended the connection (false) after a message.
bool Answered(int inFd) {
  wire::Header header{};
  return ::recv(inFd, &header, sizeof header, MSG_WAITALL) == sizeof header && header.op == wire::kReply;
}

TEST_F(KsHostLimitsTest, APayloadAboveItsKindsMaximumEndsTheConnection) {
  const struct {
    uint16_t mOp;
    uint32_t mSize;
    bool mAnswered;
  } cases[] = {
      {wire::kPinClose, 4, true},
      {wire::kPinClose, 5, false},
      {wire::kPinSetState, 9, false},
      {wire::kEventDisable, 9, false},
      {0x77, 64, true},
      {0x77, 65, false},
      {wire::kPinQueueBuffer, 16 + 4096 + 1, false},
      {wire::kPinReturnBoard, 8, true},
      {wire::kPinReturnBoard, 9, false},
      {wire::kProperty, 8 + (64u << 10) + (4u << 20) + 1, false},
      {wire::kPinCreate, 8 + (64u << 10) + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mOp << " of " << c.mSize);
    const int fd = mHost->ConnectLoopback();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAnnounced(fd, c.mOp, c.mSize, c.mAnswered ? c.mSize : 0));
    EXPECT_EQ(c.mAnswered, Answered(fd));
    ::close(fd);
    ASSERT_TRUE(WaitUntil([&] { return mHost->Counters().connections == 0; }));
  }
}

TEST_F(KsHostLimitsTest, AMessageLeftHalfWayIsCutAtItsDeadline) {
  ASSERT_EQ(0, mHost->Start());
  const int idle = Dial();
  const int half = Dial();
  const int payload = Dial();
  ASSERT_GE(idle, 0);
  ASSERT_GE(half, 0);
  ASSERT_GE(payload, 0);
  ASSERT_TRUE(WaitUntil([&] { return mHost->Counters().connections == 3; }));
  wire::Header header{wire::kMagic, wire::kOpen, 0, 1, 0};
  ASSERT_EQ(8, ::send(half, &header, 8, MSG_NOSIGNAL));  // half a header
  ASSERT_TRUE(SendAnnounced(payload, wire::kProperty, 4096, 100));  // part of a payload
  // Both are cut; the connection that has not started a message is kept.
  EXPECT_FALSE(Answered(half));
  EXPECT_FALSE(Answered(payload));
  EXPECT_TRUE(WaitUntil([&] { return mHost->Counters().connections == 1; }, 20000));
  ASSERT_TRUE(SendAnnounced(idle, wire::kOpen, 0, 0));
  EXPECT_TRUE(Answered(idle));
  for (int fd : {idle, half, payload}) ::close(fd);
}

// On a shared root every member of its group may open the camera. One member holds its share at
// most, the last opening stays the service's (the host's own user or root), and the others keep
// theirs however many idle connections the first one makes.
constexpr gid_t kGroup = 64123;
constexpr uid_t kMemberA = 64123;
constexpr uid_t kMemberB = 64124;

// A member's client in a child: opens as many connections as it can of inTries, tells the parent
// how many it got through inReport, and holds them until inRelease is closed. Exit code 0 when
// every refusal was STATUS_INSUFFICIENT_RESOURCES.
int HoldOpenings(const std::string& inSocket, uid_t inUser, int inTries, int inReport, int inRelease) {
  if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(inUser) != 0) return 100;
  std::vector<std::unique_ptr<KsClient>> held;
  int odd = 0;
  for (int i = 0; i < inTries; ++i) {
    NTSTATUS status = 0;
    auto client = KsClient::Connect(inSocket, &status);
    if (client) {
      held.push_back(std::move(client));
    } else if (status != STATUS_INSUFFICIENT_RESOURCES) {
      ++odd;
    }
  }
  const uint8_t count = static_cast<uint8_t>(held.size());
  if (::write(inReport, &count, 1) != 1) return 101;
  uint8_t byte = 0;
  (void)!::read(inRelease, &byte, 1);  // ends when the parent closes its side
  return odd == 0 ? 0 : 102;
}

TEST(KsHostShares, OneMemberCannotLockOutTheOthersOrTheService) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a shared root and run a member's client";
  if (toy::kThreadSanitizer) GTEST_SKIP() << "forked openers are not run under ThreadSanitizer";
  vek::testing::ScopedMachineRoot root;
  ASSERT_EQ(0, platform::machine::CreateSystemRoot(root.Path(), kGroup));
  toy::Seen().Reset();
  KsHostConfig config = toy::MakeHostConfig();
  config.maxConnections = 6;
  config.maxConnectionsPerUser = 4;
  config.reservedForOwner = 1;
  KsHost host(config);
  ASSERT_EQ(STATUS_SUCCESS, host.Load(toy::DriverEntry));
  ASSERT_EQ(0, host.Start());
  const std::string socket = host.SocketPath();

  int report[2], release[2];
  ASSERT_EQ(0, ::pipe(report));
  ASSERT_EQ(0, ::pipe(release));
  const auto Member = [&](uid_t inUser) {
    return std::make_unique<vek::testing::ChildProcess>([&, inUser] {
      ::close(release[1]);
      return HoldOpenings(socket, inUser, 6, report[1], release[0]);
    });
  };
  const auto Reported = [&] {
    uint8_t count = 0xFF;
    return ::read(report[0], &count, 1) == 1 ? int(count) : -1;
  };
  // The first member tries six: its share is four.
  auto first = Member(kMemberA);
  EXPECT_EQ(4, Reported());
  // The second gets what is left but the service's opening.
  auto second = Member(kMemberB);
  EXPECT_EQ(1, Reported());
  // The service's own user still opens the camera; after that the host is full.
  auto service = KsClient::Connect(socket);
  EXPECT_TRUE(service);
  NTSTATUS status = 0;
  EXPECT_FALSE(KsClient::Connect(socket, &status));
  EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, status);

  ::close(release[1]);
  EXPECT_EQ(0, first->Wait(20000));
  EXPECT_EQ(0, second->Wait(20000));
  ::close(release[0]);
  ::close(report[0]);
  ::close(report[1]);
  service.reset();
  // What the members held went with them.
  EXPECT_TRUE(WaitUntil([&] { return host.Counters().connections == 0; }));
  EXPECT_TRUE(KsClient::Connect(socket));
}

}  // namespace
