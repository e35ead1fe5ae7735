#include "platform/sync/Events.h"
#include "platform/sync/HandlePassing.h"
#include "platform/sync/Mutexes.h"
#include "platform/sync/Processes.h"
#include "platform/sync/SectionView.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/WaitableTimers.h"
#include "platform/sync/Waits.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using namespace platform::sync;
using vek::testing::ChildProcess;
using vek::testing::ScopedMachineRoot;

namespace {

struct SocketPair {
  explicit SocketPair(int inType) { EXPECT_EQ(socketpair(AF_UNIX, inType | SOCK_CLOEXEC, 0, fds), 0); }
  ~SocketPair() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

}  // namespace

class HandlePassing : public ::testing::TestWithParam<int> {};

TEST_P(HandlePassing, ChildSetsThePassedEventAndWritesThePassedSection) {
  SocketPair pair(GetParam());
  Handle event, section, timer;
  ASSERT_EQ(CreateEvent(event, EventReset::Auto, false), kSuccess);
  ASSERT_EQ(CreateSection(section, {}, 4096), kSuccess);
  ASSERT_EQ(CreateWaitableTimer(timer, true), kSuccess);
  const int socket = pair.fds[1];
  ChildProcess child([socket] {
    std::vector<Handle> handles;
    std::vector<uint8_t> payload;
    if (ReceiveHandles(socket, handles, payload) != kSuccess) return 1;
    if (handles.size() != 3 || payload.size() != 5 || std::memcmp(payload.data(), "hello", 5) != 0) return 2;
    if (handles[0].Type() != HandleType::Event || handles[0].IsManualReset()) return 3;
    if (handles[2].Type() != HandleType::Timer || !handles[2].IsManualReset()) return 4;
    SectionView view;
    if (view.Map(handles[1], SectionAccess::ReadWrite) != kSuccess) return 5;
    std::memcpy(view.Data(), "from child", 10);
    return SetEvent(handles[0]) == kSuccess ? 0 : 6;
  });
  const Handle* handles[] = {&event, &section, &timer};
  const uint8_t payload[] = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(SendHandles(pair.fds[0], handles, payload), kSuccess);
  EXPECT_EQ(WaitForOne(event, 5000), kWaitObject0);
  EXPECT_EQ(child.Wait(5000), 0);
  SectionView view;
  ASSERT_EQ(view.Map(section, SectionAccess::Read), kSuccess);
  EXPECT_EQ(std::memcmp(view.Data(), "from child", 10), 0);
}

INSTANTIATE_TEST_SUITE_P(StreamAndPacket, HandlePassing, ::testing::Values(SOCK_STREAM, SOCK_SEQPACKET));

TEST(HandlePassingChecks, ProcessAndNamedEventArriveAsTheyAre) {
  ScopedMachineRoot root;
  SocketPair pair(SOCK_SEQPACKET);
  Handle process, named;
  ASSERT_EQ(OpenProcess(process, getpid()), kSuccess);
  ASSERT_EQ(CreateEvent(named, EventReset::Manual, false, "Global\\Passed"), kSuccess);
  const Handle* out[] = {&process, &named};
  ASSERT_EQ(SendHandles(pair.fds[0], out), kSuccess);
  std::vector<Handle> in;
  std::vector<uint8_t> payload;
  ASSERT_EQ(ReceiveHandles(pair.fds[1], in, payload), kSuccess);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].ProcessId(), getpid());
  EXPECT_TRUE(in[1].IsNamed());
  EXPECT_TRUE(in[1].IsManualReset());
  SetEvent(in[1]);
  EXPECT_EQ(WaitForOne(named, 0), kWaitObject0);
}

TEST(HandlePassingChecks, ForgedMessagesAreRefused) {
  ScopedMachineRoot root;
  SocketPair pair(SOCK_SEQPACKET);
  std::vector<Handle> in;
  std::vector<uint8_t> payload;

  // Not a message of ours at all.
  const char junk[] = "not a handle message";
  ASSERT_GT(send(pair.fds[0], junk, sizeof junk, 0), 0);
  EXPECT_EQ(ReceiveHandles(pair.fds[1], in, payload), kErrorInvalidData);

  // A pipe claimed to be an event: the descriptor says otherwise.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct {
    uint32_t magic = 0x3150484B;
    uint16_t count = 1;
    uint16_t reserved = 0;
    uint32_t payloadBytes = 0;
    uint8_t wire[4] = {1, 0, 0, 0};
  } message;
  char control[CMSG_SPACE(sizeof(int))] = {};
  iovec io {&message, sizeof message};
  msghdr msg {};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
  cmsg->cmsg_level = SOL_SOCKET;
  cmsg->cmsg_type = SCM_RIGHTS;
  cmsg->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(cmsg), &fds[0], sizeof(int));
  ASSERT_GT(sendmsg(pair.fds[0], &msg, 0), 0);
  EXPECT_EQ(ReceiveHandles(pair.fds[1], in, payload), kErrorInvalidData);
  EXPECT_TRUE(in.empty());

  // A count that does not match the descriptors carried.
  message.count = 2;
  ASSERT_GT(sendmsg(pair.fds[0], &msg, 0), 0);
  EXPECT_EQ(ReceiveHandles(pair.fds[1], in, payload), kErrorInvalidData);
  close(fds[0]);
  close(fds[1]);

  Handle mutex, closed;
  ASSERT_EQ(CreateMutex(mutex, false, "Global\\NotPassed"), kSuccess);
  const Handle* mutexes[] = {&mutex};
  EXPECT_EQ(SendHandles(pair.fds[0], mutexes), kErrorNotSupported);
  const Handle* closedOnes[] = {&closed};
  EXPECT_EQ(SendHandles(pair.fds[0], closedOnes), kErrorInvalidHandle);

  close(pair.fds[0]);
  pair.fds[0] = -1;
  EXPECT_EQ(ReceiveHandles(pair.fds[1], in, payload), kErrorFileNotFound);
}
