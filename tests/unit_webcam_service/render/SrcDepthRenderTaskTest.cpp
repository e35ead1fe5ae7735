// The source-and-depth task: its per-render numbers for a worked example, view scaling, the
// choice of kernel and mask, the depth cache, row access, the plain draw, pictures it refuses, and
// real pictures rendered in three layouts.
#include "unit_webcam_service/render/CPUSrcDepthRenderTask.h"
#include "unit_webcam_service/render/GfxSurfaceBase.h"
#include "unit_webcam_service/render/LerpRows.h"

#include "unit_webcam_service/io/ImageFiles.h"

#include "tests/support/TestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

using lumora::CPUSrcDepthRenderTask;
using lumora::GfxSurfaceBase;
using lumora::MyCPU3D;
using lumora::PackedPixel;
using lumora::StereoPattern;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;
using vek::gfx::IntRect;

namespace {

using BGRA = PackedPixel<8>;

Image RandomImage(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, uint32_t inSeed) {
  Image image(inWidth, inHeight, inFormat);
  std::mt19937 random(inSeed);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (int i = 0; i < int(inWidth) * image.GetBytesPerPixel(); ++i) row[i] = uint8_t(random());
  }
  return image;
}

// A device of one pixel type drawing into its own target, with a task for sources of one size.
template <class Pixel>
struct Rig {
  explicit Rig(uint32_t inWidth, uint32_t inHeight, int32_t inSourceFormat = Pixel::kFormat, uint32_t inTargetWidth = 0,
               uint32_t inTargetHeight = 0)
      : target(inTargetWidth ? inTargetWidth : inWidth, inTargetHeight ? inTargetHeight : inHeight, Pixel::kFormat) {
    std::memset(target.GetWritablePixels(), 0, target.GetDescriptor().GetDataSize());
    device.SetTarget(&target);
    task = std::make_unique<CPUSrcDepthRenderTask<Pixel>>(&device, ImageDescriptor(inWidth, inHeight, inSourceFormat));
  }
  bool Feed(const Image& inSource, const Image& inDepth) {
    GfxSurfaceBase source, depth;
    source.SetImage(inSource, 0);
    depth.SetImage(inDepth, 0);
    return task->SetSource(&source) && task->SetDepth(&depth);
  }
  void Layout(uint32_t inLayoutFlags, bool inOption = false) {
    lumora::DisplayConfig config;
    config.mLayoutFlags = inLayoutFlags;
    config.mLayoutOption = inOption;
    device.SetDisplayConfig(config);
  }
  Image target;
  MyCPU3D<Pixel> device;
  std::unique_ptr<CPUSrcDepthRenderTask<Pixel>> task;
};

std::vector<uint8_t> Pixels(const Image& inImage) {
  const uint8_t* p = inImage.GetPixels();
  return std::vector<uint8_t>(p, p + inImage.GetDescriptor().GetDataSize());
}

}  // namespace

