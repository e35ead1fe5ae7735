// A stream over an open standard I/O file. With inOwns the stream closes the file; otherwise the
// caller does.
#pragma once

#include "vek/IStream.h"

#include <cstdio>

namespace vek {

class IFileStream : public IStream {
public:
  IFileStream(FILE* inFile, bool inOwns);
  ~IFileStream() override;
  IFileStream(const IFileStream&) = delete;
  IFileStream& operator=(const IFileStream&) = delete;

  int Close() override;
  bool IsOpen() const override { return mFile != nullptr; }
  uint32_t Tell() const override;
  // The whole count or 0: a short read reports 0 although bytes were consumed.
  uint32_t Read(void* outData, uint32_t inCount) override;
  // The bytes actually written, so a short write (a full disk) is seen by the caller.
  uint32_t Write(const void* inData, uint32_t inCount) override;
  bool Seek(int32_t inOffset, int inOrigin) override;
  uint64_t Tell64() const override;
  bool Seek64(int64_t inOffset, int inOrigin) override;

private:
  FILE* mFile;
  bool mOwns;
};

}  // namespace vek
