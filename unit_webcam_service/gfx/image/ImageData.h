// Counted pixel storage behind images. What a second holder gets depends on the kind: copy-on-write
// storage is duplicated before the first write through a shared reference, shared storage is written
// by every holder alike, caller-owned pixels are only wrapped, and one kind copies on every AddRef.
#pragma once

#include <cstdint>

namespace vek {
class Allocator;
}

namespace vek::gfx {

enum ImageDataKind : int32_t {
  ImageDataKind_Smart = 0,           // SmartImageData: shared until written (copy-on-write)
  ImageDataKind_Dumb = 1,            // DumbImageData: the caller's pixels, never freed here
  ImageDataKind_InternalBuffer = 2,  // InternalBufferImageData: every holder its own copy
  ImageDataKind_Shared = 3,          // SharedImageData: one buffer written by all holders
};

class ImageData {
public:
  // Gives up one reference; the storage deletes itself when none is left.
  virtual void Release() = 0;
  // The storage a new holder is to use: this object with one more reference, or a new object.
  virtual ImageData* AddRef() = 0;
  // Storage the caller may write without affecting other holders; the caller's reference moves
  // to the returned object.
  virtual ImageData* MakeUnique() = 0;
  virtual const void* GetData() const = 0;
  virtual void* GetData() = 0;
  virtual ImageDataKind GetKind() const = 0;
  virtual ~ImageData() = default;

protected:
  ImageData() = default;
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;
};

// New storage with one reference, or null (unknown kind, failed allocation, size 0, or kind 1
// without pixels). Kinds 0, 2 and 3 ask the allocator (the process default when null) for a block
// through AllocWith(size, pixels); kind 1 wraps the pixels.
ImageData* CreateImageData(int inKind, uint32_t inSize, void* inPixels, Allocator* inAllocator);

// The heap allocator every image uses unless it is given another.
Allocator* GetDefaultImageAllocator();

}  // namespace vek::gfx
