// Storage that is never shared: every new holder gets its own copy of the bytes.
#pragma once

#include "unit_webcam_service/gfx/image/ImageData.h"

namespace vek::gfx {

class InternalBufferImageData : public ImageData {
public:
  InternalBufferImageData(uint32_t inSize, void* inPixels, Allocator* inAllocator);
  ~InternalBufferImageData() override;

  void Release() override { delete this; }
  // A new object with a new buffer holding a copy; null when no buffer can be had.
  ImageData* AddRef() override;
  ImageData* MakeUnique() override { return this; }
  const void* GetData() const override { return mData; }
  void* GetData() override { return mData; }
  ImageDataKind GetKind() const override { return ImageDataKind_InternalBuffer; }

  uint32_t GetSize() const { return mSize; }

private:
  uint32_t mSize = 0;
  void* mData = nullptr;
  Allocator* mAllocator;
};

}  // namespace vek::gfx
