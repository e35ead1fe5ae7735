// The stream over a local movie file that the Windows Media reader reads (Read, Seek, Stat). It
// keeps where the reader stands and where the file's own position stands apart, and moves the
// file only when they differ. Only a regular file counts as a disk file: folders, pipes and
// devices are refused. Failures of opening stay in the stream's status; while it holds one the
// stream answers E_UNEXPECTED. Reference-counted; the first reference is the creator's to take.
// No lock of its own: the reader reads it from one thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/StreamInterfaces.h"
#include "vek/Path.h"
#include "vek/Status.h"

namespace lumora {

class WMSStream final : public platform::com::IStream {
public:
  using HRESULT = platform::com::HRESULT;
  using DWORD = platform::com::DWORD;
  using ULONG = platform::com::ULONG;
  using LONGLONG = platform::com::LONGLONG;
  using ULONGLONG = platform::com::ULONGLONG;

  WMSStream() = default;

  // Opens the path's file for reading (shared with other readers). Records ecWMSStreamOpen when it
  // does not open as a file, ecWMSStreamType when it is not a disk file.
  void Open(const vek::Path& inPath);
  const vek::Status& GetStatus() const { return mStatus; }

  // IStream only (not ISequentialStream, not IUnknown).
  HRESULT QueryInterface(platform::com::REFIID inIid, void** outObject) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // S_OK with the bytes there were (0 at the end); E_FAIL when the file cannot be read or moved.
  HRESULT Read(void* outData, ULONG inSize, ULONG* outRead) override;
  HRESULT Seek(LONGLONG inMove, DWORD inOrigin, ULONGLONG* outPosition) override;
  // STATFLAG_NONAME only: the stream's type and the file's size.
  HRESULT Stat(platform::com::STATSTG* outStat, DWORD inFlags) override;

  // The reader only reads.
  HRESULT Write(const void* inData, ULONG inSize, ULONG* outWritten) override;
  HRESULT SetSize(ULONGLONG inSize) override;
  HRESULT CopyTo(platform::com::IStream* inTarget, ULONGLONG inSize, ULONGLONG* outRead,
                 ULONGLONG* outWritten) override;
  HRESULT Commit(DWORD inFlags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULONGLONG inOffset, ULONGLONG inSize, DWORD inLockType) override;
  HRESULT UnlockRegion(ULONGLONG inOffset, ULONGLONG inSize, DWORD inLockType) override;
  HRESULT Clone(platform::com::IStream** outStream) override;

private:
  ~WMSStream() override;

  void Close();
  bool Usable() const { return mStatus.IsOK() && mFile >= 0; }

  int mFile = -1;
  int64_t mFileSize = 0;
  int64_t mFilePosition = 0;    // where the file's own position stands
  int64_t mStreamPosition = 0;  // where the reader stands
  vek::Status mStatus;
  std::atomic<ULONG> mRefCount{0};
};

}  // namespace lumora
