// The many-view task: how a composite picture is cut into views, feeding and what it refuses, the
// plain draw, which view serves an output view, scaling, mode names, renders that draw nothing, and
// real stereo pairs packed into composites in six layouts (the outputs are saved as PNG files).
#include "tests/unit_webcam_service/render/ManyViewTestSupport.h"

#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/StereoLayout.h"

#include "tests/support/TestData.h"

#include <gtest/gtest.h>

#include <string>

using namespace manyview_test;
using vek::gfx::StereoLayout;

namespace {

using BGRA = lumora::PackedPixel<8>;

StereoLayout Grid(int inColumns, int inRows) {
  StereoLayout layout;
  layout.mColumns = inColumns;
  layout.mRows = inRows;
  layout.mGuessed = false;
  return layout;
}

// A picture whose every pixel is one BGRA colour.
Image Solid(uint32_t inWidth, uint32_t inHeight, uint8_t inBlue, uint8_t inGreen, uint8_t inRed) {
  Image image(inWidth, inHeight, 8);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x) {
      uint8_t* p = image.GetWritableRow(int(y)) + 4 * x;
      p[0] = inBlue;
      p[1] = inGreen;
      p[2] = inRed;
      p[3] = 255;
    }
  return image;
}

}  // namespace

TEST(ManyViewRendererTest, CompositeLayoutsCutIntoViews) {
  Rig<8> rig(4, 4);
  StereoLayout sideBySide = Grid(2, 1), reversed = Grid(2, 1), rowInterleaved = Grid(1, 2), squeezed = Grid(1, 2),
               sizedPair = Grid(2, 1), grid = Grid(3, 2);
  reversed.mSwapped = true;
  rowInterleaved.mRowInterleaved = true;
  squeezed.mRowInterleaved = true;
  squeezed.mSqueezed = true;
  sizedPair.mImagePlusDepth = true;
  sizedPair.mImageShare = 2;
  sizedPair.mDepthShare = 1;
  struct Case {
    const char* name;
    StereoLayout layout;
    int views;
    std::vector<int64_t> offsets;
    uint32_t width, height;  // of the composite as rendered
    int32_t stride;
    uint32_t tileWidth, tileHeight;
    double aspect;
  } cases[] = {
      {"side by side", sideBySide, 2, {0, 3840}, 1920, 1080, 7680, 960, 1080, 1.0},
      {"reversed", reversed, 2, {3840, 0}, 1920, 1080, 7680, 960, 1080, 1.0},
      // Unfolded into two views side by side: view 0 the even picture rows, view 1 the odd ones.
      {"row-interleaved", rowInterleaved, 2, {0, 7680}, 3840, 540, 15360, 1920, 540, 1.0},
      {"row-interleaved, squeezed", squeezed, 2, {0, 7680}, 3840, 540, 15360, 1920, 540, 0.5},
      {"sized pair", sizedPair, 1, {0}, 1920, 1080, 7680, 960, 1080, 1.0},
      // Views row by row: 640 x 540 tiles.
      {"3 x 2", grid, 6, {0, 2560, 5120, 540 * 7680, 540 * 7680 + 2560, 540 * 7680 + 5120}, 1920, 1080, 7680, 640, 540,
       1.0},
  };
  for (const Case& c : cases) {
    auto task = rig.Composite(ImageDescriptor(1920, 1080, 8), c.layout);
    EXPECT_EQ(task->GetViewCount(), c.views) << c.name;
    EXPECT_EQ(task->GetTileOffsets(), c.offsets) << c.name;
    EXPECT_EQ(task->GetSourceDescriptor().mWidth, c.width) << c.name;
    EXPECT_EQ(task->GetSourceDescriptor().mHeight, c.height) << c.name;
    EXPECT_EQ(task->GetSourceDescriptor().mStride, c.stride) << c.name;
    EXPECT_EQ(task->GetTileDescriptor().mWidth, c.tileWidth) << c.name;
    EXPECT_EQ(task->GetTileDescriptor().mHeight, c.tileHeight) << c.name;
    EXPECT_EQ(task->GetTileDescriptor().mPixelAspect, c.aspect) << c.name;
    EXPECT_EQ(task->GetPixelAspect(), c.aspect) << c.name;
    const IntRect bounds = task->GetSourceBounds();
    EXPECT_EQ(bounds.right, int(c.tileWidth)) << c.name;
    EXPECT_EQ(bounds.bottom, int(c.tileHeight)) << c.name;
    EXPECT_FALSE(task->UsesViewSeparation()) << c.name;
  }
  // A layout without tiles gives a task without views, which draws nothing.
  auto empty = rig.Composite(ImageDescriptor(16, 8, 8), Grid(0, 1));
  EXPECT_EQ(empty->GetViewCount(), 0);
  ASSERT_TRUE(Feed(*empty, RandomImage(16, 8, 8, 1)));
  empty->SetRects(IntRect{0, 0, 4, 4}, IntRect{0, 0, 4, 4}, nullptr);
  EXPECT_FALSE(empty->RenderView(0, 1, 1.0));
  EXPECT_FALSE(empty->RenderDirect(1.0));
  EXPECT_FALSE(empty->RenderRows(0));
  EXPECT_EQ(Pixels(rig.target), std::vector<uint8_t>(64, 0));
}

