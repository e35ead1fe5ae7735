// A material of a scene model: a colour and, optionally, a texture of the same model by name.
#pragma once

#include "vek/MBString.h"

#include <cstdint>

namespace vek::gfx {

struct SceneTexture;

struct SceneMaterial {
  MBString name;
  MBString textureName;
  SceneTexture* texture = nullptr;  // an entry of the model's texture map, or none
  uint8_t r = 255, g = 255, b = 255;
};

}  // namespace vek::gfx