TEST(SrcDepthRenderTaskTest, PerRenderNumbersOfAWorkedExample) {
  // A 640x480 source, a 320x240 depth, source rectangle (40, 30, 600, 450) drawn into a 1280x720
  // target at output origin (3, 8), shifts -3 to 5, bilinear with interpolated shift (0x41).
  Rig<BGRA> rig(640, 480, 8, 1280, 720);
  ASSERT_TRUE(rig.Feed(RandomImage(640, 480, 8, 1), RandomImage(320, 240, 6, 2)));
  rig.device.SetRenderFlags(0x41);
  rig.device.SetOutputOrigin(3, 8);
  rig.task->SetRects(IntRect{40, 30, 600, 450}, IntRect{0, 0, 1280, 720}, nullptr);
  rig.task->SetMinShift(-3);
  rig.task->SetMaxShift(5);
  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  const lumora::SrcDepthRenderFields& f = rig.task->GetRenderFields();
  EXPECT_EQ(f.mTargetWidth, 1280);
  EXPECT_EQ(f.mTargetHeight, 720);
  EXPECT_EQ(f.mSourceWidth, 560);
  EXPECT_EQ(f.mSourceHeight, 420);
  EXPECT_EQ(f.mSourceX0, 40 * 65536 - 32768);      // half a column to the left under 0x40
  EXPECT_EQ(f.mSourceStep, 28643);                  // 559 x 65536 / 1279, end columns on end columns
  EXPECT_EQ(f.mDepthWidth, 320);
  EXPECT_EQ(f.mDepthX0, 4992);                      // 320 x 40 x 256 / 640 = 5120, less 128 under 0x01
  EXPECT_EQ(f.mDepthY0, 3712);                      // 240 x 30 x 256 / 480 = 3840, less 128
  EXPECT_EQ(f.mDepthColumns, 280);
  EXPECT_EQ(f.mDepthRows, 210);
  EXPECT_EQ(f.mShiftPerDepth, 2048);                // (5 - -3) x 256
  EXPECT_EQ(f.mShiftBase, -196608);                 // -3 x 65536
  EXPECT_EQ(f.mShiftSlope, 448);                    // 2048 x 280 / 1280
  EXPECT_EQ(f.mDepthPerShift, 8192);                // 2^24 / 2048
  EXPECT_EQ(f.mSpanPerDepth, 299593);               // 1280 x 65536 / 280
  EXPECT_EQ(f.mColumnPhase, 3);
  EXPECT_EQ(f.mRowPhase, 8);
  EXPECT_EQ(f.mFlags, 0x41u);
  EXPECT_EQ(f.mSourceStride, 640 * 4);
  EXPECT_STREQ(rig.task->GetModeName(), "Stereo SrcDepth[raw z]");

  // Views: view 1 of 4 takes 1/3 of every shift quantity, view 3 of 4 the negated shift, the middle
  // view of 5 none at all; view 0 keeps the full shift.
  struct View {
    int view, count;
    int32_t perDepth, base, slope, depthPerShift;
  } views[] = {{0, 4, 2048, -196608, 448, 8192},
               {1, 4, 682, -65536, 149, 2730},
               {3, 4, -2048, 196608, -448, -8192},
               {2, 5, 0, 0, 0, 0},
               {1, 1, 0, 0, 0, 16777216}};  // a view above 0 of one view: no shift, no division
  for (const View& v : views) {
    ASSERT_TRUE(rig.task->RenderView(v.view, v.count, 1.0));
    EXPECT_EQ(f.mShiftPerDepth, v.perDepth) << v.view << " of " << v.count;
    EXPECT_EQ(f.mShiftBase, v.base) << v.view << " of " << v.count;
    EXPECT_EQ(f.mShiftSlope, v.slope) << v.view << " of " << v.count;
    EXPECT_EQ(f.mDepthPerShift, v.depthPerShift) << v.view << " of " << v.count;
  }

  // The range check: a source rectangle at column 0 with a negative Z0 has nothing left of it to
  // shift into. The far edge enters with half its value: 255 x (Z1 + 3) x 256 + 600 x 32768 - 196608
  // stays below 640 x 65536 up to Z1 = 341 and reaches it at Z1 = 342.
  rig.task->SetRects(IntRect{0, 30, 560, 450}, IntRect{0, 0, 1280, 720}, nullptr);
  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(f.mShiftPerDepth, 0);
  EXPECT_EQ(f.mShiftBase, 0);
  rig.task->SetRects(IntRect{40, 30, 600, 450}, IntRect{0, 0, 1280, 720}, nullptr);
  rig.task->SetMaxShift(341);
  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(f.mShiftPerDepth, 344 * 256);
  rig.task->SetMaxShift(342);
  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(f.mShiftPerDepth, 0);
  EXPECT_EQ(f.mShiftSlope, 0);
}

