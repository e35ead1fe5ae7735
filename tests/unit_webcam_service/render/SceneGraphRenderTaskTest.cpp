#include "unit_webcam_service/render/CPUSceneGraphRenderTask.h"
#include "unit_webcam_service/render/FileImageContent.h"
#include "unit_webcam_service/render/ImageResourcePool.h"
#include "unit_webcam_service/render/SceneGraph.h"

#include "unit_webcam_service/io/ImageFiles.h"

#include "SceneTestDoubles.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using lumora::CPUSceneGraphRenderTask;
using vek::MBString;
using vek::gfx::SceneGraph;
using namespace scenetest;

namespace {

SceneGraph* AddNode(SceneGraph& ioParent, vek::Rect inRect) {
  auto* node = new SceneGraph();
  node->mRect = inRect;
  ioParent.AddChild(node);
  return node;
}

std::string WritePng(const vek::testing::ScopedTempFolder& inFolder, const std::string& inName, uint32_t inWidth,
                     uint32_t inHeight, float inRed, float inGreen, float inBlue) {
  vek::gfx::Image picture(inWidth, inHeight, vek::gfx::PixelFormat_BGRA);
  picture.FillRect(inRed, inGreen, inBlue, 1.0f);
  const std::string path = inFolder.File(inName);
  EXPECT_TRUE(vek::gfx::SaveImage(picture, vek::Path(MBString(path)), nullptr));
  return path;
}

// A scene of every drawn kind, its nodes hidden, empty, clipping and nested.
class RecordedScene : public ::testing::Test {
protected:
  void SetUp() override {
    device.gui = &gui;
    for (int id = 1; id <= 7; ++id) device.knownIds.push_back(id);
    font = std::make_unique<RecordingFont>(&gui.calls);

    root.mRect = {0, 0, 200, 100};
    root.mElementStyle = 3;
    root.mClipChildren = true;
    SceneGraph* text = AddNode(root, {10, 10, 190, 30});
    text->SetText(MBString("Hello\nWorld"), false);
    text->SetFont(font.get(), false);
    text->SetAlignment(13, false);
    SceneGraph* buttonNode = AddNode(root, {0, 0, 100, 50});
    button.imageId = 1, button.pressedImageId = 2, button.insetImageId = 3, button.inset = true, button.shifted = 1;
    buttonNode->SetButton(&button, false);
    buttonNode->mStateRef = &pressed;
    SceneGraph* elementNode = AddNode(root, {120, 40, 180, 90});
    element.imageId = 4, element.multiView = true;
    elementNode->SetImageElement(&element, false);
    SceneGraph* hidden = AddNode(root, {0, 0, 50, 50});
    hidden->mElementStyle = 2;
    hidden->mStateRef = &hiddenState;
    AddNode(*hidden, {0, 0, 10, 10})->mElementStyle = 2;
    SceneGraph* empty = AddNode(root, {50, 50, 50, 60});
    AddNode(*empty, {0, 0, 10, 10})->mElementStyle = 2;
    SceneGraph* sliderNode = AddNode(root, {20, 60, 180, 80});
    slider.thumbRect = {90, 60, 110, 80}, slider.trackImageId = 5, slider.thumbImageId = 6, slider.barStyle = true;
    sliderNode->SetSlider(&slider, false);
    sliderNode->mClipChildren = true;
    SceneGraph* shadowed = AddNode(*sliderNode, {150, 70, 250, 120});
    shadowed->mClipChildren = true;
    shadowedElement.imageId = 7, shadowedElement.shadowAndShift = 1;
    shadowed->SetImageElement(&shadowedElement, false);
    AddNode(*shadowed, {160, 80, 300, 130})->mElementStyle = 1;
  }

  SceneTestDevice device;
  RecordingGUIRenderer gui{&device};
  std::unique_ptr<RecordingFont> font;
  SceneGraph root;
  vek::gfx::ButtonContent button;
  vek::gfx::ImageElementContent element, shadowedElement;
  vek::gfx::SliderContent slider;
  uint32_t pressed = vek::gfx::kSceneStatePressed;
  uint32_t hiddenState = vek::gfx::kSceneStateHidden | vek::gfx::kSceneStatePressed;
};

}  // namespace

