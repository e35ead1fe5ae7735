// A writer, three output streams, the token-return path and the conversion thread on one pool.
#include "unit_webcam_service/gfx/buffers/SharedBuffersImpl.h"

#include "tests/support/ScopedMachineRoot.h"

#include "vek/PixelFormat.h"
#include "vek/FrameSections.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vek::gfx {
namespace {

// Every pixel of a frame holds the same bytes; a torn frame has two values.
bool IsUniform(const Image& inImage) {
  const int bytes = inImage.GetBytesPerPixel();
  const uint8_t* first = inImage.GetRow(0);
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
    const uint8_t* row = inImage.GetRow(int(y));
    for (uint32_t x = 0; x < inImage.GetWidth(); ++x) {
      if (std::memcmp(row + bytes * x, first, size_t(bytes)) != 0) return false;
    }
  }
  return true;
}

TEST(SharedBuffersConcurrency, WriterReadersTokensAndConversionNeverShareABuffer) {
  vek::testing::ScopedMachineRoot root;
  SharedBuffersImpl pool(MBString(lumora::kFrameSectionBaseName), true, lumora::kFrameSectionCount, lumora::kFrameSectionDigits,
                         true);
  const ImageDescriptor master(32, 16, PixelFormat_BGRA);
  const ImageDescriptor stream(32, 16, PixelFormat_RGB);
  const ImageDescriptor smaller(16, 8, PixelFormat_BGR);
  pool.SetFormats(master, {master, stream, smaller});

  std::mutex tokenLock;
  std::condition_variable tokenReady;
  std::deque<int32_t> tokens;
  std::atomic<bool> writerDone{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};

  std::thread writer([&] {
    // At least 400 frames, and on until the streams have read some (bounded for a loaded machine).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int frame = 0; frame < 400 || (reads < 60 && std::chrono::steady_clock::now() < deadline); ++frame) {
      SharedBuffer* buffer = pool.Acquire(master, -1, 0);
      if (!buffer) {
        std::this_thread::yield();
        continue;
      }
      Image image;
      if (buffer->GetImage(image)) {
        const uint8_t value = uint8_t(frame);
        for (uint32_t y = 0; y < image.GetHeight(); ++y) {
          uint8_t* row = image.GetWritableRow(int(y));
          for (uint32_t x = 0; x < image.GetWidth(); ++x) {
            const uint8_t pixel[4] = {value, value, value, 255};
            std::memcpy(row + 4 * x, pixel, 4);
          }
        }
      }
      pool.Release(buffer);
    }
    writerDone = true;
  });

  const ImageDescriptor readerFormats[3] = {master, stream, smaller};
  std::vector<std::thread> readers;
  for (const ImageDescriptor& format : readerFormats) {
    readers.emplace_back([&, format] {
      int64_t last = -1;
      while (!writerDone) {
        SharedBuffer* buffer = pool.FindNewest(format, 0);
        if (!buffer) {
          std::this_thread::yield();
          continue;
        }
        if (buffer->GetSequence() == last) {
          pool.Release(buffer);
          std::this_thread::yield();
          continue;
        }
        last = buffer->GetSequence();
        if (!IsUniform(*buffer->GetImagePointer())) ++torn;
        ++reads;
        // The token goes to the driver and comes back on the release thread.
        std::lock_guard<std::mutex> guard(tokenLock);
        tokens.push_back(buffer->GetIndex());
        tokenReady.notify_one();
      }
    });
  }

  std::atomic<bool> releaseDone{false};
  std::thread releaser([&] {
    std::unique_lock<std::mutex> guard(tokenLock);
    while (!releaseDone || !tokens.empty()) {
      if (tokens.empty()) {
        tokenReady.wait_for(guard, std::chrono::milliseconds(5));
        continue;
      }
      const int32_t token = tokens.front();
      tokens.pop_front();
      guard.unlock();
      pool.ReleaseByIndex(token);
      // A token that matches nothing handed out is ignored.
      pool.ReleaseByIndex(token + lumora::kFrameSectionCount);
      guard.lock();
    }
  });

  writer.join();
  for (std::thread& reader : readers) reader.join();
  releaseDone = true;
  releaser.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
  pool.SetFormats(master, {master});
  EXPECT_FALSE(pool.IsConversionRunning());
  pool.Stop();
  EXPECT_EQ(pool.GetBufferCount(), 0u);
}

// The processing thread claims the worker pool for its stages every frame; a conversion that held
// it then would leave those stages on one thread. While the conversion thread fits, flattens and
// converts a frame into two streams, every claim of the processing thread gets all the workers.
TEST(SharedBuffersConcurrency, TheConversionThreadLeavesEveryWorkerToTheProcessingThread) {
  WorkerPool::InitialiseWithCount(0, 4);
  const int workers = WorkerPool::GetWorkerCount();
  if (workers < 2) GTEST_SKIP() << "no pool of several workers here";
  vek::testing::ScopedMachineRoot root;
  SharedBuffersImpl pool(MBString(lumora::kFrameSectionBaseName), true, lumora::kFrameSectionCount,
                         lumora::kFrameSectionDigits, true);
  // A master with alpha that is not opaque, a smaller YUV stream and one without alpha at its size:
  // a fit, a flattening and conversions, each of which the pool could take.
  const ImageDescriptor master(640, 480, PixelFormat_BGRA);
  const ImageDescriptor streams[] = {ImageDescriptor(320, 240, PixelFormat_I420),
                                     ImageDescriptor(640, 480, PixelFormat_BGR)};
  pool.SetFormats(master, {master, streams[0], streams[1]});
  for (int frame = 0; frame < 3; ++frame) {
    SharedBuffer* buffer = pool.Acquire(master, -1, 0);
    ASSERT_NE(buffer, nullptr);
    Image image;
    ASSERT_TRUE(buffer->GetImage(image));
    const int64_t sequence = buffer->GetSequence();
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      uint8_t* row = image.GetWritableRow(int(y));
      for (uint32_t x = 0; x < image.GetWidth(); ++x) {
        const uint8_t pixel[4] = {uint8_t(x + frame), uint8_t(y), uint8_t(x ^ y), uint8_t(x * 3 + y)};
        std::memcpy(row + 4 * x, pixel, 4);
      }
    }
    pool.Release(buffer);  // wakes the conversion thread
    int claims = 0, shortClaims = 0;
    for (size_t converted = 0; converted < std::size(streams);) {
      const int claimed = WorkerPool::Acquire();
      if (claimed > 0) WorkerPool::Release();
      ++claims;
      if (claimed != workers) ++shortClaims;
      std::this_thread::yield();
      SharedBuffer* newest = pool.FindNewest(streams[converted], 0);
      if (newest && newest->GetSequence() >= sequence) ++converted;
      if (newest) pool.Release(newest);
    }
    EXPECT_EQ(shortClaims, 0) << "of " << claims << " claims during frame " << frame;
  }
  pool.Stop();
}

}  // namespace
}  // namespace vek::gfx
