// Copy-on-write storage: holders share the buffer until one of them writes.
#pragma once

#include "unit_webcam_service/gfx/image/ImageData.h"

#include "vek/CriticalSection.h"

namespace vek::gfx {

class SmartImageData : public ImageData {
public:
  // Takes a buffer of the size from the allocator (AllocWith: a copy of the pixels, or a pooled
  // buffer shared); GetData is null when none was had.
  SmartImageData(uint32_t inSize, void* inPixels, Allocator* inAllocator);
  ~SmartImageData() override;

  void Release() override;
  ImageData* AddRef() override;
  ImageData* MakeUnique() override;
  const void* GetData() const override { return mData; }
  void* GetData() override { return mData; }
  ImageDataKind GetKind() const override { return ImageDataKind_Smart; }

  uint32_t GetSize() const { return mSize; }
  int32_t GetReferenceCount();

private:
  uint32_t mSize = 0;
  int32_t mRefCount = 1;
  void* mData = nullptr;
  Allocator* mAllocator;  // not owned
  CriticalSection mLock;  // guards the count, not the pixels
};

}  // namespace vek::gfx
