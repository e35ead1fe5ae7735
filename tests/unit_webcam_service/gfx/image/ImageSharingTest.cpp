#include "unit_webcam_service/gfx/image/Image.h"

#include "unit_webcam_service/gfx/image/SmartImageData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace vek::gfx {
namespace {

int32_t SmartCount(const Image& inImage) {
  return const_cast<SmartImageData*>(static_cast<const SmartImageData*>(inImage.GetData()))->GetReferenceCount();
}

// Many threads copying one image and writing their copies: each sees only its own writes, the
// original never changes, and the storage is freed exactly once (the sanitizer build checks that).
TEST(Image, MakeUniqueUnderConcurrentCopies) {
  Image original(256, 64, PixelFormat_UInt8);
  std::memset(original.GetWritablePixels(), 1, 256 * 64);
  const uint8_t* originalPixels = original.GetPixels();
  constexpr int kThreads = 8, kRounds = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        Image copy = original;
        Image second = copy;
        uint8_t* row = copy.GetWritableRow(63);
        row[0] = uint8_t(10 + t);
        if (copy.GetRow(63)[0] != 10 + t || second.GetRow(63)[0] != 1 || copy.GetRow(0)[5] != 1) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(original.GetPixels(), originalPixels);
  EXPECT_EQ(original.GetRow(63)[0], 1);
  EXPECT_EQ(SmartCount(original), 1);
}

}  // namespace
}  // namespace vek::gfx
