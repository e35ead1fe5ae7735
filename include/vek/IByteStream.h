// A stream over a ByteBuffer that it never frees; the buffer must outlive the stream. Writing grows
// an owned buffer; positions stay within the buffer's length.
#pragma once

#include "vek/ByteBuffer.h"
#include "vek/IStream.h"

namespace vek {

class IByteStream : public IStream {
public:
  IByteStream() = default;
  explicit IByteStream(ByteBuffer* inBuffer);
  explicit IByteStream(const ByteBuffer* inBuffer);

  // Attaches a writable buffer at position 0; true when it is not null.
  bool Attach(ByteBuffer* inBuffer);

  int Close() override;
  bool IsOpen() const override { return mBuffer != nullptr; }
  uint32_t Tell() const override { return uint32_t(mPosition); }
  uint32_t Read(void* outData, uint32_t inCount) override;
  // 0 on a read-only stream or when the buffer cannot take the bytes (a wrapped buffer too short).
  uint32_t Write(const void* inData, uint32_t inCount) override;
  bool Seek(int32_t inOffset, int inOrigin) override;
  uint64_t Tell64() const override { return mPosition; }
  bool Seek64(int64_t inOffset, int inOrigin) override;

private:
  bool SeekTo(int64_t inOffset, uint64_t inUnsignedOffset, int inOrigin);

  ByteBuffer* mBuffer = nullptr;
  uint64_t mPosition = 0;
  bool mWritable = false;
};

}  // namespace vek
