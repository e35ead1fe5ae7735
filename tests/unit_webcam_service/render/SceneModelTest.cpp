#include "unit_webcam_service/render/SceneModel.h"

#include "unit_webcam_service/io/ImageFiles.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using vek::MBString;
using vek::Variant;
using vek::gfx::SceneModel;

namespace {

// The document read from its text; its binary form also seeds the scene model fuzzer.
Variant Document(const std::string& inText) {
  Variant document;
  std::string error;
  EXPECT_TRUE(document.FromText(inText, &error)) << error << " in " << inText;
  vek::ByteBuffer binary;
  if (document.SerializeToBuffer(binary)) {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    static int sCount = 0;
    vek::testing::AddFuzzSeed("scenemodel", name + "-" + std::to_string(++sCount),
                              vek::testing::Bytes(binary.GetData(), binary.GetData() + binary.GetSize()));
  }
  return document;
}

// A small grey PNG of the given size, as the blob text of the value format.
std::string PngBlobText(uint32_t inWidth, uint32_t inHeight) {
  vek::gfx::Image grey(inWidth, inHeight, vek::gfx::PixelFormat_UInt8);
  grey.Clear();
  vek::ByteBuffer png;
  EXPECT_TRUE(vek::gfx::EncodeImage(png, grey, 2, nullptr));
  std::string text = "<2, ";
  char pair[3];
  for (uint32_t i = 0; i < png.GetSize(); ++i) {
    std::snprintf(pair, sizeof pair, "%02x", png.GetData()[i]);
    text += pair;
  }
  return text + ">";
}

std::string SavePng(const vek::testing::ScopedTempFolder& inFolder, const std::string& inName, uint32_t inWidth) {
  vek::gfx::Image grey(inWidth, 2, vek::gfx::PixelFormat_UInt8);
  grey.Clear();
  const std::string path = inFolder.File(inName);
  EXPECT_TRUE(vek::gfx::SaveImage(grey, vek::Path(MBString(path)), nullptr));
  return path;
}

}  // namespace

TEST(SceneModelRead, RefusesAnythingButAnIntKeyedMap) {
  for (const char* text : {"[(0 = \"a\")]", "{\"0\" = \"a\"}", "5"}) {
    SceneModel model;
    EXPECT_FALSE(model.Read(Document(text))) << text;
    EXPECT_TRUE(model.mName.IsEmpty()) << text;
    EXPECT_TRUE(model.mMeshes.empty()) << text;
  }
}

