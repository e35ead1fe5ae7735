// The byte stream that readers and writers of formats use, so one reader serves a file and a block
// in memory alike. Origins of Seek: 0 from the start, 1 from the current position, 2 from the end.
#pragma once

#include <cstdint>

namespace vek {

class IStream {
public:
  virtual ~IStream() = default;
  // 0, or the result of closing the file.
  virtual int Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual uint32_t Tell() const = 0;
  virtual uint32_t Read(void* outData, uint32_t inCount) = 0;
  virtual uint32_t Write(const void* inData, uint32_t inCount) = 0;
  virtual bool Seek(int32_t inOffset, int inOrigin) = 0;
  virtual uint64_t Tell64() const = 0;
  virtual bool Seek64(int64_t inOffset, int inOrigin) = 0;
  // Both streams of the base library answer true.
  virtual bool IsReady() const { return true; }
};

}  // namespace vek
