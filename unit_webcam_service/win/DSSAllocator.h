// The allocator a DirectShow source's video renderer offers upstream: buffers come from the
// renderer's pool (shared with the images that view them), each handed out in a sample of its own,
// so that a decoder that accepts this allocator delivers frames without a copy. It lives inside its
// renderer and counts its references with it.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/StreamInterfaces.h"

#include <atomic>

namespace lumora {

template <class T>
class DSSVideoRenderer;

template <class T>
class DSSAllocator : public platform::com::CUnknown, public platform::dshow::IMemAllocator {
public:
  DSSAllocator(DSSVideoRenderer<T>* inRenderer, platform::dshow::CCritSec* inFilterLock);

  // IUnknown through the owner.
  platform::com::HRESULT QueryInterface(platform::com::REFIID inIid, void** outObject) override {
    return this->GetOwner()->QueryInterface(inIid, outObject);
  }
  platform::com::ULONG AddRef() override { return this->GetOwner()->AddRef(); }
  platform::com::ULONG Release() override { return this->GetOwner()->Release(); }
  platform::com::HRESULT NonDelegatingQueryInterface(platform::com::REFIID inIid, void** outObject) override;
  platform::com::ULONG NonDelegatingAddRef() override;
  platform::com::ULONG NonDelegatingRelease() override;

  platform::com::HRESULT SetProperties(platform::dshow::ALLOCATOR_PROPERTIES* inRequest,
                                       platform::dshow::ALLOCATOR_PROPERTIES* outActual) override;
  platform::com::HRESULT GetProperties(platform::dshow::ALLOCATOR_PROPERTIES* outProperties) override;
  // The renderer lives while committed; the pool keeps four buffers ready.
  platform::com::HRESULT Commit() override;
  platform::com::HRESULT Decommit() override;
  // Never waits: the pool makes a buffer when none is idle.
  platform::com::HRESULT GetBuffer(platform::dshow::IMediaSample** outSample, platform::dshow::REFERENCE_TIME* inStart,
                                   platform::dshow::REFERENCE_TIME* inEnd, platform::com::DWORD inFlags) override;
  platform::com::HRESULT ReleaseBuffer(platform::dshow::IMediaSample* inSample) override;

  int GetOutstanding() const { return mOutstanding.load(); }
  long GetBufferCount();

private:
  DSSVideoRenderer<T>* const mRenderer;
  platform::dshow::CCritSec* const mFilterLock;
  platform::dshow::ALLOCATOR_PROPERTIES mProperties{};
  bool mPropertiesSet = false;
  bool mCommitted = false;
  std::atomic<int> mOutstanding{0};
};

}  // namespace lumora
