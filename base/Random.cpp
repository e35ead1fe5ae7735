#include "vek/Random.h"

#include <cstdint>

namespace vek {

namespace {

thread_local uint32_t tState = 1;

}  // namespace

int Rand15() {
  tState = tState * 214013u + 2531011u;
  return static_cast<int>((tState >> 16) & 0x7FFF);
}

void SeedRand15(unsigned inSeed) { tState = inSeed; }

}  // namespace vek
