#include "vek/SmartAllocator.h"

#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace vek {

namespace {

// Identifiers of buffers, process-wide; those of freed buffers are never reused.
std::atomic<int> gNextId{0};
// Allocators made and not yet deleted.
std::atomic<int> gLiveCount{0};

#define VEK_ALLOCATOR_ASSERT(inCondition, inText) \
  ((void)AssertionFailure(static_cast<bool>(inCondition), "SmartAllocator", __LINE__, inText))

}  // namespace

SmartAllocator::Buf::Buf(uint32_t inSize) : mSize(inSize) {
  mData = std::malloc(inSize ? inSize : 1);
  if (mData) mId = gNextId.fetch_add(1);
}

SmartAllocator::Buf::~Buf() { std::free(mData); }

int SmartAllocator::Buf::Release() {
  const int left = --mRefCount;
  if (left == 0) {
    std::free(mData);
    mData = nullptr;
  }
  return left;
}

SmartAllocator* SmartAllocator::Create(int inMaxCount, uint32_t inSize, int inCount) {
  auto* allocator = new (std::nothrow) SmartAllocator(inMaxCount);
  if (allocator) allocator->Preallocate(inSize, inCount);
  return allocator;
}

SmartAllocator::SmartAllocator(int inMaxCount) : mMaxCount(inMaxCount) { ++gLiveCount; }

SmartAllocator::~SmartAllocator() {
  for (Buf* buf : mAllBufs) delete buf;
  --gLiveCount;
}

SmartAllocator::Buf* SmartAllocator::Find(void* inData) {
  if (!inData) return nullptr;
  for (Buf* buf : mAllBufs) {
    if (buf->mData == inData) return buf;
  }
  return nullptr;
}

SmartAllocator::Buf* SmartAllocator::FindId(int inId) {
  for (Buf* buf : mAllBufs) {
    if (buf->mId == inId) return buf;
  }
  return nullptr;
}

SmartAllocator::Buf* SmartAllocator::NewBuffer(uint32_t inSize) {
  Buf* buf = new Buf(inSize);
  mAllBufs.push_back(buf);
  return buf;
}

void SmartAllocator::Preallocate(uint32_t inSize, int inCount) {
  AutoLock guard(mLock);
  const int count = mMaxCount > 0 && inCount > mMaxCount ? mMaxCount : inCount;
  for (int i = 0; i < count; ++i) {
    Buf* buf = NewBuffer(inSize);
    mIdle.push_back(buf->mId);
  }
  if (mMaxCount > 0) Trim(mMaxCount);
}

void* SmartAllocator::Alloc(uint32_t inSize) {
  AutoLock guard(mLock);
  Buf* chosen = nullptr;
  for (auto it = mIdle.begin(); it != mIdle.end(); ++it) {
    Buf* buf = FindId(*it);
    if (buf && buf->mSize >= inSize) {
      mIdle.erase(it);
      chosen = buf;
      break;
    }
  }
  if (!chosen) {
    chosen = NewBuffer(inSize);
    if (mMaxCount > 0) Trim(mMaxCount);
  }
  chosen->AddRef();
  ++mRefCount;
  return chosen->mData;
}

void* SmartAllocator::AllocWith(uint32_t inSize, void* inData) {
  AutoLock guard(mLock);
  if (!inData) return Alloc(inSize);
  if (Buf* buf = Find(inData)) {
    buf->AddRef();
    ++mRefCount;
  }
  return inData;
}

void SmartAllocator::Free(void* inData) {
  bool last = false;
  {
    AutoLock guard(mLock);
    Buf* buf = Find(inData);
    if (!buf) return;
    VEK_ALLOCATOR_ASSERT(buf->mRefCount > 1, "refCount >= 1");
    if (buf->Release() == 1) {
      mIdle.push_back(buf->mId);
      if (mMaxCount > 0) Trim(mMaxCount);
    }
    last = DropReference();
  }
  // The last reference goes with the holder's buffer: the allocator ends after its lock is free.
  if (last) delete this;
}

void SmartAllocator::Release() {
  bool last;
  {
    AutoLock guard(mLock);
    last = DropReference();
  }
  if (last) delete this;
}

bool SmartAllocator::DropReference() {
  --mRefCount;
  VEK_ALLOCATOR_ASSERT(mRefCount >= 0, "mRefCount >= 0");
  if (mRefCount > 0) return false;
  Trim(0);
  VEK_ALLOCATOR_ASSERT(mAllBufs.empty(), "mAllBufs.empty()");
  return true;
}

void SmartAllocator::Trim(int inLimit) {
  int excess = static_cast<int>(mAllBufs.size()) - inLimit;
  while (excess-- > 0 && !mIdle.empty()) {
    const int id = mIdle.front();
    mIdle.pop_front();
    Buf* buf = FindId(id);
    if (!buf) continue;
    VEK_ALLOCATOR_ASSERT(buf->Release() == 0, "b->Release() == 0");
    mAllBufs.remove(buf);
    delete buf;
  }
}

int SmartAllocator::GetBufferCount() {
  AutoLock guard(mLock);
  return static_cast<int>(mAllBufs.size());
}

int SmartAllocator::GetLiveCount() { return gLiveCount.load(); }

int SmartAllocator::GetIdleCount() {
  AutoLock guard(mLock);
  return static_cast<int>(mIdle.size());
}

}  // namespace vek
