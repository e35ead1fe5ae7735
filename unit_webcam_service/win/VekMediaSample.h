// A media sample over one buffer of a renderer's own pool. It is made per buffer without a base
// allocator and remembers the allocator that gave it out: its last release hands it to that
// allocator's ReleaseBuffer, which returns the buffer to the pool and deletes the sample.
#pragma once

#include "platform/dshow/CMediaSample.h"

namespace lumora {

class VekMediaSample : public platform::dshow::CMediaSample {
public:
  VekMediaSample(platform::dshow::IMemAllocator* inAllocator, platform::com::BYTE* inBuffer, long inLength,
                 platform::com::HRESULT* outResult);

  platform::com::ULONG Release() override;

private:
  platform::dshow::IMemAllocator* const mOwner;  // weak: each sample out holds the allocator
};

}  // namespace lumora