TEST(ManyViewRendererTest, RowInterleavedPicturesWithPaddedRowsKeepTheirViews) {
  // Rows padded by 8 bytes: the second view still starts on the second picture row.
  Rig<8> rig(6, 2);
  ImageDescriptor padded(6, 4, 8);
  padded.mStride = 6 * 4 + 8;
  Image picture(padded);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) std::memset(picture.GetWritableRow(y) + 4 * x, 10 * y + x, 4);
  StereoLayout layout = Grid(1, 2);
  layout.mRowInterleaved = true;
  auto task = rig.Composite(padded, layout);
  ASSERT_TRUE(Feed(*task, picture));
  task->SetRects(IntRect{0, 0, 6, 2}, IntRect{0, 0, 6, 2}, nullptr);
  for (int view = 0; view < 2; ++view) {
    ASSERT_TRUE(task->RenderView(view, 2, 1.0));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(rig.target.GetRow(y)[4 * x], 10 * (2 * y + view) + x) << view << " " << x << "," << y;
  }
}

TEST(ManyViewRendererTest, GridCompositeInterleavedPerSubpixel) {
  // Four views in a reversed 2 x 2 grid of an RGB composite, every view drawn sub-pixel by
  // sub-pixel onto an RGB565 device: the same output as the four views fed one by one.
  const Image composite = RandomImage(22, 14, 2, 7);
  StereoLayout grid = Grid(2, 2);
  grid.mSwapped = true;
  Scene scene;
  scene.deviceFormat = 5;
  for (int v = 0; v < 4; ++v) {
    const int tile = 3 - v;  // reversed: view 0 is the last tile
    scene.views.push_back(Image(composite, vek::Rect{11 * (tile % 2), 7 * (tile / 2), 11 * (tile % 2) + 11,
                                                     7 * (tile / 2) + 7},
                                true));
  }
  scene.source = IntRect{1, 0, 11, 7};
  scene.target = IntRect{2, 1, 19, 10};
  scene.layoutFlags = 0x004;
  scene.subpixelPitch = 4.5;
  scene.subpixelSlant = 3.0;
  scene.subpixelOffset = 0.3;
  scene.originX = 5;
  Rig<5> rig(20, 12);
  lumora::DisplayConfig config = *rig.device.GetDisplayConfig();
  config.mLayoutFlags = scene.layoutFlags;
  config.mSubpixelPitch = scene.subpixelPitch;
  config.mSubpixelSlant = scene.subpixelSlant;
  config.mSubpixelOffset = scene.subpixelOffset;
  rig.device.SetDisplayConfig(config);
  rig.device.SetOutputOrigin(scene.originX, scene.originY);
  auto task = rig.Composite(composite.GetDescriptor(), grid);
  ASSERT_EQ(task->GetViewCount(), 4);
  ASSERT_TRUE(Feed(*task, composite));
  task->SetRects(scene.source, scene.target, nullptr);
  ASSERT_TRUE(task->RenderDirect(1.0));
  Image expected(20, 12, 5);
  std::memset(expected.GetWritablePixels(), 0, expected.GetDescriptor().GetDataSize());
  Reference(scene).RenderSubpixels(expected);
  EXPECT_EQ(Pixels(rig.target), Pixels(expected));
}