TEST(SrcDepthRenderTaskTest, RowModeTableChoosesKernelAndMask) {
  using Task = CPUSrcDepthRenderTask<BGRA>;
  using Kernel = void (Task::*)(StereoPattern&);
  struct Case {
    uint32_t renderFlags, layout;
    bool option;
    Kernel kernel;
    uint32_t mask;
    bool alternate;
  } cases[] = {
      {0x40, 0x501, false, &Task::RenderBilinearSubpixelInterleaved, 0xFF00FF, false},
      {0x40, 0x201, false, &Task::RenderBilinearSubpixelInterleaved, 0x00FF00, false},
      {0x09, 0x201, false, &Task::RenderHalfPixelColumnInterleaved, 0x00FF00, false},
      {0x01, 0x100, false, &Task::RenderNearestChannelMasked, 0x0000FF, false},
      {0x00, 0x101, false, &Task::RenderSteppedColumnInterleaved, 0x0000FF, false},
      {0x40, 0x103, false, &Task::RenderBilinearColumnInterleaved, 0x0000FF, true},
      {0x01, 0x902, false, &Task::RenderNearestVerticalChannelMasked, 0x0000FF, true},
      {0x09, 0x902, true, &Task::RenderHalfPixelVerticalSingleView, 0x0000FF, true},
      {0x00, 0x602, true, &Task::RenderSteppedSingleView, 0xFFFF00, true},
  };
  for (const Case& c : cases) {
    Rig<BGRA> rig(40, 12);
    ASSERT_TRUE(rig.Feed(RandomImage(40, 12, 8, 3), RandomImage(20, 6, 6, 4)));
    rig.Layout(c.layout, c.option);
    rig.device.SetRenderFlags(c.renderFlags);
    rig.device.SetOutputOrigin(1, 0);
    rig.task->SetRects(IntRect{0, 0, 40, 12}, IntRect{0, 0, 40, 12}, nullptr);
    rig.task->SetMinShift(1);
    rig.task->SetMaxShift(3);
    ASSERT_TRUE(rig.task->RenderDirect(1.0));
    const std::vector<uint8_t> drawn = Pixels(rig.target);
    std::memset(rig.target.GetWritablePixels(), 0, rig.target.GetDescriptor().GetDataSize());
    StereoPattern pattern{c.mask, c.mask, c.alternate};
    ((*rig.task).*c.kernel)(pattern);
    EXPECT_EQ(Pixels(rig.target), drawn) << std::hex << c.layout << " flags " << c.renderFlags;
    // A single view takes the single-view kernel of the group with every mask bit set.
    ASSERT_TRUE(rig.task->RenderView(0, 2, 1.0));
  }
  // The channel masks follow the pixel type's channel order: red is the first byte of RGBA.
  Rig<PackedPixel<1>> rgba(40, 12);
  ASSERT_TRUE(rgba.Feed(RandomImage(40, 12, 1, 5), RandomImage(20, 6, 6, 6)));
  rgba.Layout(0x501);
  rgba.device.SetRenderFlags(0x40);
  rgba.task->SetRects(IntRect{0, 0, 40, 12}, IntRect{0, 0, 40, 12}, nullptr);
  rgba.task->SetMaxShift(2);
  ASSERT_TRUE(rgba.task->RenderDirect(1.0));
  const std::vector<uint8_t> drawn = Pixels(rgba.target);
  StereoPattern pattern{0xFF00FF, 0xFF00FF, false};
  rgba.task->RenderBilinearSubpixelInterleaved(pattern);
  EXPECT_EQ(Pixels(rgba.target), drawn);
}

TEST(SrcDepthRenderTaskTest, ModeNames) {
  struct Case {
    uint32_t renderFlags, layout;
    int depthWidth;
    const char* name;
  } cases[] = {
      {0x120, 0x100, 16, "RenderZ[smooth z]"},
      {0x100, 0x100, 16, "Stereo SrcDepth[smooth z]"},
      {0x000, 0x004, 16, "MultiView SrcDepth(hires depth)[raw z]"},  // 32 target columns < 3 x 16
      {0x000, 0x004, 8, "MultiView SrcDepth[raw z]"},
  };
  for (const Case& c : cases) {
    Rig<BGRA> rig(32, 4);
    ASSERT_TRUE(rig.Feed(RandomImage(32, 4, 8, 7), RandomImage(uint32_t(c.depthWidth), 4, 6, 8)));
    rig.Layout(c.layout);
    rig.device.SetRenderFlags(c.renderFlags);
    rig.task->SetRects(IntRect{0, 0, 32, 4}, IntRect{0, 0, 32, 4}, nullptr);
    ASSERT_TRUE(rig.task->RenderDirect(1.0));
    EXPECT_STREQ(rig.task->GetModeName(), c.name);
  }
}

