// Render tasks made by the CPU device (every kind, the high-quality choice fixed at creation by
// render flag 0x80, each task's cast) and the high-quality source-and-depth task: what it answers,
// what it refuses, layers built once from the first drawable render, and a real picture with its
// depth rendered as a stereo pair and five views.
#include "unit_webcam_service/render/CPUManyViewRenderer.h"
#include "unit_webcam_service/render/CPUSceneGraphRenderTask.h"
#include "unit_webcam_service/render/CPUSrcDepthRenderTask.h"
#include "unit_webcam_service/render/GfxSurfaceBase.h"
#include "unit_webcam_service/render/HQCPUSrcDepthRenderTask.h"
#include "unit_webcam_service/render/SceneGraph.h"

#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/StereoLayout.h"

#include "tests/support/TestData.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using lumora::GfxSurfaceBase;
using lumora::HQCPUSrcDepthRenderTaskImpl;
using lumora::MyCPU3D;
using lumora::PackedPixel;
using lumora::SrcDepthRenderTask;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;
using vek::gfx::IntRect;

namespace {

template <class T>
struct Released {
  void operator()(T* inTask) const {
    if (inTask) inTask->Release();
  }
};
template <class T>
using TaskPtr = std::unique_ptr<T, Released<T>>;

// Calls inCheck with a device of each packed pixel type and that type.
template <class F>
void ForEachDevice(F&& inCheck) {
  inCheck(PackedPixel<1>());
  inCheck(PackedPixel<2>());
  inCheck(PackedPixel<5>());
  inCheck(PackedPixel<8>());
  inCheck(PackedPixel<9>());
}

// Whether the task is the high-quality one for device pixels P and source format inFormat.
template <class P>
bool IsHQFor(SrcDepthRenderTask* inTask, int inFormat) {
  switch (inFormat) {
    case 1: return dynamic_cast<lumora::HQCPUSrcDepthRenderTask<P, PackedPixel<1>>*>(inTask) != nullptr;
    case 2: return dynamic_cast<lumora::HQCPUSrcDepthRenderTask<P, PackedPixel<2>>*>(inTask) != nullptr;
    case 5: return dynamic_cast<lumora::HQCPUSrcDepthRenderTask<P, PackedPixel<5>>*>(inTask) != nullptr;
    case 8: return dynamic_cast<lumora::HQCPUSrcDepthRenderTask<P, PackedPixel<8>>*>(inTask) != nullptr;
    case 9: return dynamic_cast<lumora::HQCPUSrcDepthRenderTask<P, PackedPixel<9>>*>(inTask) != nullptr;
    default: return false;
  }
}

Image Noise(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, uint32_t inSeed) {
  Image image(inWidth, inHeight, inFormat);
  std::mt19937 random(inSeed);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (int i = 0; i < int(inWidth) * image.GetBytesPerPixel(); ++i) row[i] = uint8_t(random());
  }
  return image;
}

// Near on the left, far on the right, a slope between.
Image StepDepth(uint32_t inWidth, uint32_t inHeight) {
  Image depth(inWidth, inHeight, vek::gfx::PixelFormat_UInt8);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x)
      depth.GetWritableRow(int(y))[x] = x < inWidth / 3 ? 250 : x < inWidth / 2 ? uint8_t(200 - x) : 20;
  return depth;
}

std::vector<uint8_t> Bytes(const Image& inImage) {
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
    const uint8_t* row = inImage.GetRow(int(y));
    bytes.insert(bytes.end(), row, row + inImage.GetWidth() * uint32_t(inImage.GetBytesPerPixel()));
  }
  return bytes;
}