TEST_F(RecordedScene, ThreePassesWithClipsSetAndRestored) {
  CPUSceneGraphRenderTask task(&device, &root);
  EXPECT_TRUE(task.RenderView(0, 1, 1.0));
  const std::string all = "SetClip (0,0,200,100)", slider = "SetClip (20,60,180,80)",
                    shadow = "SetClip (150,70,250,120)";
  const std::vector<std::string> expected = {
      "Begin 2 (0,0,200,100)",
      "SetView 0/1",
      // Pass 0: backgrounds and text.
      "Element (0,0,200,100) 3",
      all,
      "Text (10,10,190,30) 'Hello' 'World' align 13 white",
      all,
      all,
      all,
      slider,
      shadow,
      "Element (160,80,300,130) 1",
      shadow,
      slider,
      all,
      all,
      // Pass 1: under layers; the element without shadow draws none.
      all,
      all,
      "Shadow (5,2,95,47) 2",
      all,
      all,
      "SliderBack (20,60,180,80) (90,60,110,80) 5 6 bar",
      slider,
      "Shadow (150,70,250,120) 7",
      shadow,
      shadow,
      slider,
      all,
      all,
      // Pass 2: images.
      all,
      all,
      "Image (5,2,95,47) 2 shift",
      all,
      "Image (120,40,180,90) 4 mv",
      all,
      "SliderFront (20,60,180,80) (90,60,110,80) 5 6 bar",
      slider,
      "Image (150,70,250,120) 7 shift",
      shadow,
      shadow,
      slider,
      all,
      all,
  };
  EXPECT_EQ(gui.calls, expected);
}

TEST_F(RecordedScene, ShownButtonImage) {
  struct Case {
    bool inset, multiView;
    uint32_t* state;
    std::string image;
  };
  uint32_t released = 0;
  const Case cases[] = {
      {true, true, &pressed, "Image (5,2,95,47) 3 mv shift"},
      {true, false, &pressed, "Image (5,2,95,47) 2 shift"},
      {false, true, &pressed, "Image (0,0,100,50) 2 mv shift"},
      {false, false, &released, "Image (0,0,100,50) 1 shift"},
      {false, false, nullptr, "Image (0,0,100,50) 1 shift"},
  };
  for (const Case& c : cases) {
    button.inset = c.inset;
    button.multiView = c.multiView;
    root.mChildren[1]->mStateRef = c.state;
    gui.calls.clear();
    CPUSceneGraphRenderTask(&device, &root).RenderView(0, 1, 1.0);
    EXPECT_NE(std::find(gui.calls.begin(), gui.calls.end(), c.image), gui.calls.end()) << c.image;
  }
}

TEST_F(RecordedScene, RenderEntriesViewsAndTextMode) {
  CPUSceneGraphRenderTask task(&device, &root);
  EXPECT_FALSE(task.RenderRows(3));
  EXPECT_TRUE(gui.calls.empty());
  EXPECT_TRUE(device.textModes.empty());
  EXPECT_TRUE(task.RenderRows(0));
  EXPECT_EQ(device.textModes, (std::vector<bool>{false, true}));
  EXPECT_EQ(gui.calls[1], "SetView 0/1");
  const size_t frame = gui.calls.size();
  gui.calls.clear();
  task.RenderDirect(1.0);
  EXPECT_EQ(gui.calls[1], "SetView 1/3");
  EXPECT_EQ(gui.calls.size(), frame);
  gui.calls.clear();
  task.RenderView(2, 5, 1.0);
  EXPECT_EQ(gui.calls[1], "SetView 2/5");

  // A hidden root draws nothing at all.
  uint32_t hidden = vek::gfx::kSceneStateHidden;
  root.mStateRef = &hidden;
  gui.calls.clear();
  task.RenderView(0, 1, 1.0);
  EXPECT_EQ(gui.calls, (std::vector<std::string>{"Begin 2 (0,0,200,100)", "SetView 0/1"}));

  lumora::RenderTask* base = &task;
  EXPECT_FALSE(base->IsReady());
  EXPECT_STREQ(base->GetModeName(), "Normal");
  EXPECT_EQ(base->AsSceneGraphRenderTask(), static_cast<lumora::SceneGraphRenderTask*>(&task));
  EXPECT_EQ(base->AsSrcDepthRenderTask(), nullptr);
  EXPECT_EQ(base->GetSourceBounds(), (vek::gfx::IntRect{0, 0, 100, 100}));
  EXPECT_EQ(base->GetPixelAspect(), 1.0);
}

