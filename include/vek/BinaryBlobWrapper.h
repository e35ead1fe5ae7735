// The payload of a binary Variant: a numeric subtype (0 for plain bytes) and the bytes. A blob
// belongs to one value; copying the value copies the blob.
#pragma once

#include "vek/ByteBuffer.h"
#include "vek/RCObject.h"

#include <cstdint>

namespace vek {

class BinaryBlobWrapper : public RCObject {
public:
  BinaryBlobWrapper() = default;
  BinaryBlobWrapper(int32_t inSubtype, const ByteBuffer& inBytes) : mSubtype(inSubtype), mBytes(inBytes) {}

  int32_t GetSubtype() const { return mSubtype; }
  void SetSubtype(int32_t inSubtype) { mSubtype = inSubtype; }
  ByteBuffer& GetBytes() { return mBytes; }
  const ByteBuffer& GetBytes() const { return mBytes; }

private:
  int32_t mSubtype = 0;
  ByteBuffer mBytes;
};

}  // namespace vek
