#include "platform/wm/SamplePool.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace platform::wm {

SamplePool::~SamplePool() {
  for (const Block& block : mFree) av_free(block.mData);
}

unsigned char* SamplePool::Take(size_t inSize, size_t& outCapacity) {
  if (inSize == 0) inSize = 1;
  {
    std::lock_guard lock(mMutex);
    for (size_t i = 0; i < mFree.size(); ++i) {
      // A block far larger than asked would hold memory the output no longer needs.
      if (mFree[i].mCapacity >= inSize && mFree[i].mCapacity <= inSize * 2) {
        const Block block = mFree[i];
        mFree[i] = mFree.back();
        mFree.pop_back();
        outCapacity = block.mCapacity;
        return block.mData;
      }
    }
  }
  auto* data = static_cast<unsigned char*>(av_malloc(inSize));
  outCapacity = data != nullptr ? inSize : 0;
  return data;
}

void SamplePool::Give(unsigned char* inBlock, size_t inCapacity) {
  if (inBlock == nullptr) return;
  {
    std::lock_guard lock(mMutex);
    if (mFree.size() < kKept) {
      mFree.push_back({inBlock, inCapacity});
      return;
    }
  }
  av_free(inBlock);
}

}  // namespace platform::wm
