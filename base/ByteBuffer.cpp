#include "vek/ByteBuffer.h"

#include "vek/Variant.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vek {

namespace {

constexpr uint32_t kMaxLength = 0xFFFFFFFFu;

// ceil(capacity x 1.5), kept within 32 bits.
uint32_t GrownCapacity(uint32_t inCapacity) {
  const uint64_t grown = uint64_t(inCapacity) + (uint64_t(inCapacity) + 1) / 2;
  return uint32_t(std::min<uint64_t>(grown, kMaxLength));
}

uint32_t ShrunkCapacity(uint32_t inLength) {
  return uint32_t(std::min<uint64_t>(uint64_t(inLength) + (uint64_t(inLength) + 1) / 2, kMaxLength));
}

// A block of at least one byte, so an empty owned buffer still has a valid pointer.
uint8_t* AllocateBlock(uint32_t inCapacity) {
  auto* block = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(inCapacity, 1)));
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

ByteBuffer::ByteBuffer(unsigned inLength)
    : mData(AllocateBlock(inLength ? inLength : 4)), mLength(inLength), mCapacity(inLength ? inLength : 4) {}

ByteBuffer::ByteBuffer(const uint8_t* inData, unsigned inLength)
    : mData(AllocateBlock(inLength)), mLength(inLength), mCapacity(inLength) {
  if (inLength) std::memcpy(mData, inData, inLength);
}

ByteBuffer::ByteBuffer(uint8_t* inData, unsigned inLength, bool inCopy) : mLength(inLength), mCapacity(inLength) {
  if (inCopy) {
    mData = AllocateBlock(inLength);
    if (inLength) std::memcpy(mData, inData, inLength);
  } else {
    mData = inData;
    mOwns = false;
  }
}

ByteBuffer::ByteBuffer(const ByteBuffer& inOther)
    : mData(AllocateBlock(inOther.mCapacity)), mLength(inOther.mLength), mCapacity(inOther.mCapacity) {
  if (mLength) std::memcpy(mData, inOther.mData, mLength);
}

ByteBuffer::ByteBuffer(const Variant& inValue) : ByteBuffer(0u) {
  if (inValue.GetType() != Variant::kBinary) return;
  if (const BinaryBlobWrapper* blob = inValue.GetBinary(nullptr)) {
    const ByteBuffer& bytes = blob->GetBytes();
    Assign(bytes.GetData(), bytes.GetSize());
  }
}

ByteBuffer::~ByteBuffer() {
  if (mOwns) std::free(mData);
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& inOther) {
  if (this == &inOther) return *this;
  uint8_t* block = AllocateBlock(inOther.mCapacity);
  if (inOther.mLength) std::memcpy(block, inOther.mData, inOther.mLength);
  if (mOwns) std::free(mData);
  mData = block;
  mLength = inOther.mLength;
  mCapacity = inOther.mCapacity;
  mOwns = true;
  return *this;
}

void ByteBuffer::Reallocate(uint32_t inCapacity) {
  auto* block = static_cast<uint8_t*>(std::realloc(mData, std::max<uint32_t>(inCapacity, 1)));
  if (!block) throw std::bad_alloc();
  mData = block;
  mCapacity = inCapacity;
}

uint8_t* ByteBuffer::operator[](uint32_t inIndex) {
  if (inIndex >= mLength) {
    if (!mOwns || inIndex == kMaxLength) return mData;
    Resize(inIndex + 1);
  }
  return mData + inIndex;
}

bool ByteBuffer::operator==(const ByteBuffer& inOther) const {
  return mLength == inOther.mLength && (mLength == 0 || std::memcmp(mData, inOther.mData, mLength) == 0);
}

int ByteBuffer::Compare(const ByteBuffer& inOther) const {
  if (mLength != inOther.mLength) return 1;
  return mLength ? std::memcmp(mData, inOther.mData, mLength) : 0;
}

bool ByteBuffer::operator<(const ByteBuffer& inOther) const {
  if (mLength != inOther.mLength) return mLength < inOther.mLength;
  return mLength && std::memcmp(mData, inOther.mData, mLength) < 0;
}

int ByteBuffer::CompareStart(const uint8_t* inData, uint32_t inCount) const {
  if (mLength < inCount) return -1;
  return inCount ? std::memcmp(mData, inData, inCount) : 0;
}

bool ByteBuffer::Append(uint8_t inByte) { return Append(&inByte, 1); }

bool ByteBuffer::Append(const uint8_t* inData, uint32_t inCount) {
  if (!mOwns || uint64_t(mLength) + inCount > kMaxLength) return false;
  return Write(mLength, inData, inCount);
}

