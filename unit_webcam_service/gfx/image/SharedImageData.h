// One buffer written by every holder: no copy-on-write. Writers coordinate outside (the frame
// buffers and the triple buffer do so with their own locks and states).
#pragma once

#include "unit_webcam_service/gfx/image/ImageData.h"

#include "vek/CriticalSection.h"

namespace vek::gfx {

class SharedImageData : public ImageData {
public:
  SharedImageData(uint32_t inSize, void* inPixels, Allocator* inAllocator);
  ~SharedImageData() override;

  void Release() override;
  ImageData* AddRef() override;
  ImageData* MakeUnique() override { return this; }
  const void* GetData() const override { return mData; }
  void* GetData() override { return mData; }
  ImageDataKind GetKind() const override { return ImageDataKind_Shared; }

  int32_t GetReferenceCount();

private:
  int32_t mRefCount = 1;
  void* mData = nullptr;
  Allocator* mAllocator;  // not owned
  CriticalSection mLock;  // guards the count, not the pixels
};

}  // namespace vek::gfx
