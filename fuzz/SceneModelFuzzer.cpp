// Any bytes as a value's binary form read as a scene model document: whatever the document holds,
// the read stays within the value, every mesh's material points into the model's own materials and
// every material's texture into its own map. Texture files are looked up in an empty folder.
#include "unit_webcam_service/render/SceneModel.h"

#include "vek/Variant.h"

#include <climits>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const vek::Path& EmptyFolder() {
  static const vek::Path folder = [] {
    char name[] = "/tmp/vek-scene-model-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    return vek::Path(vek::MBString(std::string(made != nullptr ? made : "/nonexistent")));
  }();
  return folder;
}

}  // namespace

// A model whose meshes name missing materials says so on standard output, once per mesh.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > INT_MAX) return 0;
  const std::vector<uint8_t> bytes(inData, inData + inSize);
  vek::Variant document;
  if (document.Deserialize(bytes.data(), static_cast<int>(bytes.size())) < 0) return 0;
  vek::gfx::SceneModel model;
  model.SetTextureFolder(EmptyFolder());
  if (!model.Read(document)) return 0;
  for (const auto& mesh : model.mMeshes) {
    if (mesh.material == nullptr) continue;
    if (mesh.material < model.mMaterials.data() || mesh.material >= model.mMaterials.data() + model.mMaterials.size())
      __builtin_trap();
  }
  for (const auto& material : model.mMaterials) {
    if (material.texture == nullptr) continue;
    bool found = false;
    for (const auto& entry : model.mTextures) found = found || &entry.second == material.texture;
    if (!found) __builtin_trap();
  }
  if (!(model.mScale >= 0)) __builtin_trap();
  return 0;
}