TEST(SceneModelRead, MeshesMaterialsAndNormalisation) {
  SceneModel model;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(model.Read(Document(R"((
    1 = [
      (0 = "box" 1 = "paint" 2 = [[0, 0, 0], [3, 4, 0], [1.5]] 3 = [[0, 0, 1]] 4 = [[0.25, 0.75]]
       5 = [[0, 1, 2], [2, 1]]),
      "not a mesh",
      (0 = "lost" 1 = "nowhere"),
      (0 = "also lost" 1 = "nowhere")
    ]
    2 = [
      (0 = "paint" 2 = [10, 20, 30]),
      (0 = "bare"),
      (0 = "paint" 2 = [300, -1, 256])
    ]
  ))")));
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(model.mName.ToUTF8(), "unknown");
  EXPECT_EQ(model.mVersion, 1);
  ASSERT_EQ(model.mMeshes.size(), 4u);
  const auto& box = model.mMeshes[0];
  EXPECT_EQ(box.name.ToUTF8(), "box");
  ASSERT_EQ(box.vertices.size(), 3u);
  // A missing component reads as 0.
  EXPECT_EQ(box.vertices[2], (std::array<float, 3>{1.5f, 0, 0}));
  EXPECT_EQ(box.texCoords[0], (std::array<float, 2>{0.25f, 0.75f}));
  EXPECT_EQ(box.triangles[1], (std::array<uint32_t, 3>{2, 1, 0}));
  // The element that is no map keeps a new, empty mesh.
  EXPECT_TRUE(model.mMeshes[1].name.IsEmpty());
  EXPECT_TRUE(model.mMeshes[1].vertices.empty());
  EXPECT_EQ(model.mMeshes[1].material, nullptr);

  // Colours keep their low 8 bits; no colour array gives black; the later "paint" wins.
  ASSERT_EQ(model.mMaterials.size(), 3u);
  EXPECT_EQ(model.mMaterials[1].r + model.mMaterials[1].g + model.mMaterials[1].b, 0);
  EXPECT_EQ(model.mMaterials[2].r, 44);
  EXPECT_EQ(model.mMaterials[2].g, 255);
  EXPECT_EQ(model.mMaterials[2].b, 0);
  EXPECT_EQ(box.material, &model.mMaterials[2]);

  // Every mesh whose material is missing says so once; the element that was no map has an empty
  // material name, which is missing too.
  EXPECT_EQ(printed, "material  not found.\nmaterial nowhere not found.\nmaterial nowhere not found.\n");
  EXPECT_EQ(model.mMeshes[2].material, nullptr);

  // Vertices from (0,0,0) to (3,4,0): diagonal 5, scale 0.5 / 2.5.
  EXPECT_TRUE(model.mBounds.valid);
  EXPECT_EQ(model.mBounds.maxX, 3.0f);
  EXPECT_EQ(model.mBounds.maxY, 4.0f);
  EXPECT_DOUBLE_EQ(model.mScale, 0.2);
}

TEST(SceneModelRead, SinglePointKeepsUnitScale) {
  SceneModel model;
  ASSERT_TRUE(model.Read(Document(R"((0 = "dot" 1 = [(2 = [[1, 1, 1], [1, 1, 1]])]))")));
  EXPECT_EQ(model.mName.ToUTF8(), "dot");
  EXPECT_TRUE(model.mBounds.valid);
  EXPECT_EQ(model.mScale, 1.0);

  SceneModel empty;
  ASSERT_TRUE(empty.Read(Document("()")));
  EXPECT_FALSE(empty.mBounds.valid);
  EXPECT_EQ(empty.mScale, 1.0);
}

TEST(SceneModelTextures, EmbeddedNamedTextureIsNotLoadedFromAFile) {
  vek::testing::ScopedTempFolder folder;
  // A file of the same name exists but is 7 wide: the embedded 3-wide picture must win.
  SavePng(folder, "wood.png", 7);
  SceneModel model;
  model.SetTextureFolder(vek::Path(MBString(folder.Path())));
  ASSERT_TRUE(model.Read(Document("(2 = [(0 = \"m\" 1 = \"wood.png\")] 3 = {\"wood.png\" = (1 = \"wood.png\" 2 = " +
                                  PngBlobText(3, 2) + ")})")));
  const auto& texture = model.mTextures.at(MBString("wood.png"));
  EXPECT_EQ(model.mMaterials[0].texture, &texture);
  EXPECT_EQ(texture.version, 1);
  EXPECT_EQ(texture.image.GetWidth(), 3u);
}

TEST(SceneModelTextures, NamedTexturesLoadOnlyFromInsideThePhotoFolder) {
  vek::testing::ScopedTempFolder folder;
  const std::string sub = folder.MakeFolder("photo");
  SavePng(folder, "photo/inside.png", 5);
  SavePng(folder, "outside.png", 6);
  SceneModel model;
  model.SetTextureFolder(vek::Path(MBString(sub)));
  // An entry without a name is loaded from the file its key names, and so is a texture that only
  // a material names; names that leave the folder are not opened.
  const std::string absolute = folder.File("outside.png");
  ASSERT_TRUE(model.Read(Document("(2 = [(1 = \"inside.png\"), (1 = \"../outside.png\"), (1 = \"" + absolute +
                                  "\"), (1 = \"missing.png\")] 3 = {\"inside.png\" = (2 = " + PngBlobText(1, 1) +
                                  ")})")));
  const auto& inside = model.mTextures.at(MBString("inside.png"));
  EXPECT_EQ(inside.name.ToUTF8(), "inside.png");
  EXPECT_EQ(inside.version, 2);
  EXPECT_EQ(inside.image.GetWidth(), 5u);
  for (const std::string& name : {std::string("../outside.png"), absolute, std::string("missing.png")}) {
    const auto& texture = model.mTextures.at(MBString(name));
    EXPECT_EQ(texture.version, 2) << name;
    EXPECT_FALSE(texture.image.IsValid()) << name;
  }
}

TEST(SceneModelTextures, SafeNames) {
  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {{"a.png", true},       {"sub/a.png", true},   {"sub\\a.png", true}, {"..a.png", true},
                        {"", false},           {"/etc/a.png", false}, {"\\a.png", false},   {"C:\\a.png", false},
                        {"../a.png", false},   {"sub/../a.png", false}, {"sub\\..", false}, {"http://h/a.png", false}};
  for (const Case& c : cases) EXPECT_EQ(vek::gfx::SceneTexture::IsSafeName(MBString(c.name)), c.safe) << c.name;
}

TEST(SceneModelTextures, ResourceIdsAreSharedByModelsAndTextures) {
  SceneModel first;
  ASSERT_TRUE(first.Read(Document("(3 = {\"a\" = (1 = \"a\") \"b\" = (1 = \"b\")})")));
  EXPECT_EQ(first.mTextures.at(MBString("a")).id, first.mId + 1);
  EXPECT_EQ(first.mTextures.at(MBString("b")).id, first.mId + 2);
  SceneModel second;
  EXPECT_EQ(second.mId, first.mId + 3);
  // Finding the key again makes no new entry.
  EXPECT_EQ(first.FindOrAddTexture(MBString("a")).id, first.mId + 1);
  EXPECT_EQ(first.mTextures.size(), 2u);
}

TEST(SceneModelTextures, ToggleBottomUpFlipsTheFlag) {
  vek::gfx::SceneTexture texture;
  texture.image = vek::gfx::Image(2, 2, vek::gfx::PixelFormat_RGB);
  EXPECT_TRUE(texture.ToggleBottomUp());
  EXPECT_EQ(texture.image.GetDescriptor().mBottomUp, 1);
  EXPECT_FALSE(texture.ToggleBottomUp());
}
