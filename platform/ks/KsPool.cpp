#include "platform/ks/KsPool.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/ks/KsFramework.h"

namespace platform::ks {

namespace {

// Each block carries its tag and size in front (16 bytes keep the payload aligned for anything).
struct BlockHeader {
  uint32_t tag;
  uint32_t magic;
  uint64_t size;
};
constexpr uint32_t kBlockMagic = 0x4C4F4F50;  // "POOL"

struct PoolState {
  std::mutex mutex;
  std::map<uint32_t, long> live;
  std::unordered_map<uint32_t, int> failCountdown;
};

PoolState& State() {
  static PoolState* state = new PoolState;
  return *state;
}

}  // namespace

void* ExAllocatePoolWithTag(POOL_TYPE inType, SIZE_T inSize, ULONG inTag) {
  PoolState& state = State();
  {
    std::lock_guard lock(state.mutex);
    auto it = state.failCountdown.find(inTag);
    if (it != state.failCountdown.end()) {
      if (--it->second == 0) {
        state.failCountdown.erase(it);
        return nullptr;
      }
    }
  }
  if (inSize > (uint64_t{1} << 40)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + inSize));
  if (header == nullptr) return nullptr;
  header->tag = inTag;
  header->magic = kBlockMagic;
  header->size = inSize;
  std::lock_guard lock(state.mutex);
  ++state.live[inTag];
  return header + 1;
}

void ExFreePoolWithTag(void* inBlock, ULONG inTag) {
  if (inBlock == nullptr) return;
  auto* header = static_cast<BlockHeader*>(inBlock) - 1;
  if (header->magic != kBlockMagic) std::abort();  // not pool memory: a driver fault, stop here
  header->magic = 0;
  PoolState& state = State();
  {
    std::lock_guard lock(state.mutex);
    auto it = state.live.find(header->tag);
    if (it != state.live.end() && --it->second == 0) state.live.erase(it);
  }
  std::free(header);
}

void ExFreePool(void* inBlock) { ExFreePoolWithTag(inBlock, 0); }

long PoolOutstanding(uint32_t inTag) {
  PoolState& state = State();
  std::lock_guard lock(state.mutex);
  auto it = state.live.find(inTag);
  return it == state.live.end() ? 0 : it->second;
}

long PoolOutstandingTotal() {
  PoolState& state = State();
  std::lock_guard lock(state.mutex);
  long total = 0;
  for (const auto& [tag, count] : state.live) total += count;
  return total;
}

std::map<uint32_t, long> PoolOutstandingByTag() {
  PoolState& state = State();
  std::lock_guard lock(state.mutex);
  return state.live;
}

void FailPoolAllocation(uint32_t inTag, int inNth) {
  PoolState& state = State();
  std::lock_guard lock(state.mutex);
  if (inNth <= 0) {
    state.failCountdown.erase(inTag);
  } else {
    state.failCountdown[inTag] = inNth;
  }
}

void ClearPoolFailures() {
  PoolState& state = State();
  std::lock_guard lock(state.mutex);
  state.failCountdown.clear();
}

}  // namespace platform::ks
