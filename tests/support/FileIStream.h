// An IStream over a file for tests of readers of streams, with faults a test can switch on: reads
// that fail from a byte on, a Stat or Seek that fails, a stream that claims to have read more than it
// was asked for, and a count of the calls it got.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/StreamInterfaces.h"

namespace vek::testing {

class FileIStream final : public platform::com::ComObject<platform::com::IStream> {
public:
  // Null when the file cannot be opened. The caller owns the one reference.
  static FileIStream* Open(const std::string& inPath);

  // Reads that would go past this byte fail with E_FAIL (negative: never).
  void FailReadsFrom(int64_t inByte) { mFailFrom = inByte; }
  void FailStat(bool inFail) { mFailStat = inFail; }
  void FailSeeks(bool inFail) { mFailSeeks = inFail; }
  // Read reports this many bytes more than it read.
  void OverReport(uint32_t inExtra) { mOverReport = inExtra; }
  int64_t Reads() const { return mReads; }
  int64_t Seeks() const { return mSeeks; }

  platform::com::HRESULT Read(void* outData, platform::com::ULONG inSize, platform::com::ULONG* outRead) override;
  platform::com::HRESULT Write(const void* inData, platform::com::ULONG inSize, platform::com::ULONG* outWritten) override;
  platform::com::HRESULT Seek(platform::com::LONGLONG inMove, platform::com::DWORD inOrigin,
                              platform::com::ULONGLONG* outPosition) override;
  platform::com::HRESULT SetSize(platform::com::ULONGLONG inSize) override;
  platform::com::HRESULT Commit(platform::com::DWORD inFlags) override;
  platform::com::HRESULT CopyTo(platform::com::IStream* inTarget, platform::com::ULONGLONG inSize,
                                platform::com::ULONGLONG* outRead, platform::com::ULONGLONG* outWritten) override;
  platform::com::HRESULT Revert() override;
  platform::com::HRESULT LockRegion(platform::com::ULONGLONG inOffset, platform::com::ULONGLONG inSize,
                                    platform::com::DWORD inLockType) override;
  platform::com::HRESULT UnlockRegion(platform::com::ULONGLONG inOffset, platform::com::ULONGLONG inSize,
                                      platform::com::DWORD inLockType) override;
  platform::com::HRESULT Clone(platform::com::IStream** outStream) override;
  platform::com::HRESULT Stat(platform::com::STATSTG* outStat, platform::com::DWORD inFlags) override;

private:
  explicit FileIStream(int inFile, int64_t inSize) : mFile(inFile), mSize(inSize) {}
  ~FileIStream() override;

  const int mFile;
  const int64_t mSize;
  int64_t mPosition = 0;
  std::atomic<int64_t> mFailFrom{-1};
  std::atomic<bool> mFailStat{false};
  std::atomic<bool> mFailSeeks{false};
  std::atomic<uint32_t> mOverReport{0};
  std::atomic<int64_t> mReads{0};
  std::atomic<int64_t> mSeeks{0};
};

}  // namespace vek::testing
