#include "unit_webcam_service/gfx/image/SharedImageData.h"

#include "vek/Allocator.h"
#include "vek/AutoLock.h"

namespace vek::gfx {

SharedImageData::SharedImageData(uint32_t inSize, void* inPixels, Allocator* inAllocator) : mAllocator(inAllocator) {
  if (inSize > 0) mData = mAllocator->AllocWith(inSize, inPixels);
}

SharedImageData::~SharedImageData() {
  if (mData) mAllocator->Free(mData);
}

void SharedImageData::Release() {
  bool last;
  {
    AutoLock guard(mLock);
    last = --mRefCount <= 0;
  }
  if (last) delete this;
}

ImageData* SharedImageData::AddRef() {
  AutoLock guard(mLock);
  ++mRefCount;
  return this;
}

int32_t SharedImageData::GetReferenceCount() {
  AutoLock guard(mLock);
  return mRefCount;
}

}  // namespace vek::gfx
