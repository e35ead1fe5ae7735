#include "unit_webcam_service/render/FileImageContent.h"

#include "unit_webcam_service/render/Gfx3D.h"
#include "unit_webcam_service/render/ImageResourcePool.h"

namespace vek::gfx {

int32_t FileImageContent::GetTextureId(lumora::Gfx3D* inDevice) {
  ImageResourcePool& pool = ImageResourcePool::Instance();
  if (inDevice) {
    const int32_t generation = inDevice->GetTextureGeneration();
    if (generation != deviceNumber) {
      deviceNumber = generation;
      pool.Release(textureId);
      textureId = -1;
    }
  } else {
    deviceNumber = 0;
    pool.Release(textureId);
    textureId = -1;
  }
  if (textureId == -1) {
    textureId = pool.Acquire(fileName.ToUTF8(), inDevice, focus, down);
    if (inDevice && registerTexture && !inDevice->HasTexture(textureId))
      inDevice->RegisterTexture(textureId, registrationData, registrationNumber);
  }
  return textureId;
}

}  // namespace vek::gfx