TEST(ManyViewRendererTest, FeedingRefusesWhatDoesNotFit) {
  Rig<8> rig(8, 8);
  auto composite = rig.Composite(ImageDescriptor(8, 4, 8), Grid(2, 1));
  auto views = rig.Views(ImageDescriptor(4, 4, 8), 2);
  const Image picture = RandomImage(8, 4, 8, 1), view = RandomImage(4, 4, 8, 2);
  lumora::GfxSurfaceBase surface;
  surface.SetImage(view, 0);

  // The wrong kind of task, a null surface, an index outside the views.
  EXPECT_FALSE(static_cast<lumora::TiledImageRenderTask&>(*views).SetSource(&surface));
  EXPECT_FALSE(static_cast<lumora::MultiViewRenderTask&>(*composite).SetViewSource(0, &surface));
  EXPECT_FALSE(composite->SetSource(nullptr));
  EXPECT_FALSE(views->SetViewSource(0, nullptr));
  EXPECT_FALSE(views->SetViewSource(2, &surface));
  EXPECT_FALSE(views->SetViewSource(-1, &surface));

  // Pictures of another size, format or row pitch.
  ImageDescriptor wide(8, 4, 8);
  wide.mStride += 4;
  for (const Image& wrong : {RandomImage(8, 5, 8, 3), RandomImage(8, 4, 1, 4), Image(wide)})
    EXPECT_FALSE(Feed(*composite, wrong));
  EXPECT_FALSE(FeedView(*views, 0, RandomImage(5, 4, 8, 5)));

  // A refused picture changes nothing: the last good one is still drawn.
  ASSERT_TRUE(Feed(*composite, picture));
  EXPECT_FALSE(Feed(*composite, RandomImage(8, 5, 8, 6)));
  composite->SetRects(IntRect{0, 0, 4, 4}, IntRect{0, 0, 4, 4}, nullptr);
  ASSERT_TRUE(composite->RenderView(1, 2, 1.0));
  for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(rig.target.GetRow(y), picture.GetRow(y) + 16, 16), 0) << y;

  // Both interfaces reach the same task.
  EXPECT_EQ(composite->AsMultiViewRenderTask(), static_cast<lumora::MultiViewRenderTask*>(composite.get()));
  EXPECT_EQ(views->AsTiledImageRenderTask(), static_cast<lumora::TiledImageRenderTask*>(views.get()));
  EXPECT_TRUE(views->UsesViewSeparation());
}

TEST(ManyViewRendererTest, RendersThatDrawNothing) {
  Rig<8> rig(4, 4);
  auto views = rig.Views(ImageDescriptor(4, 4, 8), 3);
  ASSERT_TRUE(FeedView(*views, 0, RandomImage(4, 4, 8, 1)));
  views->SetRects(IntRect{0, 0, 4, 4}, IntRect{0, 0, 4, 4}, nullptr);
  const std::vector<uint8_t> clear(64, 0);
  // An unfed view: the middle one for the plain draw, view 1 of 3 outputs, the pair and all views.
  EXPECT_FALSE(views->RenderRows(0));
  EXPECT_FALSE(views->RenderView(1, 3, 1.0));
  EXPECT_FALSE(views->RenderDirect(1.0));
  rig.Layout(0x004);
  EXPECT_FALSE(views->RenderDirect(1.0));
  // No output views, an output view outside them, an empty target rectangle.
  EXPECT_FALSE(views->RenderView(0, 0, 1.0));
  EXPECT_FALSE(views->RenderView(3, 3, 1.0));
  EXPECT_FALSE(views->RenderView(-1, 3, 1.0));
  views->SetRects(IntRect{0, 0, 4, 4}, IntRect{2, 2, 2, 4}, nullptr);
  EXPECT_FALSE(views->RenderView(0, 3, 1.0));
  // A target rectangle reaching outside the target.
  views->SetRects(IntRect{0, 0, 4, 4}, IntRect{1, 0, 5, 4}, nullptr);
  EXPECT_FALSE(views->RenderView(0, 3, 1.0));
  // A composite not fed yet.
  auto composite = rig.Composite(ImageDescriptor(8, 4, 8), Grid(2, 1));
  composite->SetRects(IntRect{0, 0, 4, 4}, IntRect{0, 0, 4, 4}, nullptr);
  EXPECT_FALSE(composite->RenderView(0, 2, 1.0));
  EXPECT_FALSE(composite->RenderRows(0));
  EXPECT_EQ(Pixels(rig.target), clear);
}

