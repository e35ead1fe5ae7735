#include "vek/IByteStream.h"

#include <algorithm>
#include <cstring>

namespace vek {

IByteStream::IByteStream(ByteBuffer* inBuffer) : mBuffer(inBuffer), mWritable(true) {}

// Read-only: the buffer is never written through this stream.
IByteStream::IByteStream(const ByteBuffer* inBuffer) : mBuffer(const_cast<ByteBuffer*>(inBuffer)) {}

bool IByteStream::Attach(ByteBuffer* inBuffer) {
  mBuffer = inBuffer;
  mPosition = 0;
  mWritable = true;
  return inBuffer != nullptr;
}

int IByteStream::Close() {
  mBuffer = nullptr;
  mPosition = 0;
  return 0;
}

uint32_t IByteStream::Read(void* outData, uint32_t inCount) {
  if (!mBuffer || mPosition >= mBuffer->GetSize()) return 0;
  const uint32_t count = uint32_t(std::min<uint64_t>(inCount, mBuffer->GetSize() - mPosition));
  if (count) std::memcpy(outData, mBuffer->GetData() + mPosition, count);
  mPosition += count;
  return count;
}

uint32_t IByteStream::Write(const void* inData, uint32_t inCount) {
  if (!mBuffer || !mWritable || mPosition > 0xFFFFFFFFu) return 0;
  if (!mBuffer->Write(uint32_t(mPosition), inData, inCount)) return 0;
  mPosition += inCount;
  return inCount;
}

bool IByteStream::SeekTo(int64_t inOffset, uint64_t inUnsignedOffset, int inOrigin) {
  const uint64_t length = mBuffer ? mBuffer->GetSize() : 0;
  switch (inOrigin) {
    case 0:
      // The offset is taken as unsigned, so a negative one lands at the end.
      mPosition = std::min(inUnsignedOffset, length);
      return true;
    case 1:
      if (inOffset < 0 && uint64_t(-(inOffset + 1)) + 1 > mPosition) {
        mPosition = 0;
      } else if (inOffset < 0) {
        mPosition = std::min(mPosition - (uint64_t(-(inOffset + 1)) + 1), length);
      } else {
        mPosition = std::min(mPosition + std::min<uint64_t>(uint64_t(inOffset), length), length);
      }
      return true;
    case 2:
      if (inOffset >= 0) {
        mPosition = length;
      } else {
        const uint64_t back = uint64_t(-(inOffset + 1)) + 1;
        mPosition = back > length ? 0 : length - back;
      }
      return true;
    default: return false;
  }
}

bool IByteStream::Seek(int32_t inOffset, int inOrigin) {
  return SeekTo(inOffset, uint32_t(inOffset), inOrigin);
}

bool IByteStream::Seek64(int64_t inOffset, int inOrigin) {
  return SeekTo(inOffset, uint64_t(inOffset), inOrigin);
}

}  // namespace vek
