#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "tests/support/WorkerCountTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {
namespace {

// A row job that counts how often each item is visited and by how many routines.
struct CountingJob {
  int32_t mItems = 0;
  int32_t mStep = 1;
  std::atomic<int32_t> mNext{0};
  std::vector<std::atomic<int32_t>> mVisits;
  std::atomic<int32_t> mRoutines{0};

  CountingJob(int32_t inItems, int32_t inStep) : mItems(inItems), mStep(inStep), mVisits(size_t(inItems)) {}
  void Rows(int) {
    mRoutines.fetch_add(1);
    ForEachClaimedRow(mNext, mItems, mStep, [&](int32_t inRow) { mVisits[size_t(inRow)].fetch_add(1); });
  }
};

class PoolJobTest : public testing::WorkerCountTest {};

// Every item exactly once, whatever the step against the item count and the worker count; a job
// below the threshold runs once on the calling thread.
TEST_P(PoolJobTest, ClaimsEveryRowOnce) {
  struct Case {
    int32_t items, step;
    int64_t pixels;
  };
  for (const Case c : {Case{0, 4, INT64_MAX}, Case{1, 4, INT64_MAX}, Case{7, 3, INT64_MAX}, Case{720, 1, INT64_MAX},
                       Case{719, 6, INT64_MAX}, Case{5, 8, INT64_MAX}, Case{719, 6, kMinPooledPixels - 1}}) {
    CountingJob job(c.items, c.step);
    int workers = 0;
    RunJobOnPool(job, &CountingJob::Rows, &workers, c.pixels);
    for (int32_t i = 0; i < c.items; ++i) EXPECT_EQ(job.mVisits[size_t(i)].load(), 1) << c.items << "/" << c.step << " item " << i;
    EXPECT_EQ(job.mRoutines.load(), workers);
    if (c.pixels < kMinPooledPixels || GetParam() < 2)
      EXPECT_EQ(workers, 1);
    else
      EXPECT_EQ(workers, int(GetParam()));
  }
}

// Counters of other types, as the resizers keep them.
TEST(PoolJobClaims, UnsignedCounter) {
  std::atomic<uint32_t> next{0};
  std::vector<int> seen;
  ForEachClaimedRow(next, 10u, 4u, [&](uint32_t inRow) { seen.push_back(int(inRow)); });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

INSTANTIATE_TEST_SUITE_P(Workers, PoolJobTest, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