TEST(ManyViewRendererTest, OutputViewsMapOntoTaskViews) {
  // Each task view a colour of its own; the red byte names the view drawn.
  Rig<8> rig(2, 2);
  auto four = rig.Views(ImageDescriptor(2, 2, 8), 4);
  auto two = rig.Views(ImageDescriptor(2, 2, 8), 2);
  for (int v = 0; v < 4; ++v) ASSERT_TRUE(FeedView(*four, v, Solid(2, 2, 0, 0, uint8_t(v))));
  for (int v = 0; v < 2; ++v) ASSERT_TRUE(FeedView(*two, v, Solid(2, 2, 0, 0, uint8_t(v))));
  four->SetRects(IntRect{0, 0, 2, 2}, IntRect{0, 0, 2, 2}, nullptr);
  two->SetRects(IntRect{0, 0, 2, 2}, IntRect{0, 0, 2, 2}, nullptr);
  struct Case {
    lumora::CPUManyViewRenderer<BGRA>* task;
    int output, outputs, view;
  } cases[] = {{four.get(), 0, 2, 1}, {four.get(), 1, 2, 2}, {two.get(), 0, 4, 0}, {two.get(), 1, 4, 0},
               {two.get(), 2, 4, 1}, {two.get(), 3, 4, 1}, {four.get(), 3, 4, 3}};
  for (const Case& c : cases) {
    ASSERT_TRUE(c.task->RenderView(c.output, c.outputs, 1.0));
    EXPECT_EQ(rig.target.GetRow(1)[2], c.view) << c.output << " of " << c.outputs;
  }
  // The plain draw shows the middle view: 1 of 3, 1 of 2.
  auto three = rig.Views(ImageDescriptor(2, 2, 8), 3);
  for (int v = 0; v < 3; ++v) ASSERT_TRUE(FeedView(*three, v, Solid(2, 2, 0, 0, uint8_t(v + 7))));
  three->SetRects(IntRect{0, 0, 2, 2}, IntRect{0, 0, 2, 2}, nullptr);
  ASSERT_TRUE(three->RenderRows(0));
  EXPECT_EQ(rig.target.GetRow(0)[2], 8);
  ASSERT_TRUE(two->RenderRows(0));
  EXPECT_EQ(rig.target.GetRow(0)[2], 1);
}

TEST(ManyViewRendererTest, PlainDrawStopsAtTheRowLimit) {
  Rig<8> rig(4, 8);
  auto task = rig.Views(ImageDescriptor(4, 8, 8), 1);
  const Image picture = RandomImage(4, 8, 8, 9);
  ASSERT_TRUE(FeedView(*task, 0, picture));
  task->SetRects(IntRect{0, 0, 4, 8}, IntRect{0, 0, 4, 8}, nullptr);
  EXPECT_FALSE(task->RenderRows(-1));  // at most the top row: nothing
  ASSERT_TRUE(task->RenderRows(3));
  for (int y = 0; y < 8; ++y)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rig.target.GetRow(y)[i], y < 3 ? picture.GetRow(y)[i] : 0) << i << "," << y;
}

