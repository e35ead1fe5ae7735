#include "unit_webcam_service/render/PhotoDataKey.h"

#include "vek/MBString.h"
#include "vek/Registry.h"

#include <mutex>
#include <optional>

namespace lumora {

namespace {

// A fixed choice of ours (the blocks of other writers' keys do not read).
constexpr PhotoDataKeyBytes kInstalledKey = {0x5A, 0x1C, 0x93, 0xE4, 0x07, 0xB8, 0x6D, 0x21,
                                             0xCF, 0x42, 0x8E, 0x35, 0xF0, 0x6B, 0x19, 0xA7};

std::mutex gKeyLock;
std::optional<PhotoDataKeyBytes> gTestKey;

}  // namespace

PhotoDataKeyBytes InstalledPhotoDataKey() { return kInstalledKey; }

PhotoDataKeyBytes GetPhotoDataKey() {
  {
    std::lock_guard<std::mutex> lock(gKeyLock);
    if (gTestKey) return *gTestKey;
  }
  PhotoDataKeyBytes key{};
  uint32_t size = uint32_t(key.size());
  if (vek::RegistryQueryValue(vek::MBString("Software\\Vek"), vek::MBString("PhotoDataKey"), 1, key.data(), size, true,
                              false) &&
      size == key.size())
    return key;
  return kInstalledKey;
}

void SetPhotoDataKey(const PhotoDataKeyBytes& inKey) {
  std::lock_guard<std::mutex> lock(gKeyLock);
  gTestKey = inKey;
}

void ResetPhotoDataKey() {
  std::lock_guard<std::mutex> lock(gKeyLock);
  gTestKey.reset();
}

}  // namespace lumora
