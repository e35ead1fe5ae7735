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

// A camera-like four-byte picture of compact rows: a smooth gradient with noise.
inline void FillCameraPicture(uint8_t* outPixels, int inWidth, int inHeight, uint32_t inSeed = 3) {
  std::mt19937 random(inSeed);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth * 4; ++x)
      outPixels[size_t(y) * size_t(inWidth) * 4 + size_t(x)] =
          uint8_t((x / 4 + y + (x & 3) * 40) / 12 + (random() & 15));
}

}  // namespace vek::bench