TEST(SrcDepthRenderTaskTest, SmoothedDepthIsCachedByShiftRangeAndTargetWidth) {
  // A 16x4 depth whose column 8 is 200; smoothing over target width 16 with shift range 8 falls by
  // (16 x 512 + 192) / 384 = 21 per column. The task draws the depth as grey (0x20), stepped, one
  // depth sample per target pixel.
  std::vector<uint8_t> depth(16 * 4, 0);
  for (int y = 0; y < 4; ++y) depth[size_t(y * 16 + 8)] = 200;
  ImageDescriptor descriptor(16, 4, 6);
  Image shared(descriptor, depth.data(), vek::gfx::ImageDataKind_Dumb);
  Rig<BGRA> rig(16, 4);
  GfxSurfaceBase source, depthSurface;
  source.SetImage(RandomImage(16, 4, 8, 9), 0);
  depthSurface.SetImage(shared, 0);
  ASSERT_TRUE(rig.task->SetSource(&source));
  ASSERT_TRUE(rig.task->SetDepth(&depthSurface));
  rig.device.SetRenderFlags(0x120);
  rig.task->SetRects(IntRect{0, 0, 16, 4}, IntRect{0, 0, 16, 4}, nullptr);
  rig.task->SetMinShift(0);
  rig.task->SetMaxShift(8);
  const auto greyAt = [&](int inX) { return rig.target.GetRow(1)[inX * 4]; };

  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(greyAt(8), 200);
  EXPECT_EQ(greyAt(7), 179);
  EXPECT_EQ(greyAt(10), 158);
  // The depth changes under the task: the same range and width draw the cached smoothing, also
  // when both shift limits move by the same amount.
  std::fill(depth.begin(), depth.end(), 0);
  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(greyAt(7), 179);
  rig.task->SetMinShift(2);
  rig.task->SetMaxShift(10);
  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(greyAt(7), 179);
  // A new depth makes the next render smooth again.
  ASSERT_TRUE(rig.task->SetDepth(&depthSurface));
  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(greyAt(8), 0);
  EXPECT_EQ(greyAt(7), 0);
  // Without smoothing the raw depth is drawn.
  for (int y = 0; y < 4; ++y) depth[size_t(y * 16 + 3)] = 77;
  rig.device.SetRenderFlags(0x20);
  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(greyAt(3), 77);
  EXPECT_EQ(greyAt(7), 0);
  EXPECT_EQ(rig.target.GetRow(1)[3 * 4 + 3], 255);
}

TEST(SrcDepthRenderTaskTest, RowAccessSelectsAndBlendsRows) {
  // RGB565: rows of 0xF800 and 0x0000 halfway between give red 15 (0x7800) under 0x10.
  Rig<PackedPixel<5>> rig(4, 2);
  Image source(4, 2, 5);
  for (int x = 0; x < 4; ++x) {
    PackedPixel<5>::Store(source.GetWritableRow(0) + 2 * x, 0xF800);
    PackedPixel<5>::Store(source.GetWritableRow(1) + 2 * x, 0x0000);
  }
  Image depth(4, 2, 6);
  depth.GetWritableRow(0)[0] = 0;
  depth.GetWritableRow(1)[0] = 255;
  ASSERT_TRUE(rig.Feed(source, depth));
  rig.device.SetRenderFlags(0x12);
  // Source rows 0..2 over 4 target rows: target row 2 sits at y8 = 2 x 256 x 2 / 4 - 128 = 128.
  rig.target = Image(4, 4, 5);
  rig.task->SetRects(IntRect{0, 0, 4, 2}, IntRect{0, 0, 4, 4}, nullptr);
  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(PackedPixel<5>::Load(reinterpret_cast<const uint8_t*>(rig.task->GetSourceRow(2, false))), 0x7800);
  EXPECT_EQ(PackedPixel<5>::Load(reinterpret_cast<const uint8_t*>(rig.task->GetSourceRow(0, false))), 0xF800);
  // Depth position of target row 3: 3 x 2 x 256 / 4 - 128 - 128 = 128, a blend of 0 and 255 to 127;
  // row 0 lies above the depth and reads its first row.
  EXPECT_EQ(rig.task->GetDepthRow(3)[0], 127);
  EXPECT_EQ(rig.task->GetDepthRow(0)[0], 0);
  // A desaturation table reaches the rows handed out.
  lumora::DisplayConfig config;
  config.mDesaturation[0] = 1.0;
  rig.device.SetDisplayConfig(config);
  ASSERT_EQ(rig.device.GetDesaturationTable().size(), 65536u);
  rig.device.SetRenderFlags(0);
  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(PackedPixel<5>::Load(reinterpret_cast<const uint8_t*>(rig.task->GetSourceRow(0, false))),
            rig.device.GetDesaturationTable()[0xF800]);

  // Row blends: BGRA rows are not blended, RGB rows byte by byte.
  const uint8_t upper[6] = {200, 0, 10, 255, 1, 2}, lower[6] = {100, 255, 30, 0, 3, 4};
  uint8_t out[6];
  vek::gfx::LerpRows(8, upper, lower, out, 1, 128);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(upper, upper + 4));
  vek::gfx::LerpRows(2, upper, lower, out, 2, 64);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{175, 63, 15, 191, 1, 2}));
  const uint16_t red = 0xF800, black = 0;
  uint16_t blended;
  vek::gfx::LerpRowRGB565(&red, &black, &blended, 1, 128);
  EXPECT_EQ(blended, 0x7800);
}

