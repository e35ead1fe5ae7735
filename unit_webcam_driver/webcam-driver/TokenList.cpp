#include "unit_webcam_driver/webcam-driver/TokenList.h"

#include <cstring>
#include <utility>

#include "unit_webcam_driver/webcam-driver/DriverPool.h"

namespace lumora::driver {

using namespace platform::ks;

TokenList::~TokenList() {
  if (mTokens != nullptr) ExFreePoolWithTag(mTokens, kTagTokens);
}

TokenList::TokenList(TokenList&& ioOther) noexcept
    : mCount(std::exchange(ioOther.mCount, 0)),
      mCapacity(std::exchange(ioOther.mCapacity, 0)),
      mTokens(std::exchange(ioOther.mTokens, nullptr)) {}

TokenList& TokenList::operator=(TokenList&& ioOther) noexcept {
  if (this != &ioOther) {
    if (mTokens != nullptr) ExFreePoolWithTag(mTokens, kTagTokens);
    mCount = std::exchange(ioOther.mCount, 0);
    mCapacity = std::exchange(ioOther.mCapacity, 0);
    mTokens = std::exchange(ioOther.mTokens, nullptr);
  }
  return *this;
}

bool TokenList::Reserve(int32_t inCount) {
  if (inCount <= mCapacity) return true;
  int64_t capacity = mCapacity > 0 ? mCapacity : kInitialCapacity;
  while (capacity < inCount) capacity *= 2;
  if (capacity > INT32_MAX / int64_t(sizeof(FrameToken))) return false;
  auto* tokens = static_cast<FrameToken*>(
      ExAllocatePoolWithTag(PagedPool, size_t(capacity) * sizeof(FrameToken), kTagTokens));
  if (tokens == nullptr) return false;
  if (mCount > 0) std::memcpy(tokens, mTokens, size_t(mCount) * sizeof(FrameToken));
  if (mTokens != nullptr) ExFreePoolWithTag(mTokens, kTagTokens);
  mTokens = tokens;
  mCapacity = int32_t(capacity);
  return true;
}

bool TokenList::Append(FrameToken inToken) {
  if (mCount == INT32_MAX || !Reserve(mCount + 1)) return false;
  mTokens[mCount++] = inToken;
  return true;
}

bool TokenList::AppendAll(const TokenList& inOther) {
  if (inOther.mCount == 0) return true;
  if (int64_t(mCount) + inOther.mCount > INT32_MAX || !Reserve(mCount + inOther.mCount)) return false;
  std::memcpy(mTokens + mCount, inOther.mTokens, size_t(inOther.mCount) * sizeof(FrameToken));
  mCount += inOther.mCount;
  return true;
}

FrameToken TokenList::TakeLast() { return mTokens[--mCount]; }

TokenList TokenList::TakeAll() { return std::move(*this); }

}  // namespace lumora::driver
