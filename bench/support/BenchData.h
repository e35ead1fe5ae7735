// Inputs the benchmarks share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vek::bench {

// inSize bytes from a fixed seed, the same on every run.
inline std::vector<uint8_t> RandomBytes(size_t inSize, uint32_t inSeed = 7) {
  std::mt19937 random(inSeed);
  std::vector<uint8_t> bytes(inSize);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

}  // namespace vek::bench