TEST_F(RecordedScene, FileImageLoadsOnceAndFollowsTheDevice) {
  vek::testing::ScopedTempFolder folder;
  vek::gfx::FileImageContent file;
  file.fileName = MBString(WritePng(folder, "logo.png", 8, 4, 0, 0, 1));
  file.multiView = true;
  file.registerTexture = true;
  file.registrationNumber = 2.5;
  SceneGraph scene;
  scene.mRect = {0, 0, 50, 50};
  AddNode(scene, {0, 40, 20, 50})->SetFileImage(&file, false);
  CPUSceneGraphRenderTask task(&device, &scene);
  task.RenderView(0, 1, 1.0);
  task.RenderView(0, 1, 1.0);
  const int id = file.textureId;
  ASSERT_GE(id, vek::ImageResourcePool::kFirstId);
  EXPECT_EQ(device.uploads, std::vector<int>{id});
  ASSERT_EQ(device.registrations.size(), 0u);  // the CPU device already holds the texture
  const std::string drawn = "Image (0,40,20,50) " + std::to_string(id) + " mv shift";
  EXPECT_EQ(std::count(gui.calls.begin(), gui.calls.end(), drawn), 2);

  // Renewed textures: the old id goes back, the image is acquired again.
  device.ToggleHighQuality();
  task.RenderView(0, 1, 1.0);
  EXPECT_EQ(file.deviceNumber, device.GetTextureGeneration());
  EXPECT_EQ(device.releases, std::vector<int>{id});
  EXPECT_EQ(device.uploads.size(), 2u);
  // Without a device there is no texture and nothing stays held.
  EXPECT_EQ(file.GetTextureId(nullptr), -1);
  EXPECT_EQ(device.releases.size(), 2u);

  // A texture the device does not hold is registered with the content's data.
  vek::gfx::FileImageContent missing;
  missing.fileName = MBString(folder.File("missing.png"));
  missing.registerTexture = true;
  missing.registrationData = &file;
  missing.registrationNumber = 7.5;
  const int32_t missingId = missing.GetTextureId(&device);
  ASSERT_EQ(device.registrations.size(), 1u);
  EXPECT_EQ(device.registrations[0].id, missingId);
  EXPECT_EQ(device.registrations[0].data, &file);
  EXPECT_EQ(device.registrations[0].number, 7.5);
  EXPECT_EQ(missing.GetTextureId(&device), missingId);
  EXPECT_EQ(device.registrations.size(), 1u);
}

TEST(SceneGraphRenderTaskTest, TextColourIsMadeOnceForAllThreads) {
  const vek::Colour* seen[2] = {};
  std::thread other([&] { seen[0] = &CPUSceneGraphRenderTask::GetTextColour(); });
  seen[1] = &CPUSceneGraphRenderTask::GetTextColour();
  other.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[1]->ToARGB(), 0xFFFFFFFFu);
}

