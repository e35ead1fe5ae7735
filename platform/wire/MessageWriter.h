// Builds the payload of a message between two processes of one machine: fixed-size fields in the
// machine's byte order (little-endian; both ends share the machine) and raw bytes, appended in
// order. The kernel-streaming transport and the service control socket both write theirs here.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace platform::wire {

static_assert(std::endian::native == std::endian::little, "messages are little-endian");

class MessageWriter {
public:
  template <typename T>
  MessageWriter& Put(const T& inValue) {
    static_assert(std::is_trivially_copyable_v<T>);
    return PutBytes(&inValue, sizeof(T));
  }
  MessageWriter& PutBytes(const void* inData, size_t inSize);
  const std::vector<uint8_t>& Bytes() const { return mBytes; }

private:
  std::vector<uint8_t> mBytes;
};

}  // namespace platform::wire
