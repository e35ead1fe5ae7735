#include "tests/support/FileIStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::testing {

using namespace platform::com;

FileIStream* FileIStream::Open(const std::string& inPath) {
  const int file = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return nullptr;
  struct stat status {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);
    return nullptr;
  }
  return new FileIStream(file, int64_t(status.st_size));
}

FileIStream::~FileIStream() { ::close(mFile); }

HRESULT FileIStream::Read(void* outData, ULONG inSize, ULONG* outRead) {
  ++mReads;
  const int64_t failFrom = mFailFrom;
  if (failFrom >= 0 && mPosition + int64_t(inSize) > failFrom) return E_FAIL;
  const ssize_t got = ::pread(mFile, outData, inSize, mPosition);
  if (got < 0) return E_FAIL;
  mPosition += got;
  if (outRead != nullptr) *outRead = ULONG(got) + mOverReport;
  return ULONG(got) < inSize ? S_FALSE : S_OK;
}

HRESULT FileIStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT FileIStream::Seek(LONGLONG inMove, DWORD inOrigin, ULONGLONG* outPosition) {
  ++mSeeks;
  if (mFailSeeks) return E_FAIL;
  int64_t base;
  switch (inOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = mPosition; break;
    case STREAM_SEEK_END: base = mSize; break;
    default: return E_INVALIDARG;
  }
  if (base + inMove < 0) return E_INVALIDARG;
  mPosition = base + inMove;
  if (outPosition != nullptr) *outPosition = ULONGLONG(mPosition);
  return S_OK;
}

HRESULT FileIStream::SetSize(ULONGLONG) { return E_NOTIMPL; }

HRESULT FileIStream::Commit(DWORD) { return E_NOTIMPL; }
HRESULT FileIStream::CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) { return E_NOTIMPL; }
HRESULT FileIStream::Revert() { return E_NOTIMPL; }
HRESULT FileIStream::LockRegion(ULONGLONG, ULONGLONG, DWORD) { return E_NOTIMPL; }
HRESULT FileIStream::UnlockRegion(ULONGLONG, ULONGLONG, DWORD) { return E_NOTIMPL; }
HRESULT FileIStream::Clone(IStream**) { return E_NOTIMPL; }

HRESULT FileIStream::Stat(STATSTG* outStat, DWORD) {
  if (outStat == nullptr) return E_INVALIDARG;
  if (mFailStat) return E_FAIL;
  *outStat = STATSTG{};
  outStat->type = STGTY_STREAM;
  outStat->cbSize = ULONGLONG(mSize);
  return S_OK;
}

}  // namespace vek::testing
