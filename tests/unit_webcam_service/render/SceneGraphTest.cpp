#include "unit_webcam_service/render/ImageResourcePool.h"
#include "unit_webcam_service/render/SceneGraph.h"
#include "unit_webcam_service/render/SourceViewContent.h"

#include "unit_webcam_service/io/ImageFiles.h"

#include "SceneTestDoubles.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <random>

using vek::MBString;
using vek::gfx::SceneGraph;
using namespace scenetest;

namespace {

std::vector<std::string> Lines(const SceneGraph& inNode) {
  std::vector<std::string> lines;
  for (const MBString& line : inNode.GetTextContent()->lines) lines.push_back(line.ToUTF8());
  return lines;
}

}  // namespace

TEST(SceneGraphTest, KindIsFixedUntilClearedFirst) {
  SceneGraph node;
  vek::gfx::SliderContent slider;
  ASSERT_TRUE(node.SetImage(vek::gfx::Image(4, 4, vek::gfx::PixelFormat_BGRA), false));
  // Another kind is refused and nothing changes.
  node.SetLines({MBString("a")}, false);
  EXPECT_EQ(node.mKind, vek::gfx::kSceneImage);
  EXPECT_FALSE(node.SetSlider(&slider, false));
  EXPECT_EQ(node.mKind, vek::gfx::kSceneImage);
  EXPECT_EQ(node.GetContent<vek::gfx::ImageContent>()->image.GetWidth(), 4u);
  // Cleared first: the image goes, the node becomes a text node.
  node.SetLines({MBString("a"), MBString("b")}, true);
  EXPECT_EQ(node.mKind, vek::gfx::kSceneText);
  EXPECT_EQ(Lines(node), (std::vector<std::string>{"a", "b"}));
  // The same kind, even cleared first, keeps its content.
  EXPECT_TRUE(node.SetKind(vek::gfx::kSceneText, true));
  EXPECT_EQ(Lines(node), (std::vector<std::string>{"a", "b"}));
  node.Clear(false);
  EXPECT_EQ(node.mKind, vek::gfx::kSceneNone);
  EXPECT_EQ(node.mContent, nullptr);
  // Caller-owned contents are only referred to.
  EXPECT_TRUE(node.SetSlider(&slider, false));
  EXPECT_EQ(node.GetContent<vek::gfx::SliderContent>(), &slider);
  EXPECT_TRUE(node.SetSlider(nullptr, false));
  EXPECT_TRUE(node.MakeOutline(true));
  EXPECT_TRUE(node.GetContent<vek::gfx::OutlineContent>()->points.empty());
}

TEST(SceneGraphTest, TextSplitsAtLineBreaks) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {""}},          {"a", {"a"}},           {"a\n\nb", {"a", "", "b"}}, {"a\n", {"a"}},
      {"\n", {""}},        {"\n\n", {"", ""}},     {"a\nb\n", {"a", "b"}},     {"\nb", {"", "b"}},
  };
  for (const Case& c : cases) {
    SceneGraph node;
    node.AddLine(MBString("old"), false);
    node.SetText(MBString(c.text), false);
    EXPECT_EQ(Lines(node), c.lines) << '"' << c.text << '"';
    EXPECT_FALSE(node.IsEmpty());
  }
  SceneGraph node;
  EXPECT_TRUE(node.IsEmpty());
  node.SetText(MBString("x"), false);
  node.ClearLines();
  EXPECT_TRUE(node.IsEmpty());
}

