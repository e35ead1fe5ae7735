// Any bytes as a value's binary form, read with their real length: the read stays within them, and
// a value read serializes to bytes that read back to the same bytes.
#include "vek/Variant.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > INT_MAX) return 0;
  // A copy of exactly that length, so a read past it is caught.
  const std::vector<uint8_t> bytes(inData, inData + inSize);
  vek::Variant value;
  const int consumed = value.Deserialize(bytes.data(), static_cast<int>(bytes.size()));
  if (consumed > static_cast<int>(inSize)) __builtin_trap();
  if (consumed < 0) return 0;
  int size = 0;
  uint8_t* written = value.SerializeToArray(&size);
  if (written == nullptr) return 0;
  if (size != value.GetSerializedSize()) __builtin_trap();
  vek::Variant again;
  if (again.Deserialize(written, size) != size) __builtin_trap();
  int twiceSize = 0;
  uint8_t* twice = again.SerializeToArray(&twiceSize);
  if (twice == nullptr || twiceSize != size || !std::equal(written, written + size, twice)) __builtin_trap();
  delete[] written;
  delete[] twice;
  return 0;
}