TEST(SrcDepthRenderTaskTest, PlainDrawWithRowLimit) {
  Rig<BGRA> rig(8, 8);
  const Image source = RandomImage(8, 8, 8, 11);
  ASSERT_TRUE(rig.Feed(source, RandomImage(8, 8, 6, 12)));
  rig.task->SetRects(IntRect{0, 0, 8, 8}, IntRect{0, 0, 8, 8}, nullptr);
  const auto rowsLike = [&](int inFirst, int inEnd, bool inSame) {
    for (int y = inFirst; y < inEnd; ++y)
      EXPECT_EQ(std::memcmp(rig.target.GetRow(y), source.GetRow(y), 32) == 0, inSame) << y;
  };
  ASSERT_TRUE(rig.task->RenderRows(5));
  rowsLike(0, 5, true);
  rowsLike(5, 8, false);
  rig.task->SetRects(IntRect{0, 0, 8, 8}, IntRect{0, 6, 8, 8}, nullptr);
  EXPECT_FALSE(rig.task->RenderRows(6));
  rig.task->SetRects(IntRect{0, 0, 8, 8}, IntRect{0, 0, 8, 8}, nullptr);
  ASSERT_TRUE(rig.task->RenderRows(0));
  rowsLike(0, 8, true);
}

TEST(SrcDepthRenderTaskTest, RefusesOtherPicturesAndDrawsNothingWithoutSource) {
  Rig<BGRA> rig(16, 8, 1);
  rig.task->SetRects(IntRect{0, 0, 16, 8}, IntRect{0, 0, 16, 8}, nullptr);
  GfxSurfaceBase depth;
  depth.SetImage(RandomImage(16, 8, 6, 13), 0);
  ASSERT_TRUE(rig.task->SetDepth(&depth));
  EXPECT_FALSE(rig.task->SetSource(nullptr));
  EXPECT_FALSE(rig.task->SetDepth(nullptr));
  // No source yet: nothing drawn.
  EXPECT_FALSE(rig.task->RenderView(0, 1, 1.0));
  EXPECT_FALSE(rig.task->RenderDirect(1.0));
  EXPECT_EQ(Pixels(rig.target), std::vector<uint8_t>(16 * 8 * 4, 0));
  // Wider, taller or another format than the task was made for: refused, the stored one kept.
  GfxSurfaceBase good, wide, tall, other;
  const Image picture = RandomImage(16, 8, 1, 14);
  good.SetImage(picture, 0);
  wide.SetImage(RandomImage(17, 8, 1, 15), 0);
  tall.SetImage(RandomImage(16, 9, 1, 16), 0);
  other.SetImage(RandomImage(16, 8, 8, 17), 0);
  ASSERT_TRUE(rig.task->SetSource(&good));
  EXPECT_FALSE(rig.task->SetSource(&wide));
  EXPECT_FALSE(rig.task->SetSource(&tall));
  EXPECT_FALSE(rig.task->SetSource(&other));
  // Drawn from the RGBA picture converted into the device's BGRA, no shift.
  ASSERT_TRUE(rig.task->RenderView(0, 1, 1.0));
  for (int x = 0; x < 16; ++x) {
    const uint8_t* in = picture.GetRow(3) + 4 * x;
    const uint8_t* out = rig.target.GetRow(3) + 4 * x;
    EXPECT_EQ((std::vector<uint8_t>{out[0], out[1], out[2], out[3]}), (std::vector<uint8_t>{in[2], in[1], in[0], in[3]}));
  }
  // A target rectangle outside the target image draws nothing.
  rig.task->SetRects(IntRect{0, 0, 16, 8}, IntRect{4, 0, 20, 8}, nullptr);
  EXPECT_FALSE(rig.task->RenderView(0, 1, 1.0));
}

