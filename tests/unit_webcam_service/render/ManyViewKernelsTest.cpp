// The many-view task's row kernels against a naive reference written per output sub-pixel, bit for
// bit, for every kernel, device pixel type and view format, on random views with source rectangles,
// separations and phases that push reads past every edge of the views; and the worked examples of
// the sub-pixel pattern.
#include "tests/unit_webcam_service/render/ManyViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace manyview_test;

namespace {

enum class Render { View, Direct };

// One random render of a view-picture task on a device of format Format, compared with the
// reference; inSubpixel picks the multi-view layout, else a random stereo layout.
template <int Format>
void CompareRandomRender(std::mt19937& ioRandom, Render inRender, bool inSubpixel, int32_t inViewFormat,
                         const std::string& inWhat) {
  auto pick = [&](int inLow, int inHigh) { return inLow + int(ioRandom() % unsigned(inHigh - inLow + 1)); };
  const int viewWidth = pick(2, 23), viewHeight = pick(2, 11), count = pick(1, 5);
  const int targetWidth = pick(1, 29), targetHeight = pick(1, 13);
  Rig<Format> rig(uint32_t(targetWidth + 4), uint32_t(targetHeight + 3));
  Image& target = rig.target;
  for (uint32_t y = 0; y < target.GetHeight(); ++y)
    for (int i = 0; i < int(target.GetWidth()) * BytesOf(Format); ++i) target.GetWritableRow(int(y))[i] = uint8_t(ioRandom());

  Scene scene;
  scene.deviceFormat = Format;
  for (int v = 0; v < count; ++v) scene.views.push_back(RandomImage(uint32_t(viewWidth), uint32_t(viewHeight), inViewFormat, ioRandom()));
  const int left = pick(-3, viewWidth - 1), top = pick(-2, viewHeight - 1);
  // Half the renders at one or two target columns per view column, where pixels are taken in runs.
  const unsigned ratio = ioRandom() % 4;
  const int sourceWidth = ratio == 0 ? targetWidth : (ratio == 1 ? targetWidth / 2 : pick(0, viewWidth + 3));
  scene.source = IntRect{left, top, left + sourceWidth, top + pick(0, viewHeight + 2)};
  const int tl = pick(0, 4), tt = pick(0, 3);
  scene.target = IntRect{tl, tt, tl + targetWidth, tt + targetHeight};
  const uint32_t flagChoices[] = {0x00, 0x08, 0x10, 0x18, 0x40, 0x50, 0x01};
  scene.renderFlags = flagChoices[ioRandom() % 7];
  const uint32_t layouts[] = {0x100, 0x700, 0x701, 0x703, 0x702, 0x301, 0x503, 0x900, 0xF01, 0x402, 0x000};
  scene.layoutFlags = inSubpixel ? 0x004 | ((ioRandom() % 8) << 8) : layouts[ioRandom() % 11];
  scene.maxShift = pick(-4, 4);
  scene.originX = pick(-5, 5);
  scene.originY = pick(-5, 5);
  const double offsets[] = {0.0, 0.25, -1.3, 2.7}, pitches[] = {0.0, 1.0, 3.0, 4.5, -2.2, 0.7},
               slants[] = {0.0, 1.0, 3.0, -1.5, 0.4};
  scene.subpixelOffset = offsets[ioRandom() % 4];
  scene.subpixelPitch = pitches[ioRandom() % 6];
  scene.subpixelSlant = slants[ioRandom() % 5];

  lumora::DisplayConfig config = *rig.device.GetDisplayConfig();
  config.mLayoutFlags = scene.layoutFlags;
  config.mSubpixelOffset = scene.subpixelOffset;
  config.mSubpixelPitch = scene.subpixelPitch;
  config.mSubpixelSlant = scene.subpixelSlant;
  if (Format == 5 && ioRandom() % 2) config.mDesaturation[1] = 0.6;
  rig.device.SetDisplayConfig(config);
  rig.device.SetRenderFlags(scene.renderFlags);
  rig.device.SetOutputOrigin(scene.originX, scene.originY);
  scene.desaturation = &rig.device.GetDesaturationTable();

  auto task = rig.Views(scene.views[0].GetDescriptor(), count);
  for (int v = 0; v < count; ++v) ASSERT_TRUE(FeedView(*task, v, scene.views[size_t(v)]));
  task->SetRects(scene.source, scene.target, nullptr);
  task->SetMaxShift(scene.maxShift);

  Image expected(target.GetWidth(), target.GetHeight(), Format);
  std::memcpy(expected.GetWritablePixels(), target.GetPixels(), target.GetDescriptor().GetDataSize());
  const Reference reference(scene);
  if (inRender == Render::View) {
    const int outputs = pick(1, 6), output = pick(0, outputs - 1);
    ASSERT_TRUE(task->RenderView(output, outputs, 1.0));
    reference.RenderView(expected, int(ServingView(unsigned(output), unsigned(outputs), unsigned(count))));
  } else {
    ASSERT_TRUE(task->RenderDirect(1.0));
    if (inSubpixel) reference.RenderSubpixels(expected);
    else reference.RenderStereo(expected, FirstViewMask(Format, scene.layoutFlags), count);
  }
  char what[256];
  std::snprintf(what, sizeof what,
                "%s: views %dx%d x%d, source (%d,%d,%d,%d), target (%d,%d,%d,%d), flags 0x%x, layout 0x%x, "
                "shift %d, origin (%d,%d), sub-pixel %g/%g/%g",
                inWhat.c_str(), viewWidth, viewHeight, count, scene.source.left, scene.source.top, scene.source.right,
                scene.source.bottom, scene.target.left, scene.target.top, scene.target.right, scene.target.bottom,
                scene.renderFlags, scene.layoutFlags, scene.maxShift, scene.originX, scene.originY,
                scene.subpixelOffset, scene.subpixelPitch, scene.subpixelSlant);
  ASSERT_EQ(Pixels(target), Pixels(expected)) << what;
}

template <int Format>
void CompareAllKernels(uint32_t inSeed) {
  std::mt19937 random(inSeed);
  const int32_t viewFormats[] = {Format, 1, 2, 5, 8, 9, 6};
  for (int32_t viewFormat : viewFormats) {
    const std::string what = "device " + std::to_string(Format) + ", views " + std::to_string(viewFormat);
    for (int i = 0; i < 40; ++i) {
      CompareRandomRender<Format>(random, Render::View, false, viewFormat, what + ", RenderView");
      CompareRandomRender<Format>(random, Render::Direct, false, viewFormat, what + ", stereo");
      // UInt8 views have no sub-pixel instance.
      if (viewFormat != 6) CompareRandomRender<Format>(random, Render::Direct, true, viewFormat, what + ", sub-pixel");
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace

TEST(ManyViewKernelsTest, EveryKernelMatchesTheReferenceForEveryPixelType) {
  CompareAllKernels<8>(1);
  CompareAllKernels<9>(2);
  CompareAllKernels<1>(3);
  CompareAllKernels<2>(4);
  CompareAllKernels<5>(5);
}

namespace {

// Views filled with one colour each: view v has red 10 + v, green 40 + v, blue 70 + v, so every
// output sub-pixel tells which view it came from.
struct SubpixelRig {
  SubpixelRig(int inViews, double inPitch, double inSlant, double inOffset, int inWidth = 12, int inHeight = 3)
      : rig(uint32_t(inWidth), uint32_t(inHeight)) {
    lumora::DisplayConfig config = *rig.device.GetDisplayConfig();
    config.mLayoutFlags = 0x004;
    config.mSubpixelPitch = inPitch;
    config.mSubpixelSlant = inSlant;
    config.mSubpixelOffset = inOffset;
    rig.device.SetDisplayConfig(config);
    task = rig.Views(ImageDescriptor(4, 4, 8), inViews);
    for (int v = 0; v < inViews; ++v) {
      Image view(4, 4, 8);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          uint8_t* p = view.GetWritableRow(y) + 4 * x;
          p[2] = uint8_t(10 + v);
          p[1] = uint8_t(40 + v);
          p[0] = uint8_t(70 + v);
        }
      EXPECT_TRUE(FeedView(*task, v, view));
    }
    task->SetRects(IntRect{0, 0, 4, 4}, IntRect{0, 0, inWidth, inHeight}, nullptr);
  }
  // The views of the red, green and blue sub-pixels of output pixel (x, y).
  std::vector<int> ViewsAt(int inX, int inY) {
    const uint8_t* p = rig.target.GetRow(inY) + 4 * inX;
    return {p[2] - 10, p[1] - 40, p[0] - 70};
  }
  Rig<8> rig;
  std::unique_ptr<lumora::CPUManyViewRenderer<lumora::PackedPixel<8>>> task;
};

}  // namespace

TEST(ManyViewKernelsTest, SubpixelPatternsOfTheWorkedExamples) {
  {
    // Two views, pitch 3, no slant: (0, 1, 1), (1, 1, 0), (0, 0, 0), repeating every three pixels
    // on every row.
    SubpixelRig s(2, 3.0, 0.0, 0.0, 13, 3);
    ASSERT_TRUE(s.task->RenderDirect(1.0));
    const std::vector<int> period[3] = {{0, 1, 1}, {1, 1, 0}, {0, 0, 0}};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 13; ++x) EXPECT_EQ(s.ViewsAt(x, y), period[x % 3]) << x << "," << y;
  }
  {
    // Four views, pitch 4.5, slant 3.
    SubpixelRig s(4, 4.5, 3.0, 0.0, 4, 2);
    ASSERT_TRUE(s.task->RenderDirect(1.0));
    const std::vector<int> rows[2][4] = {{{0, 3, 3}, {3, 2, 2}, {2, 1, 1}, {1, 1, 0}},
                                         {{1, 1, 0}, {0, 0, 3}, {3, 3, 2}, {2, 2, 2}}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(s.ViewsAt(x, y), rows[y][x]) << x << "," << y;
  }
  {
    // No pitch and no slant: every sub-pixel in the phase of the offset; 0.8 x 65536 = 52428,
    // table index 204, view 204 x 3 / 256 = 2 of three.
    SubpixelRig s(3, 0.0, 0.0, 0.8, 5, 3);
    ASSERT_TRUE(s.task->RenderDirect(1.0));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(s.ViewsAt(x, y), (std::vector<int>{2, 2, 2}));
  }
}

TEST(ManyViewKernelsTest, SubpixelPatternFollowsTheOutputPosition) {
  // The same window drawn at output origin (1, 0) shows the pattern of pixel 1 first: a window moved
  // on the display stays aligned with it.
  SubpixelRig s(2, 3.0, 0.0, 0.0, 6, 1);
  s.rig.device.SetOutputOrigin(1, 0);
  ASSERT_TRUE(s.task->RenderDirect(1.0));
  EXPECT_EQ(s.ViewsAt(0, 0), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(s.ViewsAt(1, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(s.ViewsAt(2, 0), (std::vector<int>{0, 1, 1}));
}

TEST(ManyViewKernelsTest, SubpixelInterleaveOfGreyViewsLeavesTheTargetAlone) {
  Rig<8> rig(8, 4);
  rig.Layout(0x004);
  std::memset(rig.target.GetWritablePixels(), 0x33, rig.target.GetDescriptor().GetDataSize());
  auto task = rig.Views(ImageDescriptor(8, 4, 6), 2);
  ASSERT_TRUE(FeedView(*task, 0, RandomImage(8, 4, 6, 1)));
  ASSERT_TRUE(FeedView(*task, 1, RandomImage(8, 4, 6, 2)));
  task->SetRects(IntRect{0, 0, 8, 4}, IntRect{0, 0, 8, 4}, nullptr);
  task->RenderDirect(1.0);
  EXPECT_EQ(Pixels(rig.target), std::vector<uint8_t>(8 * 4 * 4, 0x33));
}

TEST(ManyViewKernelsTest, StereoMasksNameTheSameColoursInEveryPixelLayout) {
  struct Case {
    int32_t format;
    uint32_t layout, mask;
  } cases[] = {{8, 0x100, 0x0000FF}, {9, 0x200, 0x00FF00}, {8, 0x400, 0xFF0000}, {1, 0x100, 0xFF0000},
               {2, 0x500, 0xFF00FF}, {1, 0x700, 0xFFFFFF}, {5, 0x100, 0xF800}, {5, 0x600, 0x07FF},
               {5, 0x003, 0x0000}};
  for (const Case& c : cases) EXPECT_EQ(lumora::StereoMaskForLayout(c.format, c.layout), c.mask) << c.format << " " << c.layout;
}
