#include "unit_webcam_service/win/WMSStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/PathMapping.h"
#include "unit_webcam_service/win/WMSErrorCodes.h"

namespace lumora {

using namespace platform::com;

WMSStream::~WMSStream() { Close(); }

void WMSStream::Close() {
  if (mFile >= 0) ::close(mFile);
  mFile = -1;
}

void WMSStream::Open(const vek::Path& inPath) {
  Close();
  const std::string path = platform::fs::ToNativePath(inPath.GetParts(vek::kPathFull).GetUTF8());
  // Not blocking, so that a pipe without a writer is refused instead of waited on.
  int file = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  const bool described = file >= 0 && ::fstat(file, &info) == 0;
  if (file >= 0 && (!described || S_ISDIR(info.st_mode))) {
    // A folder does not open as a file.
    ::close(file);
    file = -1;
  }
  mFile = file;
  if (!mStatus.CheckSuccess(mFile >= 0, ecWMSStreamOpen)) return;
  if (!mStatus.CheckSuccess(S_ISREG(info.st_mode), ecWMSStreamType)) return;
  const int flags = ::fcntl(mFile, F_GETFL);
  if (flags >= 0) ::fcntl(mFile, F_SETFL, flags & ~O_NONBLOCK);
  mFileSize = info.st_size;
  mFilePosition = 0;
  mStreamPosition = 0;
}

HRESULT WMSStream::QueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if (inIid != IStream::kIid) return E_NOINTERFACE;
  *outObject = static_cast<IStream*>(this);
  AddRef();
  return S_OK;
}

ULONG WMSStream::AddRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG WMSStream::Release() {
  const ULONG left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT WMSStream::Read(void* outData, ULONG inSize, ULONG* outRead) {
  if (!Usable()) return E_UNEXPECTED;
  if (outData == nullptr && inSize > 0) return E_POINTER;
  if (mStreamPosition != mFilePosition) {
    // Reading on from wherever the file stands would hand over the wrong bytes.
    if (::lseek(mFile, mStreamPosition, SEEK_SET) < 0) return E_FAIL;
    mFilePosition = mStreamPosition;
  }
  ULONG done = 0;
  while (done < inSize) {
    const ssize_t got = ::read(mFile, static_cast<uint8_t*>(outData) + done, inSize - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      mFilePosition += done;
      mStreamPosition = mFilePosition;
      return E_FAIL;
    }
    if (got == 0) break;
    done += ULONG(got);
  }
  mFilePosition += done;
  mStreamPosition = mFilePosition;
  if (outRead != nullptr) *outRead = done;
  return S_OK;
}

HRESULT WMSStream::Seek(LONGLONG inMove, DWORD inOrigin, ULONGLONG* outPosition) {
  if (!Usable()) return E_UNEXPECTED;
  int64_t base = 0;
  switch (inOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = mStreamPosition; break;
    case STREAM_SEEK_END: base = mFileSize; break;
    default: return E_INVALIDARG;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, inMove, &target)) return E_FAIL;
  if (target != mFilePosition) {
    if (::lseek(mFile, target, SEEK_SET) < 0) return E_FAIL;
    mFilePosition = target;
  }
  mStreamPosition = mFilePosition;
  if (outPosition != nullptr) *outPosition = ULONGLONG(mStreamPosition);
  return S_OK;
}

HRESULT WMSStream::Stat(STATSTG* outStat, DWORD inFlags) {
  if (!Usable()) return E_UNEXPECTED;
  if (outStat == nullptr || inFlags != STATFLAG_NONAME) return E_INVALIDARG;
  *outStat = STATSTG{};
  outStat->type = STGTY_STREAM;
  outStat->cbSize = ULONGLONG(mFileSize);
  return S_OK;
}

HRESULT WMSStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT WMSStream::SetSize(ULONGLONG) { return E_NOTIMPL; }
HRESULT WMSStream::CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) { return E_NOTIMPL; }
HRESULT WMSStream::Commit(DWORD) { return E_NOTIMPL; }
HRESULT WMSStream::Revert() { return E_NOTIMPL; }
HRESULT WMSStream::LockRegion(ULONGLONG, ULONGLONG, DWORD) { return E_NOTIMPL; }
HRESULT WMSStream::UnlockRegion(ULONGLONG, ULONGLONG, DWORD) { return E_NOTIMPL; }
HRESULT WMSStream::Clone(IStream**) { return E_NOTIMPL; }

}  // namespace lumora