TEST(ManyViewRendererTest, ScalingTwoColumnsToFour) {
  struct Case {
    uint32_t flags;
    std::vector<uint8_t> blue;
  } cases[] = {{0x08, {10, 15, 20, 20}}, {0x40, {10, 15, 20, 20}}, {0x00, {10, 10, 20, 20}}};
  for (const Case& c : cases) {
    Rig<8> rig(4, 1);
    auto task = rig.Views(ImageDescriptor(2, 1, 8), 1);
    Image view(2, 1, 8);
    const uint8_t bytes[8] = {10, 20, 30, 40, 20, 40, 60, 80};
    std::memcpy(view.GetWritablePixels(), bytes, 8);
    ASSERT_TRUE(FeedView(*task, 0, view));
    rig.device.SetRenderFlags(c.flags);
    task->SetRects(IntRect{0, 0, 2, 1}, IntRect{0, 0, 4, 1}, nullptr);
    ASSERT_TRUE(task->RenderView(0, 1, 1.0));
    EXPECT_EQ(task->GetRenderFields().mSourceStep, 0x8000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.target.GetRow(0)[4 * i], c.blue[size_t(i)]) << c.flags << " " << i;
    // The half-pixel average is taken over every byte: (10, 20, 30, 40) and (20, 40, 60, 80).
    if (c.flags) {
      EXPECT_EQ(std::vector<uint8_t>(rig.target.GetRow(0) + 4, rig.target.GetRow(0) + 8),
                (std::vector<uint8_t>{15, 30, 45, 60}));
    }
  }
  // RGB565 white and black average to 0x7BEF in either order.
  for (uint16_t first : {uint16_t(0xFFFF), uint16_t(0x0000)}) {
    Rig<5> rig(4, 1);
    auto task = rig.Views(ImageDescriptor(2, 1, 5), 1);
    Image view(2, 1, 5);
    const uint16_t words[2] = {first, uint16_t(~first)};
    std::memcpy(view.GetWritablePixels(), words, 4);
    ASSERT_TRUE(FeedView(*task, 0, view));
    rig.device.SetRenderFlags(0x08);
    task->SetRects(IntRect{0, 0, 2, 1}, IntRect{0, 0, 4, 1}, nullptr);
    ASSERT_TRUE(task->RenderView(0, 1, 1.0));
    uint16_t out;
    std::memcpy(&out, rig.target.GetRow(0) + 2, 2);
    EXPECT_EQ(out, 0x7BEF);
  }
}

TEST(ManyViewRendererTest, ModeNames) {
  Rig<8> rig(2, 2);
  auto views = rig.Views(ImageDescriptor(2, 2, 8), 2);
  auto composite = rig.Composite(ImageDescriptor(4, 2, 8), Grid(2, 1));
  EXPECT_STREQ(composite->GetModeName(), "CompositeImage Stereo");
  EXPECT_STREQ(views->GetModeName(), "MultiImage Stereo");
  rig.Layout(0x004);
  EXPECT_STREQ(views->GetModeName(), "MultiImage MultiView");
  EXPECT_STREQ(composite->GetModeName(), "CompositeImage MultiView");
}

TEST(ManyViewRendererTest, DesaturationTableThatComesLater) {
  // An RGB565 view task made before its device had a desaturation table maps through the table
  // once it has one.
  Rig<5> rig(6, 3);
  auto task = rig.Views(ImageDescriptor(6, 3, 5), 1);
  Scene scene;
  scene.deviceFormat = 5;
  scene.views.push_back(RandomImage(6, 3, 5, 4));
  scene.source = scene.target = IntRect{0, 0, 6, 3};
  ASSERT_TRUE(FeedView(*task, 0, scene.views[0]));
  task->SetRects(scene.source, scene.target, nullptr);
  lumora::DisplayConfig config = *rig.device.GetDisplayConfig();
  config.mDesaturation[0] = 0.75;
  rig.device.SetDisplayConfig(config);
  ASSERT_EQ(rig.device.GetDesaturationTable().size(), 65536u);
  scene.desaturation = &rig.device.GetDesaturationTable();
  ASSERT_TRUE(task->RenderView(0, 1, 1.0));
  Image expected(6, 3, 5);
  std::memset(expected.GetWritablePixels(), 0, expected.GetDescriptor().GetDataSize());
  Reference(scene).RenderView(expected, 0);
  EXPECT_EQ(Pixels(rig.target), Pixels(expected));
  EXPECT_NE(Pixels(rig.target), Pixels(scene.views[0]));
}

TEST(ManyViewRendererTest, YUY2CompositeIsConvertedAtEverySetSource) {
  Rig<8> rig(8, 4);
  auto task = rig.Composite(ImageDescriptor(16, 4, vek::gfx::PixelFormat_YUY2), Grid(2, 1));
  EXPECT_EQ(task->GetSourceDescriptor().mFormat, 8);
  EXPECT_EQ(task->GetViewCount(), 2);
  task->SetRects(IntRect{0, 0, 8, 4}, IntRect{0, 0, 8, 4}, nullptr);
  for (uint32_t seed : {1u, 2u}) {
    const Image yuy2 = RandomImage(16, 4, vek::gfx::PixelFormat_YUY2, seed);
    Image bgra;
    ASSERT_TRUE(yuy2.ConvertInto(bgra, 8, 1));
    ASSERT_TRUE(Feed(*task, yuy2));
    ASSERT_TRUE(task->RenderView(1, 2, 1.0));
    for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(rig.target.GetRow(y), bgra.GetRow(y) + 32, 32), 0) << seed << " " << y;
  }
  // A YUY2 picture of another size is refused.
  EXPECT_FALSE(Feed(*task, RandomImage(8, 4, vek::gfx::PixelFormat_YUY2, 3)));
}