bool ByteBuffer::Write(uint32_t inPosition, const void* inData, uint32_t inCount) {
  const uint64_t end = uint64_t(inPosition) + inCount;
  if (end > mLength) {
    if (!mOwns || end > kMaxLength) return false;
    // The bytes may come from this buffer: keep them across the reallocation.
    if (inCount && inData >= static_cast<const void*>(mData) && inData < static_cast<const void*>(mData + mCapacity)) {
      const ByteBuffer copy(static_cast<const uint8_t*>(inData), inCount);
      Resize(uint32_t(end));
      std::memcpy(mData + inPosition, copy.mData, inCount);
      return true;
    }
    Resize(uint32_t(end));
  }
  if (inCount) std::memmove(mData + inPosition, inData, inCount);
  return true;
}

bool ByteBuffer::WriteBigEndian(uint32_t inPosition, uint32_t inValue, int inCount) {
  if (inCount < 1 || inCount > 4) return false;
  uint8_t bytes[4];
  for (int i = 0; i < inCount; ++i) bytes[i] = uint8_t(inValue >> (8 * (inCount - 1 - i)));
  return Write(inPosition, bytes, uint32_t(inCount));
}

bool ByteBuffer::AppendBigEndian(uint32_t inValue, int inCount) { return WriteBigEndian(mLength, inValue, inCount); }

bool ByteBuffer::ReadBigEndian(uint32_t& outValue, int inCount, uint32_t inOffset) const {
  if (inCount < 0 || inCount > 4 || uint64_t(inOffset) + uint32_t(inCount) > mLength) return false;
  uint32_t value = 0;
  for (int i = 0; i < inCount; ++i) value = (value << 8) | mData[inOffset + uint32_t(i)];
  outValue = value;
  return true;
}

bool ByteBuffer::Insert(uint32_t inPosition, const uint8_t* inData, uint32_t inCount) {
  if (!mOwns || inPosition > mLength || uint64_t(mLength) + inCount > kMaxLength) return false;
  uint32_t capacity = mCapacity;
  if (mLength + inCount > capacity) capacity = std::max(GrownCapacity(capacity), mLength + inCount);
  uint8_t* block = AllocateBlock(capacity);
  std::memcpy(block, mData, inPosition);
  if (inCount) std::memcpy(block + inPosition, inData, inCount);
  std::memcpy(block + inPosition + inCount, mData + inPosition, mLength - inPosition);
  std::free(mData);
  mData = block;
  mCapacity = capacity;
  mLength += inCount;
  return true;
}

bool ByteBuffer::Erase(uint32_t inPosition, uint32_t inCount) {
  if (uint64_t(inPosition) + inCount > mLength) return false;
  std::memmove(mData + inPosition, mData + inPosition + inCount, mLength - inPosition - inCount);
  mLength -= inCount;
  return true;
}

void ByteBuffer::Assign(const uint8_t* inData, uint32_t inCount) {
  if (!mOwns) {
    mData = AllocateBlock(4);
    mCapacity = 4;
    mLength = 0;
    mOwns = true;
  }
  Write(0, inData, inCount);
  mLength = inCount;
}

void ByteBuffer::Clear() {
  if (!mOwns) {
    mData = AllocateBlock(4);
    mCapacity = 4;
    mOwns = true;
  }
  mLength = 0;
}

void ByteBuffer::Resize(uint32_t inLength) {
  if (!mOwns) return;
  if (inLength < mLength && mCapacity * 0.1 > inLength) {
    Reallocate(ShrunkCapacity(inLength));
  }
  if (mCapacity < inLength) Reallocate(std::max(GrownCapacity(mCapacity), inLength));
  mLength = inLength;
}

void ByteBuffer::Reserve(uint32_t inSize) {
  if (!mOwns) return;
  if (inSize < mLength) {
    mLength = inSize;
    if (mCapacity * 0.1 > inSize) Reallocate(ShrunkCapacity(inSize));
  }
  if (mCapacity < inSize) Reallocate(std::max(GrownCapacity(mCapacity), inSize));
}

void ByteBuffer::Compact(double inFactor) {
  if (!mOwns || !(inFactor >= 0)) return;
  const double limit = mCapacity * inFactor;
  if (limit >= double(kMaxLength) + 1 || mLength < uint32_t(limit)) Reallocate(mLength);
}

bool ByteBuffer::CopyRange(ByteBuffer& outDestination, uint32_t inPosition, uint32_t inCount) const {
  if (inCount == 0 || uint64_t(inPosition) + inCount > mLength) return false;
  if (&outDestination == this) {
    const ByteBuffer copy(mData + inPosition, inCount);
    outDestination = copy;
    return true;
  }
  outDestination.Resize(inCount);
  if (outDestination.mLength != inCount) return false;
  std::memcpy(outDestination.mData, mData + inPosition, inCount);
  return true;
}

void ByteBuffer::Swap(ByteBuffer& ioOther) {
  std::swap(mData, ioOther.mData);
  std::swap(mLength, ioOther.mLength);
  std::swap(mCapacity, ioOther.mCapacity);
  std::swap(mOwns, ioOther.mOwns);
}

}  // namespace vek