// A real device draws a scene from PNG files; the picture is saved for a look.
TEST(SceneGraphRenderTaskTest, DrawsSceneOnTheCPUDevice) {
  vek::testing::ScopedTempFolder folder;
  SceneTestDevice device;
  vek::gfx::Image target(200, 120, vek::gfx::PixelFormat_BGRA);
  target.FillRect(0.0f, 0.0f, 0.0f, 1.0f);
  ASSERT_TRUE(device.SetTarget(&target));
  // A white GUI texture so backgrounds show.
  vek::gfx::Image white(256, 256, vek::gfx::PixelFormat_RGB);
  white.FillRect(1.0f, 1.0f, 1.0f, 1.0f);
  device.UploadTexture(1, white);
  device.BindTexture(1, 1);

  vek::ImageResourcePool& pool = vek::ImageResourcePool::Instance();
  const std::string red = WritePng(folder, "red.png", 40, 20, 1, 0, 0);
  const std::string green = WritePng(folder, "button.png", 60, 30, 0, 1, 0);
  WritePng(folder, "button-down.png", 60, 30, 0, 0, 1);
  const std::string track = WritePng(folder, "track.png", 30, 10, 1, 1, 0);
  const std::string thumb = WritePng(folder, "thumb.png", 10, 10, 1, 0, 1);

  SceneGraph root;
  root.mRect = {0, 0, 200, 120};
  vek::gfx::ImageElementContent element;
  element.imageId = uint32_t(pool.Acquire(red, &device, false, false));
  SceneGraph* image = AddNode(root, {10, 40, 50, 60});
  image->SetImageElement(&element, false);
  // The child's background lies under its parent's image.
  AddNode(*image, {0, 30, 60, 70})->mElementStyle = 1;
  vek::gfx::ButtonContent button;
  button.imageId = uint32_t(pool.Acquire(green, &device, false, false));
  button.pressedImageId = uint32_t(pool.Acquire(green, &device, false, true));
  uint32_t pressed = vek::gfx::kSceneStatePressed;
  SceneGraph* buttonNode = AddNode(root, {100, 10, 160, 40});
  buttonNode->SetButton(&button, false);
  buttonNode->mStateRef = &pressed;
  vek::gfx::SliderContent slider;
  slider.trackImageId = uint32_t(pool.Acquire(track, &device, false, false));
  slider.thumbImageId = uint32_t(pool.Acquire(thumb, &device, false, false));
  slider.thumbRect = {120, 80, 130, 90};
  AddNode(root, {90, 80, 190, 90})->SetSlider(&slider, false);
  lumora::GfxFont* font = lumora::GfxFont::Get(MBString("Segoe UI"), 14, 1);
  SceneGraph* text = AddNode(root, {10, 90, 80, 115});
  text->SetText(MBString("Scene"), false);
  text->SetFont(font, false);
  if (font) font->Release();

  CPUSceneGraphRenderTask task(&device, &root);
  ASSERT_TRUE(task.RenderRows(0));
  vek::gfx::SaveImage(target, vek::Path(MBString(VEK_TEST_OUTPUT_DIR "/scene-graph.png")), nullptr);

  const auto pixel = [&](int inX, int inY) {
    const uint8_t* p = target.GetRow(inY) + 4 * inX;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  };
  EXPECT_EQ(pixel(20, 50), 0xFF0000u);   // the image over its child's background
  EXPECT_NE(pixel(5, 35), 0u);           // the background outside the image
  EXPECT_EQ(pixel(130, 25), 0x0000FFu);  // the pressed look of the button
  EXPECT_EQ(pixel(195, 5), 0u);          // nothing drawn there
  int sliderPixels = 0, textPixels = 0;
  for (int y = 80; y < 90; ++y)
    for (int x = 90; x < 190; ++x) sliderPixels += pixel(x, y) != 0;
  for (int y = 90; y < 115; ++y)
    for (int x = 10; x < 80; ++x) textPixels += pixel(x, y) != 0;
  EXPECT_GT(sliderPixels, 100);
  if (font) EXPECT_GT(textPixels, 20);
  // Five image files loaded: the image, the button and its pressed look, the track and the thumb
  // (the GUI texture and glyph pages are the other uploads).
  EXPECT_EQ(std::count_if(device.uploads.begin(), device.uploads.end(),
                          [](int inId) { return inId >= vek::ImageResourcePool::kFirstId; }),
            5);
}

namespace {

// Pictures with alpha varying pixel by pixel, so a stale scaled picture shows in the bytes.
vek::gfx::Image NoisePicture(uint32_t inWidth, uint32_t inHeight, uint32_t inSeed) {
  vek::gfx::Image picture(inWidth, inHeight, vek::gfx::PixelFormat_RGBA);
  uint32_t state = inSeed * 2654435761u + 1u;
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = picture.GetWritableRow(int(y));
    for (uint32_t x = 0; x < 4 * inWidth; ++x) row[x] = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
  }
  return picture;
}

// What a scene of scaled pictures shows: the image element's place and picture, the thumb's place.
struct ScaledSceneState {
  vek::Rect elementRect{10, 10, 90, 50};
  uint32_t elementSeed = 1;
  uint32_t elementWidth = 30;
  vek::Rect thumbRect{60, 70, 80, 90};
};

