// Reads the fields of a received message in order, checking each against what is left before it
// is read. After the first field that does not fit, every later read fails and Ok() is false, so
// a caller may read them all and check once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform::wire {

class MessageReader {
public:
  MessageReader(const uint8_t* inData, size_t inSize) : mData(inData), mRemaining(inSize) {}

  template <typename T>
  bool Get(T& outValue) {
    static_assert(std::is_trivially_copyable_v<T>);
    return GetBytes(&outValue, sizeof(T));
  }
  // Copies the next inSize bytes.
  bool GetBytes(void* outData, size_t inSize);
  // A view of the next inSize bytes; null when fewer remain.
  const uint8_t* Take(size_t inSize);

  // Marks the message malformed (a field read whole but out of range): every later read fails.
  // Returns false, for a caller's return.
  bool Fail() {
    mOk = false;
    return false;
  }

  size_t Remaining() const { return mRemaining; }
  const uint8_t* Rest() const { return mData; }
  bool Ok() const { return mOk; }
  bool AtEnd() const { return mOk && mRemaining == 0; }

private:
  const uint8_t* mData;
  size_t mRemaining;
  bool mOk = true;
};

}  // namespace platform::wire
