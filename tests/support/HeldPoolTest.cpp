#include "tests/support/HeldPool.h"

#include "vek/Thread.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

namespace vek::testing {
namespace {

class HeldPoolTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(Thread::kLowest, 4); }
  void SetUp() override {
    if (WorkerPool::GetWorkerCount() != 4) GTEST_SKIP() << "the pool of this process has another size";
  }
};

// What a claim from another thread gets: 0 while this thread holds the pool.
int OtherThreadClaims() {
  int claimed = -1;
  std::thread([&] {
    claimed = WorkerPool::Acquire();
    if (claimed > 0) WorkerPool::Release();
  }).join();
  return claimed;
}

void FailWhileHolding() {
  const HeldPool held;
  ASSERT_EQ(held.Workers(), -1) << "made to fail";
}

// A nested hold gets nothing and must leave the outer one in place (a release from the owner
// thread ends any hold); a failed assertion inside the scope still gives the pool back.
TEST_F(HeldPoolTest, HoldsForItsScopeAndGivesThePoolBackHoweverItEnds) {
  {
    const HeldPool held;
    EXPECT_EQ(held.Workers(), 4);
    {
      const HeldPool nested;
      EXPECT_EQ(nested.Workers(), 0);
    }
    EXPECT_EQ(OtherThreadClaims(), 0);
  }
  EXPECT_EQ(OtherThreadClaims(), 4);

  EXPECT_FATAL_FAILURE(FailWhileHolding(), "made to fail");
  EXPECT_EQ(OtherThreadClaims(), 4);

  EXPECT_EQ(OnCallingThreadOnly([] { return OtherThreadClaims(); }), 0);
  EXPECT_EQ(OtherThreadClaims(), 4);
}

}  // namespace
}  // namespace vek::testing