// Buttons, sliders of both styles and a shadowed image element on the CPU device, every picture
// drawn at another size than its own.
class ScaledScene {
public:
  ScaledScene() {
    mTarget.FillRect(0.2f, 0.3f, 0.4f, 1.0f);
    mDevice.SetTarget(&mTarget);
    mRoot.mRect = {0, 0, 160, 120};
    for (int id = 101; id <= 104; ++id) mDevice.UploadTexture(id, NoisePicture(24, 12, uint32_t(id)));
    mElement.imageId = 100, mElement.shadowAndShift = 1;
    mElementNode = AddNode(mRoot, {});
    mElementNode->SetImageElement(&mElement, false);
    mButton.imageId = 101, mButton.inset = true;
    AddNode(mRoot, {100, 10, 150, 40})->SetButton(&mButton, false);
    for (int i = 0; i < 2; ++i) {
      mSliders[i].trackImageId = 102, mSliders[i].thumbImageId = uint32_t(103 + i), mSliders[i].barStyle = i == 1;
      AddNode(mRoot, {10, 70 + 25 * i, 150, 90 + 25 * i})->SetSlider(&mSliders[i], false);
    }
  }

  void Apply(const ScaledSceneState& inState) {
    mElementNode->mRect = inState.elementRect;
    mDevice.UploadTexture(100, NoisePicture(inState.elementWidth, 20, inState.elementSeed));
    for (int i = 0; i < 2; ++i) {
      mSliders[i].thumbRect = inState.thumbRect;
      mSliders[i].thumbRect.y0 += 25 * i, mSliders[i].thumbRect.y1 += 25 * i;
    }
  }

  // The three views of a frame, one after another on a fresh background.
  std::vector<uint8_t> Render() {
    std::vector<uint8_t> bytes;
    for (int view = 0; view < 3; ++view) {
      mTarget.FillRect(0.2f, 0.3f, 0.4f, 1.0f);
      EXPECT_TRUE(mTask.RenderView(view, 3, 1.0));
      const uint8_t* p = mTarget.GetPixels();
      bytes.insert(bytes.end(), p, p + size_t(mTarget.GetStride()) * mTarget.GetHeight());
    }
    return bytes;
  }

private:
  SceneTestDevice mDevice;
  vek::gfx::Image mTarget{160, 120, vek::gfx::PixelFormat_BGRA};
  SceneGraph mRoot;
  SceneGraph* mElementNode = nullptr;
  vek::gfx::ImageElementContent mElement;
  vek::gfx::ButtonContent mButton;
  vek::gfx::SliderContent mSliders[2];
  CPUSceneGraphRenderTask mTask{&mDevice, &mRoot};
};

std::vector<uint8_t> FreshRender(const ScaledSceneState& inState) {
  ScaledScene scene;
  scene.Apply(inState);
  return scene.Render();
}

}  // namespace

// Frames after the first reuse the scaled pictures of the frames before; what they show must be
// what a device that never drew the scene shows, also after a picture, a size or a place changed.
TEST(SceneGraphRenderTaskTest, LaterFramesShowWhatAFreshDeviceShows) {
  ScaledScene scene;
  ScaledSceneState state;
  scene.Apply(state);
  const std::vector<uint8_t> first = scene.Render();
  EXPECT_EQ(scene.Render(), first);
  EXPECT_EQ(first, FreshRender(state));

  struct Change {
    const char* name;
    void (*apply)(ScaledSceneState&);
  };
  const Change changes[] = {
      {"another picture of the same size", [](ScaledSceneState& s) { s.elementSeed = 2; }},
      {"a wider node", [](ScaledSceneState& s) { s.elementRect.x1 += 7; }},
      {"a taller node", [](ScaledSceneState& s) { s.elementRect.y1 += 5; }},
      {"a wider picture", [](ScaledSceneState& s) { s.elementWidth = 33; }},
      {"the thumb moved", [](ScaledSceneState& s) { s.thumbRect.x0 += 20, s.thumbRect.x1 += 20; }},
      {"back to the first picture", [](ScaledSceneState& s) { s.elementSeed = 1; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply(state);
    scene.Apply(state);
    const std::vector<uint8_t> shown = scene.Render();
    EXPECT_NE(shown, first);
    EXPECT_EQ(shown, FreshRender(state));
  }
}