// A BGRA device with the high-quality flag, drawing into its own target, and an HQ task for
// sources of the given size (RGB).
struct Rig {
  Rig(uint32_t inWidth, uint32_t inHeight) : target(inWidth, inHeight, vek::gfx::PixelFormat_BGRA) {
    target.Clear();
    device.SetTarget(&target);
    device.SetRenderFlags(0x80);
    task.reset(device.CreateSrcDepthRenderTask(ImageDescriptor(inWidth, inHeight, vek::gfx::PixelFormat_RGB)));
    hq = dynamic_cast<HQCPUSrcDepthRenderTaskImpl*>(task.get());
    const IntRect all{0, 0, int32_t(inWidth), int32_t(inHeight)};
    if (task) task->SetRects(all, all, nullptr);
  }
  bool Feed(const Image& inSource, const Image& inDepth) {
    GfxSurfaceBase source, depth;
    source.SetImage(inSource, 0);
    depth.SetImage(inDepth, 0);
    return task->SetSource(&source) && task->SetDepth(&depth);
  }
  // The target after drawing view inView of inCount on a cleared target.
  std::vector<uint8_t> View(int inView, int inCount) {
    target.Clear();
    task->RenderView(inView, inCount, 1.0);
    return Bytes(target);
  }
  Image target;
  MyCPU3D<PackedPixel<8>> device;
  TaskPtr<SrcDepthRenderTask> task;
  HQCPUSrcDepthRenderTaskImpl* hq = nullptr;
};

}  // namespace

TEST(RenderTaskCreationTest, SourceAndDepthTasksByRenderFlagAndSourceFormat) {
  ForEachDevice([](auto inPixel) {
    using P = decltype(inPixel);
    SCOPED_TRACE(testing::Message() << "device format " << P::kFormat);
    MyCPU3D<P> device;
    for (int format : {1, 2, 5, 8, 9, 6, 23}) {
      const ImageDescriptor descriptor(64, 32, format);
      device.SetRenderFlags(0);
      TaskPtr<SrcDepthRenderTask> plain(device.CreateSrcDepthRenderTask(descriptor));
      ASSERT_NE(plain, nullptr) << format;
      EXPECT_NE(dynamic_cast<lumora::CPUSrcDepthRenderTask<P>*>(plain.get()), nullptr) << format;
      EXPECT_EQ(plain->AsSrcDepthRenderTask(), plain.get());

      device.SetRenderFlags(0x80);
      TaskPtr<SrcDepthRenderTask> hq(device.CreateSrcDepthRenderTask(descriptor));
      const bool supported = format != 6 && format != 23;
      ASSERT_EQ(hq != nullptr, supported) << format;
      if (!supported) continue;
      EXPECT_TRUE(IsHQFor<P>(hq.get(), format)) << format;
      EXPECT_EQ(hq->AsSrcDepthRenderTask(), hq.get());
      EXPECT_EQ(hq->AsMultiViewRenderTask(), nullptr);
      EXPECT_STREQ(hq->GetModeName(), "HQ");
    }
  });
}

TEST(RenderTaskCreationTest, TheHighQualityChoiceIsFixedAtCreation) {
  MyCPU3D<PackedPixel<8>> device;
  device.SetRenderFlags(0x80);
  TaskPtr<SrcDepthRenderTask> hq(device.CreateSrcDepthRenderTask(ImageDescriptor(16, 16, 2)));
  device.ToggleHighQuality();
  TaskPtr<SrcDepthRenderTask> plain(device.CreateSrcDepthRenderTask(ImageDescriptor(16, 16, 2)));
  EXPECT_TRUE((IsHQFor<PackedPixel<8>>(hq.get(), 2)));
  EXPECT_STREQ(hq->GetModeName(), "HQ");
  EXPECT_NE(dynamic_cast<lumora::CPUSrcDepthRenderTask<PackedPixel<8>>*>(plain.get()), nullptr);
  device.SetRenderFlags(0x80);
  EXPECT_STREQ(hq->GetModeName(), "HQ");
  EXPECT_NE(dynamic_cast<lumora::CPUSrcDepthRenderTask<PackedPixel<8>>*>(plain.get()), nullptr);
}

