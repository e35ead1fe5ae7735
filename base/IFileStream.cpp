#include "vek/IFileStream.h"

#include <sys/types.h>

namespace vek {

IFileStream::IFileStream(FILE* inFile, bool inOwns) : mFile(inFile), mOwns(inOwns) {}

IFileStream::~IFileStream() { Close(); }

int IFileStream::Close() {
  if (!mFile) return 0;
  FILE* file = mFile;
  mFile = nullptr;
  return mOwns ? std::fclose(file) : 0;
}

uint32_t IFileStream::Tell() const { return mFile ? uint32_t(std::ftell(mFile)) : 0; }

uint64_t IFileStream::Tell64() const { return mFile ? uint64_t(ftello(mFile)) : 0; }

uint32_t IFileStream::Read(void* outData, uint32_t inCount) {
  if (!mFile || inCount == 0) return 0;
  return std::fread(outData, inCount, 1, mFile) == 1 ? inCount : 0;
}

uint32_t IFileStream::Write(const void* inData, uint32_t inCount) {
  if (!mFile || inCount == 0) return 0;
  return uint32_t(std::fwrite(inData, 1, inCount, mFile));
}

bool IFileStream::Seek(int32_t inOffset, int inOrigin) {
  if (!mFile || inOrigin < 0 || inOrigin > 2) return false;
  return std::fseek(mFile, inOffset, inOrigin) == 0;
}

bool IFileStream::Seek64(int64_t inOffset, int inOrigin) {
  if (!mFile || inOrigin < 0 || inOrigin > 2) return false;
  return fseeko(mFile, off_t(inOffset), inOrigin) == 0;
}

}  // namespace vek