TEST(SceneGraphTest, FontUsesAreBalanced) {
  RecordingFont first, second;
  {
    SceneGraph node;
    node.SetFont(&first, false);
    EXPECT_EQ(first.uses, 1);
    node.SetFont(&first, false);  // the same font again keeps one use
    EXPECT_EQ(first.uses, 1);
    vek::gfx::TextContent content;
    content.font = &second;
    content.lines = {MBString("l")};
    content.alignment = 9;
    content.value = 4;
    node.SetTextContent(content, false);
    EXPECT_EQ(first.uses, 0);
    EXPECT_EQ(second.uses, 1);
    EXPECT_EQ(node.GetTextContent()->alignment, 9);
    EXPECT_EQ(node.GetTextContent()->value, 4u);
    // A copy of its own content.
    node.SetTextContent(*node.GetTextContent(), false);
    EXPECT_EQ(second.uses, 1);
    EXPECT_EQ(Lines(node), std::vector<std::string>{"l"});
    node.SetFont(nullptr, false);
    EXPECT_EQ(second.uses, 0);
    node.SetFont(&second, false);
    auto* child = new SceneGraph();
    child->SetFont(&first, false);
    node.AddChild(child);
  }
  // The destructor gives back the uses of the node and its subtree.
  EXPECT_EQ(first.uses, 0);
  EXPECT_EQ(second.uses, 0);
}

TEST(SceneGraphTest, ValuesParamBlocksAndRecursiveSetters) {
  SceneGraph node;
  int32_t target = 0;
  // Nothing bound, no content: nothing stored.
  EXPECT_EQ(node.SetValue(5), nullptr);
  node.mElementStyle = 7;
  node.BindValue(nullptr);
  EXPECT_EQ(node.mElementStyle, 7u);
  node.BindValue(&target);
  EXPECT_EQ(node.mElementStyle, 0u);
  EXPECT_EQ(node.SetValue(6), nullptr);
  EXPECT_EQ(target, 6);
  node.SetText(MBString("t"), false);
  EXPECT_EQ(node.SetValue(8), node.GetTextContent());
  EXPECT_EQ(node.GetTextContent()->value, 8u);
  EXPECT_EQ(target, 8);
  const int32_t block[5] = {1, 2, 3, 4, 5};
  node.SetParamBlockA(block);
  EXPECT_EQ(node.mValueRef, &target);
  node.SetParamBlockB(block);
  EXPECT_EQ(node.mValueRef, nullptr);
  EXPECT_EQ(node.mParamsA[4], 5);
  EXPECT_EQ(node.mParamsB[0], 1);
  node.SetValue(9);
  EXPECT_EQ(target, 8);

  SceneGraph root;
  auto* child = new SceneGraph();
  auto* grandchild = new SceneGraph();
  child->AddChild(grandchild);
  root.AddChild(child);
  root.SetTag(3, false);
  EXPECT_EQ(child->mTag, 0u);
  root.SetTag(4, true);
  root.SetClipChildren(true, true);
  for (const SceneGraph* n : {static_cast<const SceneGraph*>(&root), static_cast<const SceneGraph*>(child),
                              static_cast<const SceneGraph*>(grandchild)}) {
    EXPECT_EQ(n->mTag, 4u);
    EXPECT_TRUE(n->mClipChildren);
  }
  root.SetClipChildren(false, false);
  EXPECT_TRUE(child->mClipChildren);
}

