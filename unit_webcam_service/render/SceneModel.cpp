#include "unit_webcam_service/render/SceneModel.h"

#include <cmath>
#include <cstdio>

namespace vek::gfx {

namespace {

// Element i of an array of numbers as stored; a missing one reads as 0.
float Component(const Variant& inArray, int inIndex) { return float(inArray[inIndex].AsDouble(0.0)); }

template <size_t N>
void ReadFloats(const Variant& inArray, std::vector<std::array<float, N>>& outValues) {
  if (inArray.GetType() != Variant::kArray) return;
  const int count = inArray.GetCount();
  outValues.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    const Variant& element = inArray[i];
    for (size_t k = 0; k < N; ++k) outValues[size_t(i)][k] = Component(element, int(k));
  }
}

void ReadTriangles(const Variant& inArray, std::vector<std::array<uint32_t, 3>>& outTriangles) {
  if (inArray.GetType() != Variant::kArray) return;
  const int count = inArray.GetCount();
  outTriangles.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    const Variant& element = inArray[i];
    for (int k = 0; k < 3; ++k) outTriangles[size_t(i)][size_t(k)] = uint32_t(element[k].AsInt(0, 0));
  }
}

void ReadMesh(const Variant& inDocument, SceneMesh& ioMesh) {
  ioMesh.name = MBString(inDocument.IntKeyed(0).AsString());
  ioMesh.materialName = MBString(inDocument.IntKeyed(1).AsString());
  ReadFloats(inDocument.IntKeyed(2), ioMesh.vertices);
  ReadFloats(inDocument.IntKeyed(3), ioMesh.normals);
  ReadFloats(inDocument.IntKeyed(4), ioMesh.texCoords);
  ReadTriangles(inDocument.IntKeyed(5), ioMesh.triangles);
}

}  // namespace

SceneModel::SceneModel() : mId(NextSceneResourceId()), mTextureFolder(MBString(".")) {}

SceneModel::~SceneModel() = default;

bool SceneModel::Read(const Variant& inDocument) {
  if (inDocument.GetType() != Variant::kIntMap) return false;
  mName = MBString(inDocument.IntKeyed(0).AsString("unknown"));

  const Variant& meshes = inDocument.IntKeyed(1);
  if (meshes.GetType() == Variant::kArray) {
    const int count = meshes.GetCount();
    mMeshes.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
      const Variant& element = meshes[i];
      if (element.GetType() == Variant::kIntMap) ReadMesh(element, mMeshes[size_t(i)]);
    }
  }

  const Variant& materials = inDocument.IntKeyed(2);
  if (materials.GetType() == Variant::kArray) {
    const int count = materials.GetCount();
    const SceneMaterial* before = mMaterials.data();
    const size_t beforeSize = mMaterials.size();
    mMaterials.resize(size_t(count));
    // A mesh must never point into storage the resize gave back.
    if (mMaterials.data() != before || mMaterials.size() < beforeSize)
      for (SceneMesh& mesh : mMeshes) mesh.material = nullptr;
    for (int i = 0; i < count; ++i) {
      const Variant& element = materials[i];
      SceneMaterial& material = mMaterials[size_t(i)];
      material.name = MBString(element.IntKeyed(0).AsString());
      material.textureName = MBString(element.IntKeyed(1).AsString());
      const Variant& colour = element.IntKeyed(2);
      material.r = uint8_t(colour[0].AsInt(0, 0) & 0xFF);
      material.g = uint8_t(colour[1].AsInt(0, 0) & 0xFF);
      material.b = uint8_t(colour[2].AsInt(0, 0) & 0xFF);
    }
  }

  const Variant& textures = inDocument.IntKeyed(3);
  if (textures.GetType() == Variant::kStringMap) {
    std::vector<std::string> keys;
    textures.GetKeys(keys);
    for (const std::string& key : keys) {
      const Variant& entry = textures[key];
      SceneTexture& texture = FindOrAddTexture(MBString(key));
      texture.name = MBString(entry.IntKeyed(1).AsString());
      const Variant& bytes = entry.IntKeyed(2);
      if (bytes.GetType() == Variant::kBinary) {
        const BinaryBlobWrapper* blob = bytes.GetBinary(nullptr);
        texture.Decode(bytes.GetBinarySubtype(), blob != nullptr ? blob->GetBytes() : ByteBuffer());
      }
    }
  }

  ResolveMaterials();
  Normalise();
  return true;
}

void SceneModel::ResolveMaterials() {
  std::map<MBString, SceneMaterial*> byName;
  for (SceneMaterial& material : mMaterials) byName[material.name] = &material;

  for (SceneMaterial& material : mMaterials) {
    if (material.textureName.IsEmpty()) continue;
    SceneTexture& texture = FindOrAddTexture(material.textureName);
    material.texture = &texture;
    if (texture.name.IsEmpty()) texture.Load(material.textureName, mTextureFolder);
  }

  for (SceneMesh& mesh : mMeshes) {
    const auto found = byName.find(mesh.materialName);
    if (found != byName.end())
      mesh.material = found->second;
    else
      std::printf("material %s not found.\n", mesh.materialName.GetUTF8().c_str());
  }
}

void SceneModel::Normalise() {
  mBounds = BoundingBox3();
  for (SceneMesh& mesh : mMeshes) {
    for (const auto& vertex : mesh.vertices) mesh.bounds.Extend(vertex[0], vertex[1], vertex[2]);
    if (mesh.bounds.valid) {
      mBounds.Extend(mesh.bounds.minX, mesh.bounds.minY, mesh.bounds.minZ);
      mBounds.Extend(mesh.bounds.maxX, mesh.bounds.maxY, mesh.bounds.maxZ);
    }
  }
  float dx = 0, dy = 0, dz = 0;
  if (mBounds.valid) {
    dx = mBounds.maxX - mBounds.minX;
    dy = mBounds.maxY - mBounds.minY;
    dz = mBounds.maxZ - mBounds.minZ;
  }
  const float diagonal = std::sqrt(dy * dy + dx * dx + dz * dz);
  const double half = double(diagonal) * 0.5;
  mScale = half > 0 ? 0.5 / half : 1.0;
}

SceneTexture& SceneModel::FindOrAddTexture(const MBString& inKey) {
  // try_emplace constructs the entry (taking a new id) only when the key is absent.
  return mTextures.try_emplace(inKey).first->second;
}

}  // namespace vek::gfx
