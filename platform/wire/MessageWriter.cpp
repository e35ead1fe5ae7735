#include "platform/wire/MessageWriter.h"

namespace platform::wire {

MessageWriter& MessageWriter::PutBytes(const void* inData, size_t inSize) {
  const auto* bytes = static_cast<const uint8_t*>(inData);
  if (inSize != 0) mBytes.insert(mBytes.end(), bytes, bytes + inSize);
  return *this;
}

}  // namespace platform::wire
