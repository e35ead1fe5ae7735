#include "unit_webcam_service/render/PhotoDataKey.h"

#include <mutex>

namespace lumora {

namespace {

// The built-in key: a fixed choice of ours (the blocks of other writers' keys do not read).
constexpr PhotoDataKeyBytes kBuiltInKey = {0x5A, 0x1C, 0x93, 0xE4, 0x07, 0xB8, 0x6D, 0x21,
                                           0xCF, 0x42, 0x8E, 0x35, 0xF0, 0x6B, 0x19, 0xA7};

std::mutex gKeyLock;
PhotoDataKeyBytes gKey = kBuiltInKey;

}  // namespace

PhotoDataKeyBytes GetPhotoDataKey() {
  std::lock_guard<std::mutex> lock(gKeyLock);
  return gKey;
}

void SetPhotoDataKey(const PhotoDataKeyBytes& inKey) {
  std::lock_guard<std::mutex> lock(gKeyLock);
  gKey = inKey;
}

void ResetPhotoDataKey() { SetPhotoDataKey(kBuiltInKey); }

}  // namespace lumora