TEST(SceneGraphTest, AddedChildrenCarryTheirContent) {
  SceneGraph root;
  EXPECT_TRUE(root.AddRectangle(vek::Rect{10, 20, 30, 40}, 0x80FF0000u));
  ASSERT_EQ(root.mChildren.size(), 1u);
  const SceneGraph* outlineNode = root.mChildren[0];
  EXPECT_EQ(outlineNode->mKind, vek::gfx::kSceneOutline);
  const auto* outline = outlineNode->GetContent<vek::gfx::OutlineContent>();
  EXPECT_EQ(outline->r, 1.0f);
  EXPECT_EQ(outline->g, 0.0f);
  EXPECT_EQ(outline->b, 0.0f);
  EXPECT_FLOAT_EQ(outline->a, 128.0f / 255.0f);
  EXPECT_EQ(outline->flag0, 0);
  EXPECT_EQ(outline->flag1, 1);
  const float expected[4][2] = {{10, 19}, {30, 19}, {30, 39}, {10, 39}};
  ASSERT_EQ(outline->points.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(outline->points[i].x, expected[i][0]);
    EXPECT_EQ(outline->points[i].y, expected[i][1]);
    EXPECT_EQ(outline->points[i].z, 0.5f);
  }
  EXPECT_EQ(outlineNode->mRect.x1, 1);  // node defaults

  EXPECT_FALSE(root.AddPoints(std::vector<vek::gfx::Point3f>{}, 0));
  EXPECT_FALSE(root.AddPoints(nullptr, 0, 0));
  EXPECT_TRUE(root.AddPoints({{1, 2, 3}, {4, 5, 6}}, 0xFF3366FFu));
  const auto* points = root.mChildren[1]->GetContent<vek::gfx::PointBatchList>();
  ASSERT_EQ(points->batches.size(), 1u);
  const auto& vertices = points->batches[0]->vertices;
  ASSERT_EQ(vertices.size(), 2u);
  EXPECT_EQ(vertices[1].x, 4.0);
  EXPECT_EQ(vertices[1].z, 6.0);
  EXPECT_FLOAT_EQ(vertices[1].r, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(vertices[1].g, 0x66 / 255.0f);
  EXPECT_FLOAT_EQ(vertices[1].b, 1.0f);
  EXPECT_EQ(vertices[1].constant0, 3.0);
  EXPECT_EQ(vertices[1].constant3, 16);

  EXPECT_FALSE(root.AddRecords(std::vector<vek::gfx::NineWordRecord>{}));
  vek::gfx::NineWordRecord record;
  for (uint32_t i = 0; i < 9; ++i) record.words[i] = 100 + i;
  EXPECT_TRUE(root.AddRecords({record, record}));
  const auto* records = root.mChildren[2]->GetContent<vek::gfx::RecordList>();
  EXPECT_EQ(records->count, 2);
  EXPECT_EQ(records->records[1].words[8], 108u);

  // The node keeps private pixels: later writes by the caller do not reach it.
  vek::gfx::Image picture(2, 2, vek::gfx::PixelFormat_BGRA);
  picture.GetWritablePixels()[0] = 11;
  EXPECT_TRUE(root.AddImage(picture));
  picture.GetWritablePixels()[0] = 99;
  const auto* image = root.mChildren[3]->GetContent<vek::gfx::ImageContent>();
  EXPECT_EQ(image->poolId, -1);
  EXPECT_EQ(image->image.GetPixels()[0], 11);
  EXPECT_EQ(root.mChildren.size(), 4u);
}

TEST(SceneGraphTest, ReadinessAndSourceViews) {
  TestTask task;
  TaskProvider provider(&task);
  vek::gfx::SourceViewProvider* primary = &provider;
  vek::gfx::SecondaryViewProvider* secondary = nullptr;
  vek::gfx::SourceViewContent view;
  view.primary = &primary;
  view.secondary = &secondary;

  SceneGraph root;
  auto* viewNode = new SceneGraph();
  viewNode->SetSourceView(&view, false);
  root.AddChild(viewNode);
  EXPECT_TRUE(root.IsReady(nullptr, true));
  EXPECT_FALSE(viewNode->Is3D());
  task.ready = false;
  EXPECT_FALSE(root.IsReady(nullptr, false));
  task.ready = true;
  // A secondary provider makes the node 3D.
  secondary = &provider;
  EXPECT_TRUE(viewNode->Is3D());
  EXPECT_FALSE(root.IsReady(nullptr, true));
  EXPECT_TRUE(root.IsReady(nullptr, false));

  root.UpdateSourceView(nullptr, 0, 0);  // not a source view: nothing
  EXPECT_EQ(root.GetPrimaryObject(), nullptr);
  viewNode->UpdateSourceView(nullptr, 1, 2);
  EXPECT_EQ(viewNode->GetPrimaryObject(), static_cast<lumora::RenderTask*>(&task));
  EXPECT_EQ(viewNode->GetSecondaryTask(), &task);

  SceneGraph model;
  model.SetModel(nullptr, false);
  EXPECT_TRUE(model.Is3D());
  EXPECT_FALSE(model.IsReady(nullptr, true));
  EXPECT_TRUE(model.IsReady(nullptr, false));

  struct Owner {
    void* object;
    int other;
  } owner{&task, 3};
  SceneGraph ref;
  ref.SetObjectRef(&owner, false);
  EXPECT_EQ(ref.GetPrimaryObject(), &task);
  ref.SetObjectRef(nullptr, false);
  EXPECT_EQ(ref.GetPrimaryObject(), nullptr);
}

TEST(SceneGraphTest, ImageContentGivesItsPoolIdBack) {
  vek::testing::ScopedTempFolder folder;
  vek::gfx::Image picture(3, 2, vek::gfx::PixelFormat_BGRA);
  picture.FillRect(1.0f, 0.0f, 0.0f, 1.0f);
  const std::string file = folder.File("pooled.png");
  ASSERT_TRUE(vek::gfx::SaveImage(picture, vek::Path(MBString(file)), nullptr));
  SceneTestDevice device;
  vek::ImageResourcePool& pool = vek::ImageResourcePool::Instance();
  const int32_t id = pool.Acquire(file, &device, false, false);
  ASSERT_GE(id, vek::ImageResourcePool::kFirstId);
  {
    SceneGraph node;
    auto* content = new vek::gfx::ImageContent();
    content->poolId = id;
    ASSERT_TRUE(node.SetImageContent(content, false));
    EXPECT_TRUE(device.releases.empty());
  }
  EXPECT_EQ(device.releases, std::vector<int>{id});
}

// Random trees of every kind, built, cleared and rebuilt: run under AddressSanitizer, any owned
// content left behind or freed twice shows as a leak or a fault.
TEST(SceneGraphTest, RandomTreesFreeEverything) {
  std::mt19937 random(1234);
  RecordingFont font;
  vek::gfx::SliderContent slider;
  vek::gfx::ButtonContent button;
  vek::gfx::ImageElementContent element;
  int user = 0;
  void* object = &user;
  const auto fill = [&](SceneGraph* inNode) {
    const bool clear = random() % 4 == 0;
    switch (random() % 12) {
      case 0: inNode->SetText(MBString("a\nb"), clear); break;
      case 1: inNode->SetFont(&font, clear); break;
      case 2: inNode->SetSlider(&slider, clear); break;
      case 3: inNode->SetButton(&button, clear); break;
      case 4: inNode->SetImageElement(&element, clear); break;
      case 5: inNode->SetImage(vek::gfx::Image(3, 3, vek::gfx::PixelFormat_RGB), clear); break;
      case 6: inNode->AddPoints({{1, 2, 3}}, 0xFFFFFF); break;
      case 7: inNode->AddRecords({vek::gfx::NineWordRecord{}}); break;
      case 8: inNode->AddRectangle(vek::Rect{0, 0, 4, 4}, 0xFF00FF00u); break;
      case 9: inNode->SetObjectRef(&object, clear); break;
      case 10: inNode->AddImage(vek::gfx::Image(2, 2, vek::gfx::PixelFormat_BGRA)); break;
      default: {
        auto* list = new vek::gfx::PointBatchList();
        list->batches.push_back(new vek::gfx::PointBatch());
        if (!inNode->SetPointBatches(list, clear)) delete list;
        break;
      }
    }
  };
  for (int round = 0; round < 20; ++round) {
    auto* root = new SceneGraph();
    std::vector<SceneGraph*> nodes{root};
    for (int i = 0; i < 60; ++i) {
      SceneGraph* parent = nodes[random() % nodes.size()];
      if (random() % 3 == 0) {
        auto* child = new SceneGraph();
        parent->AddChild(child);
        nodes.push_back(child);
      } else {
        fill(parent);
      }
    }
    if (round % 2) {
      root->Clear(true);
      fill(root);
    }
    delete root;
    EXPECT_EQ(font.uses, 0);
  }
}
