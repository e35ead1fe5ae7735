// A pool of reference-counted buffers: idle buffers are handed out again (first fit, in the order
// they became idle), one buffer can be shared between holders, and the number of buffers kept can
// be capped. Every buffer handed out also holds a reference to the allocator, so the allocator
// lives while any buffer is out. Misuse (giving back the pool's own reference, releasing the
// allocator while buffers are out) ends the process through the assertion.
#pragma once

#include "vek/Allocator.h"
#include "vek/CriticalSection.h"

#include <cstdint>
#include <list>

namespace vek {

class SmartAllocator : public Allocator {
public:
  class Buf {
  public:
    explicit Buf(uint32_t inSize);
    virtual ~Buf();
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    void AddRef() { ++mRefCount; }
    // Drops one reference and gives the count left; the block is freed at 0.
    int Release();

    void* mData = nullptr;
    int mId = -1;  // -1 when the block could not be allocated
    uint32_t mSize = 0;
    int mRefCount = 1;  // 1: held by the pool alone
  };

  // A new allocator with one reference, on which Preallocate(size, count) has run. A maximum count
  // of 0 means no limit. The allocator deletes itself when its last reference goes.
  static SmartAllocator* Create(int inMaxCount, uint32_t inSize, int inCount);

  void Release() override;
  void Preallocate(uint32_t inSize, int inCount) override;
  void* Alloc(uint32_t inSize) override;
  // With null data as Alloc; with one of the pool's buffers, shares it (one more reference);
  // any other pointer is returned unchanged and takes no reference.
  void* AllocWith(uint32_t inSize, void* inData) override;
  void Free(void* inData) override;

  // For tests: buffers owned, buffers idle, and the allocators alive in the process.
  int GetBufferCount();
  int GetIdleCount();
  static int GetLiveCount();

private:
  explicit SmartAllocator(int inMaxCount);
  ~SmartAllocator() override;

  Buf* Find(void* inData);
  Buf* FindId(int inId);
  Buf* NewBuffer(uint32_t inSize);
  void Trim(int inLimit);
  // Drops one reference; true when it was the last.
  bool DropReference();

  std::list<Buf*> mAllBufs;
  std::list<int> mIdle;
  int mMaxCount;
  int mRefCount = 1;
  CriticalSection mLock;
};

}  // namespace vek