TEST(SrcDepthRenderTaskTest, DirectMultiViewKeepsAlphaAndShowsOneViewWithoutPitch) {
  Rig<BGRA> rig(32, 4);
  const Image source = RandomImage(32, 4, 8, 18);
  ASSERT_TRUE(rig.Feed(source, RandomImage(32, 4, 6, 19)));
  std::memset(rig.target.GetWritablePixels(), 0x5A, rig.target.GetDescriptor().GetDataSize());
  lumora::DisplayConfig config;
  config.mLayoutFlags = 0x004;
  config.mSubpixelPitch = 0.0;
  config.mSubpixelSlant = 0.0;
  rig.device.SetDisplayConfig(config);
  rig.task->SetRects(IntRect{0, 0, 32, 4}, IntRect{0, 0, 32, 4}, nullptr);
  rig.task->SetMinShift(0);
  rig.task->SetMaxShift(0);
  ASSERT_TRUE(rig.task->RenderDirect(1.0));
  // No shift and a 1:1 step: every colour byte is the source's, every alpha byte kept.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 32; ++x)
      for (int i = 0; i < 4; ++i)
        ASSERT_EQ(rig.target.GetRow(y)[4 * x + i], i == 3 ? 0x5A : source.GetRow(y)[4 * x + i]) << x << "," << y;
}

TEST(SrcDepthRenderTaskTest, RealPicturesInThreeLayouts) {
  VEK_REQUIRE_TEST_DATA(left, vek::testing::data::kAloeLeft);
  VEK_REQUIRE_TEST_DATA(disparity, vek::testing::data::kAloeDisparity);
  Image leftFile, disparityFile, source, depth;
  ASSERT_TRUE(vek::gfx::LoadImage(leftFile, vek::Path(vek::MBString(left.string().c_str()))));
  ASSERT_TRUE(vek::gfx::LoadImage(disparityFile, vek::Path(vek::MBString(disparity.string().c_str()))));
  ASSERT_TRUE(leftFile.ConvertInto(source, 8, 1));
  ASSERT_TRUE(disparityFile.ConvertInto(depth, 6, 1));
  const uint32_t w = source.GetWidth(), h = source.GetHeight();
  struct Layout {
    uint32_t flags;
    uint32_t renderFlags;
    const char* file;
  } layouts[] = {{0x100, 0x141, "aloe_anaglyph.png"}, {0x101, 0x101, "aloe_columns.png"}, {0x004, 0x100, "aloe_multiview.png"}};
  for (const Layout& layout : layouts) {
    // Half the size, so the files stay small; the mixing kernels keep the target's opaque alpha.
    Rig<BGRA> rig(w, h, 8, w / 2, h / 2);
    std::memset(rig.target.GetWritablePixels(), 0xFF, rig.target.GetDescriptor().GetDataSize());
    ASSERT_TRUE(rig.Feed(source, depth));
    rig.Layout(layout.flags);
    rig.device.SetRenderFlags(layout.renderFlags);
    rig.task->SetRects(IntRect{0, 0, int(w), int(h)}, IntRect{0, 0, int(w / 2), int(h / 2)}, nullptr);
    rig.task->SetMinShift(8);
    rig.task->SetMaxShift(24);
    ASSERT_TRUE(rig.task->RenderDirect(1.0)) << layout.file;
    // The views differ: somewhere a colour channel is not the one of the unshifted picture.
    Rig<BGRA> flat(w, h, 8, w / 2, h / 2);
    std::memset(flat.target.GetWritablePixels(), 0xFF, flat.target.GetDescriptor().GetDataSize());
    ASSERT_TRUE(flat.Feed(source, depth));
    flat.Layout(layout.flags);
    flat.device.SetRenderFlags(layout.renderFlags);
    flat.task->SetRects(IntRect{0, 0, int(w), int(h)}, IntRect{0, 0, int(w / 2), int(h / 2)}, nullptr);
    ASSERT_TRUE(flat.task->RenderDirect(1.0));
    EXPECT_NE(Pixels(rig.target), Pixels(flat.target)) << layout.file;
    EXPECT_TRUE(vek::gfx::SaveImage(rig.target, vek::Path(vek::MBString((std::string(VEK_TEST_OUTPUT_DIR) + "/" + layout.file).c_str())),
                                    nullptr));
  }
}
