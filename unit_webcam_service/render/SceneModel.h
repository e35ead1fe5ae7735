// A small 3D model a photo can carry: named triangle meshes, materials with a colour and an
// optional texture, and the textures themselves. Read from a Variant document, its names resolved,
// and scaled so that its bounding box has a diagonal of 1. Data for a 3D renderer; the CPU
// renderer does not draw it.
#pragma once

#include "unit_webcam_service/render/BoundingBox3.h"
#include "unit_webcam_service/render/SceneMaterial.h"
#include "unit_webcam_service/render/SceneMesh.h"
#include "unit_webcam_service/render/SceneTexture.h"

#include "vek/MBString.h"
#include "vek/Path.h"
#include "vek/Variant.h"

#include <cstdint>
#include <map>
#include <vector>

namespace vek::gfx {

class SceneModel {
public:
  SceneModel();
  SceneModel(const SceneModel&) = delete;
  SceneModel& operator=(const SceneModel&) = delete;
  virtual ~SceneModel();

  // False, with nothing changed, unless inDocument is an int-keyed map; else reads the meshes,
  // materials and textures, resolves them and normalises.
  bool Read(const Variant& inDocument);
  // Links materials to textures (loading named texture files as needed) and meshes to materials.
  void ResolveMaterials();
  // Computes the bounds and the normalising scale.
  void Normalise();
  // The entry under the key, made (empty, with a new id) when absent.
  SceneTexture& FindOrAddTexture(const MBString& inKey);

  // The folder texture files are looked up in: the photo's own ("." until set).
  void SetTextureFolder(const Path& inFolder) { mTextureFolder = inFolder; }
  const Path& GetTextureFolder() const { return mTextureFolder; }

  MBString mName;
  int32_t mId;
  int32_t mVersion = 1;
  std::vector<SceneMesh> mMeshes;
  std::vector<SceneMaterial> mMaterials;
  std::map<MBString, SceneTexture> mTextures;
  BoundingBox3 mBounds;
  double mTransform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  double mScale = 1.0;
  double mScale2 = 1.0;

private:
  Path mTextureFolder;
};

}  // namespace vek::gfx
