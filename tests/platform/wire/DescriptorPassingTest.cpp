// Descriptors passed with a message's bytes: the receiver takes no more than it allows, closes what
// came beyond that and hears that the message was cut.
#include "platform/wire/DescriptorPassing.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace platform::wire {
namespace {

int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
    closedir(folder);
  }
  return count;
}

class DescriptorPassing : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, mEnds), 0); }
  void TearDown() override {
    close(mEnds[0]);
    close(mEnds[1]);
  }
  // Sends inCount fresh eventfds with "x" and closes the sender's copies.
  void Send(size_t inCount) {
    std::vector<int> descriptors;
    for (size_t i = 0; i < inCount; ++i) descriptors.push_back(eventfd(0, EFD_CLOEXEC));
    ASSERT_EQ(SendWithDescriptors(mEnds[0], "x", 1, descriptors), 1);
    for (const int descriptor : descriptors) close(descriptor);
  }
  int mEnds[2] = {-1, -1};
};

TEST_F(DescriptorPassing, MoreThanTheReceiverAllowsAreClosedAndTheCutReported) {
  struct Case {
    size_t sent, allowed, kept;
    bool cut;
  };
  // The control buffer is rounded up to whole 8-byte units, so an odd allowance has room for one
  // more descriptor than it allows: that one must not be kept either.
  const Case cases[] = {{3, 1, 1, true}, {3, 2, 2, true}, {4, 3, 3, true}, {2, 0, 0, true},
                        {1, 1, 1, false}, {2, 2, 2, false}, {1, 3, 1, false}, {0, 1, 0, false}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.sent) + " sent, " + std::to_string(c.allowed) + " allowed";
    const int before = OpenDescriptors();
    Send(c.sent);
    std::vector<int> received{-7};  // what was there stays
    int flags = -1;
    char byte = 0;
    ASSERT_EQ(ReceiveWithDescriptors(mEnds[1], &byte, 1, c.allowed, received, &flags), 1) << what;
    EXPECT_EQ(byte, 'x');
    ASSERT_EQ(received.size(), 1 + c.kept) << what;
    EXPECT_EQ(received[0], -7);
    for (size_t i = 1; i < received.size(); ++i) {
      EXPECT_GE(fcntl(received[i], F_GETFD), 0) << what;
      EXPECT_NE(fcntl(received[i], F_GETFD) & FD_CLOEXEC, 0) << what;
    }
    EXPECT_EQ((flags & MSG_CTRUNC) != 0, c.cut) << what;
    // Nothing beyond what was handed out stays open.
    EXPECT_EQ(OpenDescriptors(), before + int(c.kept)) << what;
    for (size_t i = 1; i < received.size(); ++i) close(received[i]);
  }
}

TEST_F(DescriptorPassing, BytesArriveWithTheirDescriptorsAndTheEndIsZero) {
  const int pipeEnds[2] = {eventfd(0, EFD_CLOEXEC), eventfd(0, EFD_CLOEXEC)};
  const iovec pieces[] = {{const_cast<char*>("he"), 2}, {const_cast<char*>("llo"), 3}};
  ASSERT_EQ(SendWithDescriptors(mEnds[0], pieces, pipeEnds), 5);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  char text[8] = {};
  std::vector<int> received;
  int flags = -1;
  ASSERT_EQ(ReceiveWithDescriptors(mEnds[1], text, sizeof text, 4, received, &flags), 5);
  EXPECT_EQ(std::string(text), "hello");
  EXPECT_EQ(received.size(), 2u);
  EXPECT_EQ(flags & MSG_CTRUNC, 0);
  for (const int descriptor : received) close(descriptor);
  shutdown(mEnds[0], SHUT_WR);
  EXPECT_EQ(ReceiveWithDescriptors(mEnds[1], text, sizeof text, 4, received, &flags), 0);
  EXPECT_EQ(received.size(), 2u);
}

}  // namespace
}  // namespace platform::wire
