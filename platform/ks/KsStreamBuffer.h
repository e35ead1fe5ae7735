// The memory of one stream buffer an opener queues on a pin: a memfd sealed against shrinking and
// growing (the host maps it and fills it; the seals keep either side from pulling the memory away
// under the other's mapping), mapped here for reading the frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::ks {

class KsStreamBuffer {
public:
  KsStreamBuffer() = default;
  ~KsStreamBuffer();
  KsStreamBuffer(KsStreamBuffer&& inOther) noexcept;
  KsStreamBuffer& operator=(KsStreamBuffer&& inOther) noexcept;
  KsStreamBuffer(const KsStreamBuffer&) = delete;
  KsStreamBuffer& operator=(const KsStreamBuffer&) = delete;

  // Makes a zero-filled buffer of inSize bytes. Returns 0 or an errno value.
  int Create(uint32_t inSize);
  void Release() noexcept;

  int Fd() const { return mFd; }
  uint8_t* Data() const { return mData; }
  uint32_t Size() const { return mSize; }

private:
  int mFd = -1;
  uint8_t* mData = nullptr;
  uint32_t mSize = 0;
};

}  // namespace platform::ks