TEST(RenderTaskCreationTest, ManyViewAndSceneTasksAnswerTheirOwnCasts) {
  ForEachDevice([](auto inPixel) {
    using P = decltype(inPixel);
    SCOPED_TRACE(testing::Message() << "device format " << P::kFormat);
    MyCPU3D<P> device;
    vek::gfx::StereoLayout layout;
    layout.mColumns = 2;
    TaskPtr<lumora::TiledImageRenderTask> tiled(device.CreateTiledImageRenderTask(ImageDescriptor(64, 32, 8), layout));
    ASSERT_NE(tiled, nullptr);
    EXPECT_NE(dynamic_cast<lumora::CPUManyViewRenderer<P>*>(tiled.get()), nullptr);
    EXPECT_EQ(tiled->AsTiledImageRenderTask(), tiled.get());
    EXPECT_EQ(tiled->AsSrcDepthRenderTask(), nullptr);

    TaskPtr<lumora::MultiViewRenderTask> views(device.CreateMultiViewRenderTask(ImageDescriptor(32, 32, 2), 3));
    ASSERT_NE(views, nullptr);
    auto* renderer = dynamic_cast<lumora::CPUManyViewRenderer<P>*>(views.get());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetViewCount(), 3);
    EXPECT_EQ(views->AsMultiViewRenderTask(), views.get());

    vek::gfx::SceneGraph scene;
    TaskPtr<lumora::SceneGraphRenderTask> sceneTask(device.CreateSceneGraphRenderTask(&scene, 640, 480, 1.0));
    ASSERT_NE(sceneTask, nullptr);
    EXPECT_NE(dynamic_cast<lumora::CPUSceneGraphRenderTask*>(sceneTask.get()), nullptr);
    EXPECT_EQ(sceneTask->AsSceneGraphRenderTask(), sceneTask.get());
  });
}

TEST(HQSrcDepthRenderTaskTest, AnswersAndRefusals) {
  Rig rig(120, 16);
  ASSERT_NE(rig.hq, nullptr);
  EXPECT_FALSE(rig.task->IsReady());
  EXPECT_TRUE(rig.task->UsesDepthStrength());
  EXPECT_TRUE(rig.task->UsesConvergence());
  EXPECT_FALSE(rig.task->UsesViewSeparation());
  EXPECT_EQ(rig.task->GetSourceBounds(), (IntRect{0, 0, 120, 16}));

  EXPECT_FALSE(rig.task->SetSource(nullptr));
  EXPECT_FALSE(rig.task->SetDepth(nullptr));
  GfxSurfaceBase empty;
  EXPECT_FALSE(rig.task->SetSource(&empty));
  EXPECT_FALSE(rig.task->SetDepth(&empty));  // stored, but its layout is not valid
  GfxSurfaceBase other;
  other.SetImage(Noise(60, 16, vek::gfx::PixelFormat_RGB, 1), 0);
  EXPECT_FALSE(rig.task->SetSource(&other));  // another size: ask for a new task
  other.SetImage(Noise(120, 16, vek::gfx::PixelFormat_BGRA, 1), 0);
  EXPECT_FALSE(rig.task->SetSource(&other));  // another format

  // No source yet: nothing drawn, nothing built.
  EXPECT_FALSE(rig.task->RenderView(0, 2, 1.0));
  EXPECT_TRUE(rig.hq->GetLayers().empty());
  EXPECT_EQ(Bytes(rig.target), std::vector<uint8_t>(120 * 16 * 4, 0));

  ASSERT_TRUE(rig.Feed(Noise(120, 16, vek::gfx::PixelFormat_RGB, 2), StepDepth(120, 16)));
  EXPECT_FALSE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(Bytes(rig.target), std::vector<uint8_t>(120 * 16 * 4, 0));
  EXPECT_TRUE(rig.hq->GetLayers().empty());
}

