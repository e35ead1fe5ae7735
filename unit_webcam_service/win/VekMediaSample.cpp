#include "unit_webcam_service/win/VekMediaSample.h"

#include <algorithm>

namespace lumora {

VekMediaSample::VekMediaSample(platform::dshow::IMemAllocator* inAllocator, platform::com::BYTE* inBuffer,
                               long inLength, platform::com::HRESULT* outResult)
    : CMediaSample("Video Sample", nullptr, outResult, inBuffer, inLength), mOwner(inAllocator) {
  mRefCount = 1;
}

platform::com::ULONG VekMediaSample::Release() {
  const long remaining = --mRefCount;
  if (remaining == 0) {
    ClearOnRelease();
    mOwner->ReleaseBuffer(this);  // deletes this sample
  }
  return static_cast<platform::com::ULONG>(std::max(remaining, 0L));
}

}  // namespace lumora
