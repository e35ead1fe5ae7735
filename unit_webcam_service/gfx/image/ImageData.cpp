#include "unit_webcam_service/gfx/image/ImageData.h"

#include "unit_webcam_service/gfx/image/DumbImageData.h"
#include "unit_webcam_service/gfx/image/InternalBufferImageData.h"
#include "unit_webcam_service/gfx/image/SharedImageData.h"
#include "unit_webcam_service/gfx/image/SmartImageData.h"

#include "vek/BasicAllocator.h"

namespace vek::gfx {

Allocator* GetDefaultImageAllocator() {
  // Fetched once; nothing else ever sets it.
  static Allocator* const sDefault = &BasicAllocator::Default();
  return sDefault;
}

ImageData* CreateImageData(int inKind, uint32_t inSize, void* inPixels, Allocator* inAllocator) {
  if (!inAllocator) inAllocator = GetDefaultImageAllocator();
  ImageData* data = nullptr;
  switch (inKind) {
    case ImageDataKind_Smart: data = new SmartImageData(inSize, inPixels, inAllocator); break;
    case ImageDataKind_Dumb: data = new DumbImageData(inPixels); break;
    case ImageDataKind_InternalBuffer: data = new InternalBufferImageData(inSize, inPixels, inAllocator); break;
    case ImageDataKind_Shared: data = new SharedImageData(inSize, inPixels, inAllocator); break;
    default: return nullptr;
  }
  if (!data->GetData()) {
    delete data;
    return nullptr;
  }
  return data;
}

}  // namespace vek::gfx
