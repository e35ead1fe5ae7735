// The reader's own sample buffer (INSSBuffer3): a block of its output's pool, a length up to the
// block's size and per-sample properties by identifier.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/wm/SamplePool.h"
#include "platform/wm/WMInterfaces.h"

namespace platform::wm {

class SampleBuffer final : public ComObject<INSSBuffer3> {
public:
  // A buffer of inSize bytes (length and maximum length) with one reference, or null when the
  // memory cannot be had.
  static SampleBuffer* Create(const std::shared_ptr<SamplePool>& inPool, DWORD inSize);

  HRESULT GetLength(DWORD* outLength) override;
  HRESULT SetLength(DWORD inLength) override;
  HRESULT GetMaxLength(DWORD* outLength) override;
  HRESULT GetBuffer(BYTE** outBuffer) override;
  HRESULT GetBufferAndLength(BYTE** outBuffer, DWORD* outLength) override;
  HRESULT GetSampleProperties(DWORD inSize, BYTE* outProperties) override;
  HRESULT SetSampleProperties(DWORD inSize, BYTE* inProperties) override;
  HRESULT SetProperty(GUID inId, void* inValue, DWORD inSize) override;
  HRESULT GetProperty(GUID inId, void* outValue, DWORD* ioSize) override;

private:
  SampleBuffer(std::shared_ptr<SamplePool> inPool, BYTE* inData, DWORD inSize, size_t inCapacity);
  ~SampleBuffer() override;

  const std::shared_ptr<SamplePool> mPool;
  BYTE* const mData;
  const DWORD mMaxLength;
  const size_t mCapacity;
  std::mutex mMutex;
  DWORD mLength;
  std::map<GUID, std::vector<BYTE>> mProperties;
};

}  // namespace platform::wm
