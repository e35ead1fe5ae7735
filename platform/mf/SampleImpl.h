// A media sample (MFCreateSample): attributes, flags, an optional time and duration, and its
// buffers, each held with a reference.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/mf/AttributesBase.h"

namespace platform::mf {

class SampleImpl : public AttributesBase<IMFSample> {
public:
  SampleImpl() = default;

  HRESULT GetSampleFlags(DWORD* outFlags) override;
  HRESULT SetSampleFlags(DWORD inFlags) override;
  HRESULT GetSampleTime(LONGLONG* outTime) override;
  HRESULT SetSampleTime(LONGLONG inTime) override;
  HRESULT GetSampleDuration(LONGLONG* outDuration) override;
  HRESULT SetSampleDuration(LONGLONG inDuration) override;
  HRESULT GetBufferCount(DWORD* outCount) override;
  HRESULT GetBufferByIndex(DWORD inIndex, IMFMediaBuffer** outBuffer) override;
  HRESULT AddBuffer(IMFMediaBuffer* inBuffer) override;
  HRESULT RemoveBufferByIndex(DWORD inIndex) override;
  HRESULT RemoveAllBuffers() override;
  HRESULT GetTotalLength(DWORD* outLength) override;

private:
  std::mutex mMutex;
  DWORD mFlags = 0;
  std::optional<LONGLONG> mTime;
  std::optional<LONGLONG> mDuration;
  std::vector<ComPtr<IMFMediaBuffer>> mBuffers;
};

}  // namespace platform::mf
