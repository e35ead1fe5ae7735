#include "vek/Random.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vek;

TEST(Rand15, UnseededSequenceMatchesTheRunTimeLibrarys) {
  std::thread([] {
    // x = x * 214013 + 2531011 from 1, then bits 16..30: worked out by hand for the first three.
    EXPECT_EQ(Rand15(), 41);
    EXPECT_EQ(Rand15(), 18467);
    EXPECT_EQ(Rand15(), 6334);
  }).join();
}

TEST(Rand15, EachThreadHasItsOwnSequenceAndSeedRestartsIt) {
  SeedRand15(1);
  const int first = Rand15();
  std::thread([&] { EXPECT_EQ(Rand15(), first); }).join();
  SeedRand15(12345);
  int low = kRand15Max, high = 0;
  for (int i = 0; i < 100000; ++i) {
    const int value = Rand15();
    low = std::min(low, value);
    high = std::max(high, value);
  }
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, kRand15Max);
}
