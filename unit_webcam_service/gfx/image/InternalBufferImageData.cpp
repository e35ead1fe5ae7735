#include "unit_webcam_service/gfx/image/InternalBufferImageData.h"

#include "vek/Allocator.h"

#include <cstring>

namespace vek::gfx {

InternalBufferImageData::InternalBufferImageData(uint32_t inSize, void* inPixels, Allocator* inAllocator)
    : mAllocator(inAllocator) {
  if (inSize > 0) mData = mAllocator->AllocWith(inSize, inPixels);
  if (mData) mSize = inSize;
}

InternalBufferImageData::~InternalBufferImageData() {
  if (mData) mAllocator->Free(mData);
}

ImageData* InternalBufferImageData::AddRef() {
  auto* copy = new InternalBufferImageData(mSize, nullptr, mAllocator);
  if (!copy->mData) {
    delete copy;
    return nullptr;
  }
  std::memcpy(copy->mData, mData, mSize);
  return copy;
}

}  // namespace vek::gfx
