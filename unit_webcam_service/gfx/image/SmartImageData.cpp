#include "unit_webcam_service/gfx/image/SmartImageData.h"

#include "vek/Allocator.h"
#include "vek/AutoLock.h"

#include <cstring>

namespace vek::gfx {

SmartImageData::SmartImageData(uint32_t inSize, void* inPixels, Allocator* inAllocator) : mAllocator(inAllocator) {
  if (inSize > 0) mData = mAllocator->AllocWith(inSize, inPixels);
  if (mData) mSize = inSize;
}

SmartImageData::~SmartImageData() {
  if (mData) mAllocator->Free(mData);
}

void SmartImageData::Release() {
  bool last;
  {
    AutoLock guard(mLock);
    last = --mRefCount <= 0;
  }
  if (last) delete this;
}

ImageData* SmartImageData::AddRef() {
  AutoLock guard(mLock);
  ++mRefCount;
  return this;
}

ImageData* SmartImageData::MakeUnique() {
  // The test and the copy are both under the lock: two holders making their copies at once must
  // not both see a count of 2, and the last holder must not write while another still copies.
  AutoLock guard(mLock);
  if (mRefCount <= 1) return this;
  --mRefCount;
  auto* copy = new SmartImageData(mSize, nullptr, mAllocator);
  if (!copy->mData) {
    delete copy;
    return nullptr;  // the caller's image becomes empty
  }
  std::memcpy(copy->mData, mData, mSize);
  return copy;
}

int32_t SmartImageData::GetReferenceCount() {
  AutoLock guard(mLock);
  return mRefCount;
}

}  // namespace vek::gfx