namespace {

// The stereo pair as BGRA pictures, cut to an even size.
bool LoadAloe(Image& outLeft, Image& outRight) {
  const auto left = vek::testing::FindTestData(vek::testing::data::kAloeLeft);
  const auto right = vek::testing::FindTestData(vek::testing::data::kAloeRight);
  if (!left || !right) return false;
  Image l, r;
  EXPECT_TRUE(vek::gfx::LoadImage(l, vek::Path(vek::MBString(left->string().c_str()))));
  EXPECT_TRUE(vek::gfx::LoadImage(r, vek::Path(vek::MBString(right->string().c_str()))));
  Image l8, r8;
  EXPECT_TRUE(l.ConvertInto(l8, 8, 1));
  EXPECT_TRUE(r.ConvertInto(r8, 8, 1));
  const vek::Rect even{0, 0, int32_t(l8.GetWidth() & ~1u), int32_t(l8.GetHeight() & ~1u)};
  outLeft = Image(l8, even, true);
  outRight = Image(r8, even, true);
  return outLeft.IsValid() && outRight.IsValid();
}

// inViews pasted into one picture: view v with its top-left corner at inPlaces[v], taking every
// inXStep-th column of it.
Image Paste(uint32_t inWidth, uint32_t inHeight, const std::vector<const Image*>& inViews,
            const std::vector<std::pair<int, int>>& inPlaces, int inXStep) {
  Image out(inWidth, inHeight, 8);
  std::memset(out.GetWritablePixels(), 0, out.GetDescriptor().GetDataSize());
  for (size_t v = 0; v < inViews.size(); ++v) {
    const Image& view = *inViews[v];
    for (int y = 0; y < int(view.GetHeight()); ++y)
      for (int x = 0; x < int(view.GetWidth()) / inXStep; ++x)
        std::memcpy(out.GetWritableRow(inPlaces[v].second + y) + 4 * (inPlaces[v].first + x),
                    view.GetRow(y) + 4 * x * inXStep, 4);
  }
  return out;
}

// Every other row of inImage, from row inFirst.
Image AlternateRows(const Image& inImage, int inFirst) {
  Image out(inImage.GetWidth(), inImage.GetHeight() / 2, 8);
  for (int y = 0; y < int(out.GetHeight()); ++y)
    std::memcpy(out.GetWritableRow(y), inImage.GetRow(2 * y + inFirst), 4 * out.GetWidth());
  return out;
}

// The even rows of inEven and the odd rows of inOdd in one picture.
Image InterleaveRows(const Image& inEven, const Image& inOdd) {
  Image out(inEven.GetWidth(), inEven.GetHeight(), 8);
  for (int y = 0; y < int(out.GetHeight()); ++y)
    std::memcpy(out.GetWritableRow(y), (y % 2 ? inOdd : inEven).GetRow(y), 4 * out.GetWidth());
  return out;
}

void Save(const Image& inImage, const std::string& inName) {
  EXPECT_TRUE(vek::gfx::SaveImage(inImage, vek::Path(vek::MBString((std::string(VEK_TEST_OUTPUT_DIR) + "/" + inName).c_str())),
                                  nullptr))
      << inName;
}

}  // namespace

