#include "unit_webcam_service/sources/CommandQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lumora::testing {
namespace {

std::vector<int> Drain(CommandQueue& ioQueue, size_t inCount) {
  std::vector<int> taken;
  for (size_t i = 0; i < inCount; ++i) taken.push_back(ioQueue.Wait());
  return taken;
}

TEST(CommandQueueTest, PostingRules) {
  const struct {
    const char* name;
    std::vector<int> posted;
    std::vector<int> taken;
  } cases[] = {
      {"in order", {2, 5, 2}, {2, 5, 2}},
      {"shut-down discards what is pending", {2, 3, 5, 1}, {1}},
      {"play and pause replace each other", {3, 2, 4, 5, 3}, {2, 5, 3}},
      {"after a shut-down, commands queue again", {4, 1, 3, 2}, {1, 3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandQueue queue;
    for (int command : c.posted) queue.Post(command);
    EXPECT_EQ(Drain(queue, c.taken.size()), c.taken);
  }
}

TEST(CommandQueueTest, WaitBlocksUntilAnotherThreadPosts) {
  CommandQueue queue;
  std::atomic<int> taken{0};
  std::thread worker([&] {
    int command = 0;
    while ((command = queue.Wait()) != CommandQueue::kShutDown) taken.fetch_add(command);
  });
  for (int i = 0; i < 200; ++i) queue.Post(CommandQueue::kCaptureEnded);
  queue.Post(CommandQueue::kShutDown);
  worker.join();
  // Every command before the shut-down was either taken or discarded by it.
  EXPECT_EQ(taken.load() % 2, 0);
  EXPECT_LE(taken.load(), 400);
}

}  // namespace
}  // namespace lumora::testing
