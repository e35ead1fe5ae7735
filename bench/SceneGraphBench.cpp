// A 30-node overlay (background, text, buttons, sliders, image elements and GUI image files) drawn
// into a 1080p BGRA frame once warm: every image is a texture already, so no file is loaded again
// (counted). No reference library does this job; the goal is 2 ms a frame.
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/render/CPUSceneGraphRenderTask.h"
#include "unit_webcam_service/render/FileImageContent.h"
#include "unit_webcam_service/render/GfxFont.h"
#include "unit_webcam_service/render/ImageResourcePool.h"
#include "unit_webcam_service/render/MyCPU3D.h"
#include "unit_webcam_service/render/PackedPixel.h"
#include "unit_webcam_service/render/SceneGraph.h"

#include "tests/support/ScopedTempFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

class LoadCountingDevice : public lumora::MyCPU3D<lumora::PackedPixel<8>> {
public:
  bool UploadTexture(int inTextureId, const vek::gfx::Image& inImage) override {
    if (inTextureId >= vek::ImageResourcePool::kFirstId) ++imageLoads;
    return MyCPU3D::UploadTexture(inTextureId, inImage);
  }
  int imageLoads = 0;
};

std::string WritePng(const vek::testing::ScopedTempFolder& inFolder, const std::string& inName, uint32_t inWidth,
                     uint32_t inHeight, float inRed, float inGreen, float inBlue) {
  vek::gfx::Image picture(inWidth, inHeight, vek::gfx::PixelFormat_BGRA);
  picture.FillRect(inRed, inGreen, inBlue, 0.8f);
  const std::string path = inFolder.File(inName);
  vek::gfx::SaveImage(picture, vek::Path(vek::MBString(path)), nullptr);
  return path;
}

}  // namespace

static void BM_ThirtyNodeSceneAt1080p(benchmark::State& state) {
  vek::testing::ScopedTempFolder folder;
  vek::gfx::Image frame(1920, 1080, vek::gfx::PixelFormat_BGRA);
  LoadCountingDevice device;
  device.SetTarget(&frame);
  vek::gfx::Image guiTexture(256, 256, vek::gfx::PixelFormat_RGB);
  guiTexture.FillRect(0.8f, 0.8f, 0.85f, 1.0f);
  device.UploadTexture(1, guiTexture);
  device.BindTexture(1, 1);
  vek::ImageResourcePool& pool = vek::ImageResourcePool::Instance();

  vek::gfx::SceneGraph root;
  root.mRect = {0, 0, 1920, 1080};
  const auto add = [&](vek::Rect inRect) {
    auto* node = new vek::gfx::SceneGraph();
    node->mRect = inRect;
    root.AddChild(node);
    return node;
  };
  add({40, 40, 1880, 200})->mElementStyle = 6;  // a title bar
  lumora::GfxFont* font = lumora::GfxFont::Get(vek::MBString("Segoe UI"), 24, 1);
  for (int i = 0; i < 6; ++i) {
    vek::gfx::SceneGraph* text = add({80 + 300 * i, 80, 360 + 300 * i, 160});
    text->SetText(vek::MBString("Label ") + vek::MBString(std::to_string(i)), false);
    text->SetFont(font, false);
    text->SetAlignment(15, false);
  }
  if (font) font->Release();

  std::vector<vek::gfx::ButtonContent> buttons(6);
  const std::string buttonFile = WritePng(folder, "button.png", 160, 80, 0.2f, 0.5f, 0.9f);
  WritePng(folder, "button-down.png", 160, 80, 0.1f, 0.3f, 0.7f);
  for (int i = 0; i < 6; ++i) {
    buttons[i].imageId = uint32_t(pool.Acquire(buttonFile, &device, false, false));
    buttons[i].pressedImageId = uint32_t(pool.Acquire(buttonFile, &device, false, true));
    buttons[i].inset = i % 2 == 0;
    add({80 + 300 * i, 260, 280 + 300 * i, 360})->SetButton(&buttons[i], false);
  }
  std::vector<vek::gfx::SliderContent> sliders(4);
  const std::string track = WritePng(folder, "track.png", 90, 20, 0.6f, 0.6f, 0.6f);
  const std::string thumb = WritePng(folder, "thumb.png", 30, 30, 1.0f, 0.6f, 0.1f);
  for (int i = 0; i < 4; ++i) {
    sliders[i].trackImageId = uint32_t(pool.Acquire(track, &device, false, false));
    sliders[i].thumbImageId = uint32_t(pool.Acquire(thumb, &device, false, false));
    sliders[i].barStyle = i % 2 == 1;
    const int y = 420 + 60 * i;
    sliders[i].thumbRect = {600 + 100 * i, y, 640 + 100 * i, y + 40};
    add({80, y, 1200, y + 40})->SetSlider(&sliders[i], false);
  }
  std::vector<vek::gfx::ImageElementContent> elements(5);
  const std::string picture = WritePng(folder, "picture.png", 320, 180, 0.9f, 0.2f, 0.3f);
  for (int i = 0; i < 5; ++i) {
    elements[i].imageId = uint32_t(pool.Acquire(picture, &device, false, false));
    elements[i].shadowAndShift = uint32_t(i % 2);
    add({80 + 360 * i, 700, 400 + 360 * i, 880})->SetImageElement(&elements[i], false);
  }
  std::vector<vek::gfx::FileImageContent> files(8);
  for (int i = 0; i < 8; ++i) {
    files[i].fileName = vek::MBString(WritePng(folder, "icon" + std::to_string(i) + ".png", 64, 64, 0.1f * i, 0.8f,
                                               1.0f - 0.1f * i));
    add({80 + 220 * i, 940, 144 + 220 * i, 1004})->SetFileImage(&files[i], false);
  }
  // 1 root + 1 bar + 6 texts + 6 buttons + 4 sliders + 5 images + 8 files = 31 nodes, 30 drawn.

  lumora::CPUSceneGraphRenderTask task(&device, &root);
  task.RenderView(0, 1, 1.0);  // warm: the file images are loaded, the glyphs rendered
  const int loadsBefore = device.imageLoads;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    task.RenderView(0, 1, 1.0);
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["ms_per_frame"] = elapsed.count() / double(std::max<int64_t>(1, state.iterations()));
  state.counters["budget_ms"] = 2.0;
  state.counters["image_loads"] = double(device.imageLoads - loadsBefore);
  for (auto& file : files) pool.Release(file.textureId);
}
BENCHMARK(BM_ThirtyNodeSceneAt1080p)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