TEST(HQSrcDepthRenderTaskTest, EmptyRectanglesDoNoWorkNotEvenTheBuild) {
  Rig rig(120, 16);
  ASSERT_TRUE(rig.Feed(Noise(120, 16, vek::gfx::PixelFormat_RGB, 3), StepDepth(120, 16)));
  for (const IntRect& source : {IntRect{0, 0, 0, 16}, IntRect{0, 0, 120, 16}, IntRect{5, 7, 80, 7}}) {
    const IntRect target = source.right == 120 && source.top == 0 ? IntRect{10, 3, 10, 9} : IntRect{0, 0, 120, 16};
    rig.task->SetRects(source, target, nullptr);
    EXPECT_FALSE(rig.task->RenderView(0, 2, 1.0));
    EXPECT_FALSE(rig.task->RenderRows(0));
    EXPECT_TRUE(rig.hq->GetLayers().empty());
  }
}

TEST(HQSrcDepthRenderTaskTest, LayersAreBuiltOnceFromTheFirstDrawableRender) {
  Rig rig(120, 16);
  const Image first = Noise(120, 16, vek::gfx::PixelFormat_RGB, 4);
  ASSERT_TRUE(rig.Feed(first, StepDepth(120, 16)));
  rig.task->SetDepthStrength(2.0);
  rig.task->SetConvergence(0.5);
  const std::vector<uint8_t> left = rig.View(0, 2);
  ASSERT_EQ(rig.hq->GetLayers().size(), 1u);
  const vek::gfx::ImageData* layer = rig.hq->GetLayers()[0].mColour.GetData();
  EXPECT_NE(left, std::vector<uint8_t>(120 * 16 * 4, 0));
  EXPECT_NE(rig.View(1, 2), left);  // the other eye

  // A new picture is taken, but the views stay those of the first one.
  ASSERT_TRUE(rig.Feed(Noise(120, 16, vek::gfx::PixelFormat_RGB, 5), StepDepth(120, 16)));
  EXPECT_EQ(rig.View(0, 2), left);
  EXPECT_EQ(rig.hq->GetLayers()[0].mColour.GetData(), layer);
}

TEST(HQSrcDepthRenderTaskTest, WithoutDepthStrengthEveryViewIsThePlainPicture) {
  Rig rig(120, 16);
  ASSERT_TRUE(rig.Feed(Noise(120, 16, vek::gfx::PixelFormat_RGB, 6), StepDepth(120, 16)));
  rig.target.Clear();
  ASSERT_TRUE(rig.task->RenderRows(0));
  const std::vector<uint8_t> plain = Bytes(rig.target);
  EXPECT_EQ(rig.View(0, 1), plain);
  EXPECT_EQ(rig.View(0, 2), plain);
  EXPECT_EQ(rig.View(3, 4), plain);
  // Opaque everywhere: the view is the (repaired) source in the target's own byte order.
  const Image& colour = rig.hq->GetLayers()[0].mColour;
  for (int x : {0, 17, 119}) {
    const float* c = reinterpret_cast<const float*>(colour.GetRow(5)) + 4 * x;
    const uint8_t* p = rig.target.GetRow(5) + 4 * x;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[2 - k], c[k] * 255.0f, 1.0f) << x << "," << k;
  }
}

