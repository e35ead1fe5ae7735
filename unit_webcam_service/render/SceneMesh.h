// A named triangle mesh of a scene model.
#pragma once

#include "unit_webcam_service/render/BoundingBox3.h"

#include "vek/MBString.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vek::gfx {

struct SceneMaterial;

struct SceneMesh {
  MBString name;
  MBString materialName;
  SceneMaterial* material = nullptr;  // a material of the same model, once resolved
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 2>> texCoords;
  std::vector<std::array<uint32_t, 3>> triangles;
  BoundingBox3 bounds;
};

}  // namespace vek::gfx
