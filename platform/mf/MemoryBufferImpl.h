// A media buffer over memory of its own (MFCreateMemoryBuffer): zero-filled, 16-byte aligned.
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/mf/MfAttributeInterfaces.h"

namespace platform::mf {

class MemoryBufferImpl : public ComObject<IMFMediaBuffer> {
public:
  // Null when the memory cannot be had.
  static MemoryBufferImpl* Create(DWORD inMaxLength);

  HRESULT Lock(BYTE** outBuffer, DWORD* outMaxLength, DWORD* outCurrentLength) override;
  HRESULT Unlock() override;
  HRESULT GetCurrentLength(DWORD* outLength) override;
  HRESULT SetCurrentLength(DWORD inLength) override;
  HRESULT GetMaxLength(DWORD* outLength) override;

private:
  struct FreeMemory {
    void operator()(BYTE* inMemory) const { std::free(inMemory); }
  };
  MemoryBufferImpl(BYTE* inMemory, DWORD inMaxLength);

  const std::unique_ptr<BYTE, FreeMemory> mMemory;
  const DWORD mMaxLength;
  std::mutex mMutex;
  DWORD mCurrentLength = 0;
  int mLocks = 0;
};

}  // namespace platform::mf