TEST(HQSrcDepthRenderTaskTest, RealPictureAsStereoPairAndFiveViews) {
  const auto leftPath = vek::testing::FindTestData(vek::testing::data::kAloeLeft);
  const auto depthPath = vek::testing::FindTestData(vek::testing::data::kAloeDisparity);
  if (!leftPath) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kAloeLeft);
  if (!depthPath) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kAloeDisparity);
  Image picture, disparity, source, depth;
  ASSERT_TRUE(vek::gfx::LoadImage(picture, vek::Path(vek::MBString(leftPath->c_str()))));
  ASSERT_TRUE(vek::gfx::LoadImage(disparity, vek::Path(vek::MBString(depthPath->c_str()))));
  // Half size keeps the test quick; the disparity is larger where the scene is nearer.
  ASSERT_TRUE(picture.ConvertInto(source, vek::gfx::PixelFormat_RGB, 2));
  ASSERT_TRUE(disparity.ConvertInto(depth, vek::gfx::PixelFormat_UInt8, 2));

  const uint32_t width = source.GetWidth(), height = source.GetHeight();
  Image target(width, height, vek::gfx::PixelFormat_BGRA);
  MyCPU3D<PackedPixel<8>> device;
  device.SetTarget(&target);
  device.SetRenderFlags(0x80);
  TaskPtr<SrcDepthRenderTask> task(device.CreateSrcDepthRenderTask(source.GetDescriptor()));
  ASSERT_NE(task, nullptr);
  GfxSurfaceBase sourceSurface, depthSurface;
  sourceSurface.SetImage(source, 0);
  depthSurface.SetImage(depth, 0);
  ASSERT_TRUE(task->SetSource(&sourceSurface));
  ASSERT_TRUE(task->SetDepth(&depthSurface));
  const IntRect all{0, 0, int32_t(width), int32_t(height)};
  task->SetRects(all, all, nullptr);
  task->SetDepthStrength(1.0);
  task->SetConvergence(0.5);

  auto render = [&](int inView, int inCount, const std::string& inName) {
    target.Clear();
    EXPECT_TRUE(task->RenderView(inView, inCount, 1.0)) << inName;
    EXPECT_TRUE(vek::gfx::SaveImage(
        target, vek::Path(vek::MBString((std::string(VEK_TEST_OUTPUT_DIR) + "/" + inName).c_str())), nullptr))
        << inName;
    return Bytes(target);
  };
  const std::vector<uint8_t> left = render(0, 2, "hq_aloe_left.png"), right = render(1, 2, "hq_aloe_right.png");
  std::vector<std::vector<uint8_t>> views;
  for (int v = 0; v < 5; ++v) views.push_back(render(v, 5, "hq_aloe_view" + std::to_string(v) + ".png"));
  target.Clear();
  ASSERT_TRUE(task->RenderRows(0));
  const std::vector<uint8_t> plain = Bytes(target);

  EXPECT_NE(left, right);
  // The outer views of five stand where the two eyes stand; the middle one is the plain picture.
  EXPECT_EQ(views[0], left);
  EXPECT_EQ(views[4], right);
  EXPECT_EQ(views[2], plain);
  EXPECT_NE(views[1], plain);
  EXPECT_NE(views[3], plain);
  // Every pixel was covered or filled: none stays black over the whole row.
  for (uint32_t y = 0; y < height; y += 37) {
    const uint8_t* row = target.GetRow(int(y));
    EXPECT_NE(std::count(row, row + 4 * width, uint8_t(0)), std::ptrdiff_t(4 * width)) << y;
  }
}

TEST(HQSrcDepthRenderTaskTest, EverySourceFormatDrawsOnEveryDevice) {
  ForEachDevice([](auto inPixel) {
    using P = decltype(inPixel);
    for (int format : {1, 2, 5, 8, 9}) {
      SCOPED_TRACE(testing::Message() << "device " << P::kFormat << ", source " << format);
      Image target(120, 16, P::kFormat);
      target.Clear();
      MyCPU3D<P> device;
      device.SetTarget(&target);
      device.SetRenderFlags(0x80);
      TaskPtr<SrcDepthRenderTask> task(device.CreateSrcDepthRenderTask(ImageDescriptor(120, 16, format)));
      ASSERT_NE(task, nullptr);
      GfxSurfaceBase source, depth;
      Image picture = Noise(120, 16, format, 7);
      source.SetImage(picture, 0);
      depth.SetImage(StepDepth(120, 16), 0);
      ASSERT_TRUE(task->SetSource(&source));
      ASSERT_TRUE(task->SetDepth(&depth));
      task->SetRects(IntRect{0, 0, 120, 16}, IntRect{0, 0, 120, 16}, nullptr);
      task->SetDepthStrength(1.0);
      EXPECT_TRUE(task->RenderView(1, 2, 1.0));
      EXPECT_NE(Bytes(target), std::vector<uint8_t>(120 * 16 * size_t(target.GetBytesPerPixel()), 0));
    }
  });
}
