// The process's pool of GUI images: loads an image file once per name, device and look (plain,
// pressed "down", focused "focus"), hands it to the device as a texture under a numeric id, counts
// the users of each texture and drops textures nobody uses. It forgets everything when its device
// goes away (the device's resource manager calls DetachFromDevice).
#pragma once

#include "unit_webcam_service/render/RendererResource.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumora {
class Gfx3D;
}

namespace vek {

class ImageResourcePool : public virtual lumora::RendererResource {
public:
  static constexpr int32_t kFirstId = 100000;

  static ImageResourcePool& Instance();

  ImageResourcePool() = default;
  ~ImageResourcePool() override = default;
  ImageResourcePool(const ImageResourcePool&) = delete;
  ImageResourcePool& operator=(const ImageResourcePool&) = delete;

  // The texture id of the image for the device, counting one use; -1 without a device. A pressed
  // or focused look that has no file of its own falls back to the plain image.
  int32_t Acquire(const std::string& inUtf8Name, lumora::Gfx3D* inDevice, bool inFocus, bool inDown);
  // Drops one use; negative and unknown ids are ignored.
  void Release(int32_t inId);
  // Drops unused textures, oldest first, while the images held take more than inLimit bytes.
  void Trim(int32_t inLimit);

  // The pool lives as long as the process; a device's resource manager never destroys it.
  void Release() override {}
  // The device goes away: every texture is dropped and the pool is unbound.
  void DetachFromDevice() override;

  lumora::Gfx3D* GetDevice() const { return mDevice; }
  int32_t GetTotalBytes() const { return mTotalBytes; }
  size_t GetEntryCount() const { return mEntries.size(); }

private:
  struct Entry {
    int32_t id = 0;
    int32_t refs = 0;
    int32_t bytes = 0;
  };

  static uint64_t MakeKey(const std::string& inUtf8Name, const lumora::Gfx3D* inDevice, bool inFocus, bool inDown);

  int32_t mNextId = kFirstId;
  std::map<uint64_t, Entry> mEntries;
  std::map<int32_t, uint64_t> mKeysById;
  std::vector<int32_t> mReleased;
  int32_t mTotalBytes = 0;
  lumora::Gfx3D* mDevice = nullptr;
};

}  // namespace vek
