#include "platform/wire/MessageReader.h"

#include <cstring>

namespace platform::wire {

bool MessageReader::GetBytes(void* outData, size_t inSize) {
  const uint8_t* bytes = Take(inSize);
  if (bytes == nullptr) return false;
  if (inSize != 0) std::memcpy(outData, bytes, inSize);
  return true;
}

const uint8_t* MessageReader::Take(size_t inSize) {
  if (!mOk || inSize > mRemaining) {
    mOk = false;
    return nullptr;
  }
  const uint8_t* data = mData;
  mData += inSize;
  mRemaining -= inSize;
  return data;
}

}  // namespace platform::wire
