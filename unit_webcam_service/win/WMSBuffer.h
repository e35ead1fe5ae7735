// The sample buffer the Windows Media reader decodes into when the source hands out its own
// buffers: a block of the source's allocator with a length and a maximum length, and per-sample
// properties by identifier. Its last release gives the block back to the allocator.
// Reference-counted; the first reference is the creator's to take. No lock of its own.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "platform/wm/WMInterfaces.h"
#include "vek/ByteBuffer.h"
#include "vek/SmartAllocator.h"

namespace lumora {

class WMSBuffer final : public platform::wm::INSSBuffer3 {
public:
  using HRESULT = platform::com::HRESULT;
  using DWORD = platform::com::DWORD;
  using BYTE = platform::com::BYTE;
  using ULONG = platform::com::ULONG;

  // inData is a block of inAllocator (which may be null: then the block is not given back).
  WMSBuffer(BYTE* inData, DWORD inSize, vek::SmartAllocator* inAllocator);

  // The allocator its block goes back to (null: none).
  vek::SmartAllocator* GetAllocator() const { return mAllocator; }

  // INSSBuffer and INSSBuffer3 only (not INSSBuffer2, not IUnknown).
  HRESULT QueryInterface(platform::com::REFIID inIid, void** outObject) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetLength(DWORD* outLength) override;
  HRESULT SetLength(DWORD inLength) override;
  HRESULT GetMaxLength(DWORD* outLength) override;
  HRESULT GetBuffer(BYTE** outBuffer) override;
  HRESULT GetBufferAndLength(BYTE** outBuffer, DWORD* outLength) override;
  HRESULT GetSampleProperties(DWORD inSize, BYTE* outProperties) override;
  HRESULT SetSampleProperties(DWORD inSize, BYTE* inProperties) override;
  HRESULT SetProperty(platform::com::GUID inId, void* inValue, DWORD inSize) override;
  HRESULT GetProperty(platform::com::GUID inId, void* outValue, DWORD* ioSize) override;

private:
  ~WMSBuffer() override;

  BYTE* mData;
  DWORD mLength;
  DWORD mMaxLength;
  vek::SmartAllocator* mAllocator;
  std::atomic<ULONG> mRefCount{0};
  // By the identifier's registry text ("{...}").
  std::map<std::string, vek::ByteBuffer> mProperties;
};

}  // namespace lumora
