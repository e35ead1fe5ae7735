#include "unit_webcam_service/sources/ModelFileKey.h"

#include <mutex>
#include <optional>

namespace lumora {

namespace {

std::mutex gKeyLock;
std::optional<PhotoDataKeyBytes> gTestKey;
std::optional<PhotoDataKeyBytes> gMachineKey;

}  // namespace

PhotoDataKeyBytes GetModelFileKey() {
  std::lock_guard<std::mutex> lock(gKeyLock);
  if (gTestKey) return *gTestKey;
  if (!gMachineKey) gMachineKey = GetPhotoDataKey();
  return *gMachineKey;
}

void SetModelFileKey(const PhotoDataKeyBytes& inKey) {
  std::lock_guard<std::mutex> lock(gKeyLock);
  gTestKey = inKey;
}

void ResetModelFileKey() {
  std::lock_guard<std::mutex> lock(gKeyLock);
  gTestKey.reset();
}

}  // namespace lumora