TEST(ManyViewRendererTest, RealStereoPairInSixCompositeLayouts) {
  Image left, right;
  if (!LoadAloe(left, right)) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kAloeLeft);
  const uint32_t w = left.GetWidth(), h = left.GetHeight();
  const std::vector<const Image*> pair = {&left, &right};

  // Each composite with its layout and the two views a 1:1 draw must give back.
  StereoLayout sideBySide = Grid(2, 1), overUnder = Grid(1, 2), rows = Grid(1, 2), reversed = Grid(2, 1),
               squeezed = Grid(2, 1), sized = Grid(2, 1);
  rows.mRowInterleaved = true;
  reversed.mSwapped = true;
  squeezed.mSqueezed = true;
  sized.mImagePlusDepth = true;
  sized.mImageShare = 1;
  sized.mDepthShare = 1;
  const Image halfLeft = Paste(w / 2, h, {&left}, {{0, 0}}, 2), halfRight = Paste(w / 2, h, {&right}, {{0, 0}}, 2);
  // Row-interleaved: view 0 on the even rows, view 1 on the odd ones; each view then has half the rows.
  const Image evenLeft = AlternateRows(left, 0), oddRight = AlternateRows(right, 1);
  struct Case {
    const char* name;
    Image composite;
    StereoLayout layout;
    std::vector<const Image*> views;  // what view 0 and view 1 hold
  } cases[] = {
      {"aloe_side_by_side", Paste(2 * w, h, pair, {{0, 0}, {int(w), 0}}, 1), sideBySide, {&left, &right}},
      {"aloe_over_under", Paste(w, 2 * h, pair, {{0, 0}, {0, int(h)}}, 1), overUnder, {&left, &right}},
      {"aloe_row_interleaved", InterleaveRows(left, right), rows, {&evenLeft, &oddRight}},
      {"aloe_reversed", Paste(2 * w, h, pair, {{int(w), 0}, {0, 0}}, 1), reversed, {&left, &right}},
      {"aloe_squeezed", Paste(w, h, pair, {{0, 0}, {int(w / 2), 0}}, 2), squeezed, {&halfLeft, &halfRight}},
      // A picture beside its depth: one view, the first tile.
      {"aloe_sized_pair", Paste(2 * w, h, pair, {{0, 0}, {int(w), 0}}, 1), sized, {&left}},
  };
  for (const Case& c : cases) {
    const ImageDescriptor& d = c.composite.GetDescriptor();
    Rig<8> rig(w, h);
    auto task = rig.Composite(d, c.layout);
    ASSERT_EQ(task->GetViewCount(), int(c.views.size())) << c.name;
    ASSERT_TRUE(Feed(*task, c.composite)) << c.name;
    const IntRect bounds = task->GetSourceBounds();
    for (size_t v = 0; v < c.views.size(); ++v) {
      const Image& view = *c.views[v];
      ASSERT_EQ(bounds.right, int(view.GetWidth())) << c.name;
      ASSERT_EQ(bounds.bottom, int(view.GetHeight())) << c.name;
      Rig<8> one(view.GetWidth(), view.GetHeight());
      auto again = one.Composite(d, c.layout);
      ASSERT_TRUE(Feed(*again, c.composite));
      again->SetRects(bounds, bounds, nullptr);
      ASSERT_TRUE(again->RenderView(int(v), int(c.views.size()), 1.0)) << c.name;
      EXPECT_EQ(Pixels(one.target), Pixels(view)) << c.name << " view " << v;
    }
    // Both views mixed for a red-cyan anaglyph and for a column-interleaved display, shifted by 6
    // pixels; each compared with the reference and saved.
    Scene scene;
    scene.deviceFormat = 8;
    for (const Image* view : c.views) scene.views.push_back(*view);
    scene.source = bounds;
    scene.target = IntRect{0, 0, int(w / 2), int(h / 2)};
    scene.maxShift = 6;
    scene.renderFlags = 0x18;
    for (uint32_t layout : {0x100u, 0x701u}) {
      Rig<8> out(w / 2, h / 2);
      std::memset(out.target.GetWritablePixels(), 0xFF, out.target.GetDescriptor().GetDataSize());
      out.Layout(layout);
      out.device.SetRenderFlags(scene.renderFlags);
      auto mixed = out.Composite(d, c.layout);
      ASSERT_TRUE(Feed(*mixed, c.composite));
      mixed->SetRects(scene.source, scene.target, nullptr);
      mixed->SetMaxShift(scene.maxShift);
      ASSERT_TRUE(mixed->RenderDirect(1.0));
      scene.layoutFlags = layout;
      Image expected(w / 2, h / 2, 8);
      std::memset(expected.GetWritablePixels(), 0xFF, expected.GetDescriptor().GetDataSize());
      Reference(scene).RenderStereo(expected, FirstViewMask(8, layout), int(c.views.size()));
      EXPECT_EQ(Pixels(out.target), Pixels(expected)) << c.name << " layout " << layout;
      Save(out.target, std::string(c.name) + (layout == 0x100 ? "_anaglyph.png" : "_columns.png"));
    }
  }
}
