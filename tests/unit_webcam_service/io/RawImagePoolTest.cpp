// The raw format's pooled compression used from several threads at once, as a recorder writes while
// frame sources read: one call holds the pool, the others work on their own thread, and every call
// gives the same bytes.
#include "unit_webcam_service/io/RawImageFile.h"

#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace vek::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

Image Filled(uint32_t inWidth, uint32_t inHeight, int inType, uint32_t inSeed) {
  Image image(inWidth, inHeight, inType);
  uint8_t* data = image.GetWritablePixels();
  uint32_t state = inSeed;
  for (uint32_t i = 0; i < image.GetDescriptor().GetDataSize(); ++i) {
    state = state * 1103515245u + 12345u;
    data[i] = uint8_t((state >> 16) & 0x0F) + uint8_t((i / 5) % 200);
  }
  return image;
}

bool Matches(const Bytes& inFile, const Image& inImage) {
  FILE* file = fmemopen(const_cast<uint8_t*>(inFile.data()), inFile.size(), "rb");
  if (file == nullptr) return false;
  Image back;
  const bool read = ReadRawImage(file, back);
  std::fclose(file);
  const uint32_t size = inImage.GetDescriptor().GetDataSize();
  return read && back.GetDescriptor().GetDataSize() == size && std::memcmp(back.GetPixels(), inImage.GetPixels(), size) == 0;
}

TEST(RawImagePool, ThreadsShareThePoolAndAgreeOnTheBytes) {
  WorkerPool::InitialiseWithCount(1, 4);
  const std::vector<Image> images = {Filled(640, 360, PixelFormat_RGBA, 1), Filled(320, 240, PixelFormat_BGR, 2),
                                     Filled(64, 64, PixelFormat_UInt8, 3)};
  std::vector<Bytes> expected;
  for (const Image& image : images) {
    ByteBuffer out;
    ASSERT_TRUE(EncodeRawImage(out, image));
    expected.emplace_back(out.GetData(), out.GetData() + out.GetSize());
  }

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        const size_t k = size_t(t + round) % images.size();
        ByteBuffer out;
        if (!EncodeRawImage(out, images[k]) || Bytes(out.GetData(), out.GetData() + out.GetSize()) != expected[k] ||
            !Matches(expected[k], images[k]))
          ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vek::gfx
