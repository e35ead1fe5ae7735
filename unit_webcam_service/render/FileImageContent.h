// An image element shown from a GUI image file: the file is loaded through the image pool on first
// use and held as a texture of the device that draws it; a new device (or a device whose textures
// were renewed) makes it load again.
#pragma once

#include "vek/MBString.h"

#include <cstdint>

namespace lumora {
class Gfx3D;
}

namespace vek::gfx {

struct FileImageContent {
  bool multiView = false;
  int32_t textureId = -1;  // -1: not loaded yet
  MBString fileName;
  int32_t deviceNumber = 0;  // texture generation of the device that holds the texture
  bool focus = false;
  bool down = false;
  bool registerTexture = false;
  // Handed unchanged to the device's texture registration.
  void* registrationData = nullptr;
  double registrationNumber = 0.0;

  // The device texture id of the image (loading it on first use); -1 without a device.
  int32_t GetTextureId(lumora::Gfx3D* inDevice);
};

}  // namespace vek::gfx
