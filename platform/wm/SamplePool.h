// The memory of the reader's own sample buffers: blocks handed back by released buffers are kept
// for the next samples of the output, so playing a movie does not allocate a frame per frame.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace platform::wm {

class SamplePool {
public:
  SamplePool() = default;
  ~SamplePool();
  SamplePool(const SamplePool&) = delete;
  SamplePool& operator=(const SamplePool&) = delete;

  // A block of at least inSize bytes (aligned for the converters), or null; outCapacity gets its size.
  unsigned char* Take(size_t inSize, size_t& outCapacity);
  // Any thread.
  void Give(unsigned char* inBlock, size_t inCapacity);

private:
  struct Block {
    unsigned char* mData;
    size_t mCapacity;
  };
  static constexpr size_t kKept = 8;
  std::mutex mMutex;
  std::vector<Block> mFree;
};

}  // namespace platform::wm
