#include "platform/com/GlobalMemory.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::com {
namespace {

struct Block {
  unsigned char* mData = nullptr;
  SIZE_T mSize = 0;
  bool mFixed = false;
  int mLocks = 0;
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

// Handle -> block. Movable handles are the Block records themselves; fixed ones their data.
std::map<HGLOBAL, Block*>& Blocks() {
  static auto* blocks = new std::map<HGLOBAL, Block*>;
  return *blocks;
}

Block* Find(HGLOBAL inBlock) {
  auto it = Blocks().find(inBlock);
  return it == Blocks().end() ? nullptr : it->second;
}

// At least one byte, so that even an empty block has an address of its own.
unsigned char* Allocate(SIZE_T inSize, bool inZero) {
  if (inSize > SIZE_T(1) << 40) return nullptr;
  const size_t size = inSize == 0 ? 1 : size_t(inSize);
  return static_cast<unsigned char*>(inZero ? std::calloc(size, 1) : std::malloc(size));
}

}  // namespace

HGLOBAL GlobalAlloc(UINT inFlags, SIZE_T inSize) {
  unsigned char* data = Allocate(inSize, (inFlags & GMEM_ZEROINIT) != 0);
  if (data == nullptr) return nullptr;
  auto* block = new Block{data, inSize, (inFlags & GMEM_MOVEABLE) == 0, 0};
  const HGLOBAL handle = block->mFixed ? HGLOBAL(data) : HGLOBAL(block);
  std::lock_guard lock(Lock());
  Blocks()[handle] = block;
  return handle;
}

HGLOBAL GlobalReAlloc(HGLOBAL inBlock, SIZE_T inSize, UINT inFlags) {
  std::lock_guard lock(Lock());
  Block* block = Find(inBlock);
  if (block == nullptr) return nullptr;
  // A fixed block may only move to grow when the caller allows it a new address.
  if (block->mFixed && inSize > block->mSize && (inFlags & GMEM_MOVEABLE) == 0) return nullptr;
  unsigned char* data = Allocate(inSize, (inFlags & GMEM_ZEROINIT) != 0);
  if (data == nullptr) return nullptr;
  std::memcpy(data, block->mData, size_t(inSize < block->mSize ? inSize : block->mSize));
  std::free(block->mData);
  block->mData = data;
  block->mSize = inSize;
  if (!block->mFixed) return inBlock;
  Blocks().erase(inBlock);
  Blocks()[HGLOBAL(data)] = block;
  return HGLOBAL(data);
}

void* GlobalLock(HGLOBAL inBlock) {
  std::lock_guard lock(Lock());
  Block* block = Find(inBlock);
  if (block == nullptr) return nullptr;
  if (!block->mFixed) ++block->mLocks;
  return block->mData;
}

BOOL GlobalUnlock(HGLOBAL inBlock) {
  std::lock_guard lock(Lock());
  Block* block = Find(inBlock);
  if (block == nullptr || block->mLocks == 0) return FALSE;
  return --block->mLocks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL inBlock) {
  std::lock_guard lock(Lock());
  Block* block = Find(inBlock);
  return block == nullptr ? 0 : block->mSize;
}

HGLOBAL GlobalFree(HGLOBAL inBlock) {
  Block* block = nullptr;
  {
    std::lock_guard lock(Lock());
    block = Find(inBlock);
    if (block == nullptr) return inBlock;
    Blocks().erase(inBlock);
  }
  std::free(block->mData);
  delete block;
  return nullptr;
}

}  // namespace platform::com
