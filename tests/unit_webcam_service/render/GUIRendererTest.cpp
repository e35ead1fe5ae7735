#include "unit_webcam_service/render/CPUGUIRenderer.h"
#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/PackedPixel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <utility>

using vek::gfx::GUIRenderer;
using vek::gfx::Image;

TEST(GUIRendererTest, TextureSizeAndViewShifts) {
  std::unique_ptr<GUIRenderer> renderer(GUIRenderer::Create(8));
  ASSERT_TRUE(renderer);
  EXPECT_FALSE(renderer->SetTexture(Image(256, 255, vek::gfx::PixelFormat_RGB)));
  EXPECT_FALSE(renderer->SetTexture(Image(256, 256, vek::gfx::PixelFormat_RGBA)));
  EXPECT_TRUE(renderer->SetTexture(Image(256, 256, vek::gfx::PixelFormat_RGB)));

  Image target(10, 10, 8);
  renderer->Begin(2, vek::Rect{5, 5, 15, 25}, &target);
  EXPECT_EQ(renderer->GetClip()->x1, 10);
  EXPECT_EQ(renderer->GetClip()->y1, 20);
  auto* cpu = static_cast<vek::gfx::CPUGUIRenderer<lumora::PackedPixel<8>>*>(renderer.get());
  struct Case {
    uint32_t view, count;
    bool ok;
    int shift;
  };
  for (const Case& c : {Case{0, 3, true, 1}, Case{2, 3, true, -1}, Case{1, 3, true, 0}, Case{0, 1, true, 0},
                        Case{2, 2, false, 0}}) {
    EXPECT_EQ(renderer->SetView(c.view, c.count), c.ok);
    EXPECT_EQ(cpu->GetViewShift(), c.shift) << c.view << "/" << c.count;
  }
}

TEST(GUIRendererTest, ViewGeometry) {
  EXPECT_EQ(lumora::ViewShift(10, 0, 1), 0.0);
  EXPECT_EQ(lumora::ViewShift(10, 0, 2), 10.0);
  EXPECT_EQ(lumora::ViewShift(10, 2, 2), -30.0);
  EXPECT_EQ(lumora::ViewShift(10, 3, 2), 0.0);
  EXPECT_EQ(lumora::ViewOffset(1.0, 100, 0, 3), -50.0);
  EXPECT_EQ(lumora::ViewOffset(1.0, 100, 0, 1), 0.0);
  const uint32_t expected[6][4] = {{0, 3, 9, 1}, {1, 3, 9, 4}, {2, 3, 9, 7}, {0, 9, 3, 0}, {4, 9, 3, 1}, {8, 9, 3, 2}};
  for (const auto& e : expected) EXPECT_EQ(lumora::MapViewIndex(e[0], e[1], e[2]), e[3]);
}

TEST(GUIRendererTest, FlatElementsMultiplyTheTextureAndKeepAlpha) {
  std::unique_ptr<GUIRenderer> renderer(GUIRenderer::Create(1));
  Image texture(256, 256, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* t = texture.GetWritableRow(y) + 3 * x;
      t[0] = 200, t[1] = 100, t[2] = 50;
    }
  Image target(20, 20, vek::gfx::PixelFormat_RGBA);
  std::memset(target.GetWritablePixels(), 9, size_t(target.GetStride()) * 20);
  renderer->Begin(2, vek::Rect{0, 0, 20, 20}, &target);
  vek::Rect rect{2, 3, 6, 5};
  EXPECT_FALSE(renderer->DrawElement(&rect, 1));  // no texture yet
  ASSERT_TRUE(renderer->SetTexture(texture));
  rect = vek::Rect{2, 3, 6, 5};
  EXPECT_TRUE(renderer->DrawElement(&rect, 1));
  const uint8_t* p = target.GetRow(4) + 4 * 5;
  EXPECT_EQ(p[0], 199);
  EXPECT_EQ(p[1], 99);
  EXPECT_EQ(p[2], 49);
  EXPECT_EQ(p[3], 9);
  EXPECT_EQ(target.GetRow(4)[4 * 6], 9);  // right edge exclusive
  // Entirely outside the clip: clamped to nothing, nothing drawn.
  renderer->SetClip(vek::Rect{0, 0, 10, 10});
  rect = vek::Rect{12, 12, 18, 18};
  EXPECT_TRUE(renderer->DrawElement(&rect, 1));
  EXPECT_EQ(rect.Width(), 0);
  EXPECT_EQ(target.GetRow(15)[4 * 15], 9);
  rect = vek::Rect{0, 0, 4, 4};
  EXPECT_TRUE(renderer->DrawElement(&rect, 0));
  EXPECT_EQ(target.GetRow(0)[0], 9);
}

TEST(GUIRendererTest, ElementBitmapShapes) {
  Image ring = vek::gfx::MakeElementBitmap(8, 8, 14, 2);
  ASSERT_EQ(ring.GetFormat(), vek::gfx::PixelFormat_RGBA);
  EXPECT_EQ(ring.GetRow(7)[4 * 7 + 3], 0);  // the centre, inside radius 6
  EXPECT_EQ(ring.GetRow(0)[3], 0);          // beyond radius 8
  EXPECT_EQ(ring.GetRow(7)[4 * 0 + 3], 255);  // distance 7: inside the ring
  // The flat face is white; the top bevel's first row faces up (warm).
  Image flat = vek::gfx::MakeElementBitmap(3, 3, 20, 2);
  EXPECT_EQ(flat.GetRow(1)[4 * 1], 255);
  Image top = vek::gfx::MakeElementBitmap(1, 5, 2, 2);
  const uint8_t* edge = top.GetRow(0);
  EXPECT_GT(edge[0], edge[2]);
  const uint8_t* face = top.GetRow(4);
  EXPECT_EQ(face[0], 255);
  EXPECT_EQ(face[1], 255);
}

namespace {

// A BGRA target of one grey level, opaque, with the renderer drawing into all of it.
struct ImageDrawFixture {
  Image target{80, 60, vek::gfx::PixelFormat_BGRA};
  std::unique_ptr<GUIRenderer> renderer{GUIRenderer::Create(8)};

  explicit ImageDrawFixture(uint8_t inGrey = 200) {
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        uint8_t* p = target.GetWritableRow(y) + 4 * x;
        p[0] = p[1] = p[2] = inGrey;
        p[3] = 255;
      }
    renderer->Begin(2, vek::Rect{0, 0, 80, 60}, &target);
  }
  uint8_t Red(int inX, int inY) const { return target.GetRow(inY)[4 * inX + 2]; }
  uint8_t Green(int inX, int inY) const { return target.GetRow(inY)[4 * inX + 1]; }
};

// An image whose pixel (x, y) comes from inColour(x, y) as R, G, B, A.
template <class F>
Image MakeImage(int inWidth, int inHeight, int32_t inFormat, F inColour) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  const int bytes = inFormat == vek::gfx::PixelFormat_RGBA ? 4 : 3;
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) {
      const std::array<uint8_t, 4> c = inColour(x, y);
      for (int i = 0; i < bytes; ++i) image.GetWritableRow(y)[bytes * x + i] = c[size_t(i)];
    }
  return image;
}

Image Solid(int inWidth, int inHeight, uint8_t inRed) {
  return MakeImage(inWidth, inHeight, vek::gfx::PixelFormat_RGB,
                   [&](int, int) { return std::array<uint8_t, 4>{inRed, 0, 0, 255}; });
}

// The columns of row inY whose red differs from the backdrop, as [first, last + 1).
std::pair<int, int> ChangedColumns(const ImageDrawFixture& inFixture, int inY, uint8_t inBackdrop = 200) {
  int first = -1, last = -1;
  for (int x = 0; x < 80; ++x)
    if (inFixture.Red(x, inY) != inBackdrop) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last + 1};
}

std::pair<int, int> ChangedRows(const ImageDrawFixture& inFixture, int inX, uint8_t inBackdrop = 200) {
  int first = -1, last = -1;
  for (int y = 0; y < 60; ++y)
    if (inFixture.Red(inX, y) != inBackdrop) {
      if (first < 0) first = y;
      last = y;
    }
  return {first, last + 1};
}

}  // namespace

TEST(GUIRendererTest, DrawImageShiftsByViewAndKeepsToTheClip) {
  struct Case {
    uint32_t view, count;
    int first;  // rectangle (10, 0, 20, 50) moved by trunc(ViewShift(5, view, count))
  };
  for (const Case& c : {Case{0, 3, 15}, Case{1, 3, 10}, Case{2, 3, 5}, Case{0, 1, 10}}) {
    ImageDrawFixture f;
    f.renderer->SetView(c.view, c.count);
    f.renderer->DrawImage(vek::Rect{10, 0, 20, 50}, Solid(10, 50, 90), false, true);
    EXPECT_EQ(ChangedColumns(f, 25), std::make_pair(c.first, c.first + 10)) << c.view << "/" << c.count;
    EXPECT_EQ(ChangedRows(f, c.first), std::make_pair(0, 50));
    EXPECT_EQ(f.Red(c.first, 0), 90);
    EXPECT_EQ(f.target.GetRow(0)[4 * c.first + 3], 255);
  }
  // Not shifted: the rectangle as given; the clip cuts it.
  ImageDrawFixture f;
  f.renderer->SetView(0, 3);
  f.renderer->SetClip(vek::Rect{0, 0, 14, 30});
  f.renderer->DrawImage(vek::Rect{10, 0, 20, 50}, Solid(10, 50, 90), false, false);
  EXPECT_EQ(ChangedColumns(f, 25), std::make_pair(10, 14));
  EXPECT_EQ(ChangedRows(f, 12), std::make_pair(0, 30));
  // Empty rectangles and invalid images draw nothing.
  ImageDrawFixture g;
  g.renderer->DrawImage(vek::Rect{10, 10, 10, 20}, Solid(4, 4, 90), false, false);
  g.renderer->DrawImage(vek::Rect{10, 10, 20, 10}, Solid(4, 4, 90), false, false);
  g.renderer->DrawImage(vek::Rect{10, 10, 20, 20}, Image(), false, false);
  EXPECT_EQ(ChangedRows(g, 15), std::make_pair(-1, 0));
}

TEST(GUIRendererTest, DrawImageOfAStripTakesTheMappedViewWidened) {
  // 900 columns, nine views of 100: red says which view, green the column inside it.
  const Image strip = MakeImage(900, 4, vek::gfx::PixelFormat_RGBA, [](int x, int) {
    return std::array<uint8_t, 4>{uint8_t(10 + 20 * (x / 100)), uint8_t(x % 100), 0, 255};
  });
  ImageDrawFixture f;
  f.renderer->SetView(1, 3);  // view 4 of the strip: columns 400 to 500
  f.renderer->DrawImage(vek::Rect{20, 10, 60, 20}, strip, true, false);
  // grow = 40 / 4 = 10: columns 10 to 69.
  EXPECT_EQ(ChangedColumns(f, 15), std::make_pair(10, 70));
  EXPECT_EQ(ChangedRows(f, 40), std::make_pair(10, 20));
  for (int x = 11; x < 69; ++x) EXPECT_EQ(f.Red(x, 15), 90) << x;
  EXPECT_LE(f.Green(10, 15), 2);
  EXPECT_GE(f.Green(69, 15), 97);
  for (int x = 11; x < 70; ++x) EXPECT_GE(f.Green(x, 15), f.Green(x - 1, 15));
}

TEST(GUIRendererTest, ShadowsAreBlackAtAQuarterOfTheAlphaMovedDown) {
  // 200 under black at alpha 255 >> 2 = 63: 200 * 192 / 255 = 150 (truncated).
  const Image opaque = MakeImage(12, 12, vek::gfx::PixelFormat_RGBA,
                                 [](int, int) { return std::array<uint8_t, 4>{255, 255, 255, 255}; });
  ImageDrawFixture f;
  f.renderer->DrawShadow(vek::Rect{10, 12, 22, 24}, opaque, false);  // dy = 12 / 12 = 1
  EXPECT_EQ(ChangedColumns(f, 18), std::make_pair(10, 22));
  EXPECT_EQ(ChangedRows(f, 15), std::make_pair(13, 25));
  EXPECT_EQ(f.Red(15, 13), 150);
  EXPECT_EQ(f.Green(15, 24), 150);

  // From a strip only the middle view casts a shadow (the others are transparent).
  const Image strip = MakeImage(36, 4, vek::gfx::PixelFormat_RGBA, [](int x, int) {
    return std::array<uint8_t, 4>{0, 0, 0, uint8_t(x / 4 == 4 ? 255 : 0)};
  });
  ImageDrawFixture g;
  g.renderer->DrawShadow(vek::Rect{20, 0, 40, 24}, strip, true);  // dy = 2, grow = 5
  EXPECT_EQ(ChangedRows(g, 30), std::make_pair(2, 26));
  for (int x = 17; x < 43; ++x) EXPECT_EQ(g.Red(x, 10), 150) << x;
  EXPECT_EQ(g.Red(14, 10), 200);
  EXPECT_EQ(g.Red(45, 10), 200);

  // Only an RGBA image has a shadow.
  ImageDrawFixture h;
  h.renderer->DrawShadow(vek::Rect{10, 12, 22, 24}, Solid(12, 12, 0), false);
  EXPECT_EQ(ChangedRows(h, 15), std::make_pair(-1, 0));
}

TEST(GUIRendererTest, SliderTrackIsDrawnInThreeSlices) {
  // Thirds of 10 columns with reds 50, 100 and 150.
  const Image track = MakeImage(30, 4, vek::gfx::PixelFormat_RGB, [](int x, int) {
    return std::array<uint8_t, 4>{uint8_t(50 * (x / 10 + 1)), 0, 0, 255};
  });
  struct Case {
    int height;
    int edges[4];  // L, L + h2, R - H + h2, R - H + 2 * h2 for L = 10, R = 70
  };
  for (const Case& c : {Case{10, {10, 15, 65, 70}}, Case{11, {10, 15, 64, 69}}}) {
    ImageDrawFixture f;
    const vek::Rect rect{10, 20, 70, 20 + c.height};
    f.renderer->DrawSliderBack(rect, vek::Rect{30, 20, 40, 20 + c.height}, track, Image(), false);
    const int y = 20 + c.height / 2;
    EXPECT_EQ(ChangedColumns(f, y), std::make_pair(c.edges[0], c.edges[3])) << c.height;
    EXPECT_EQ(ChangedRows(f, 40), std::make_pair(20, 20 + c.height));
    for (int i = 0; i < 3; ++i)
      for (int x = c.edges[i]; x < c.edges[i + 1]; ++x) EXPECT_EQ(f.Red(x, y), 50 * (i + 1)) << c.height << " " << x;
  }
}

TEST(GUIRendererTest, SliderThumbsAndBarsFollowTheThumbAndTheViewShift) {
  const Image thumb = MakeImage(30, 4, vek::gfx::PixelFormat_RGBA,
                                [](int, int) { return std::array<uint8_t, 4>{255, 255, 255, 255}; });
  const vek::Rect rect{10, 20, 70, 36}, knob{30, 20, 40, 36};  // cx = 35; view 0 of 3 shifts by 1
  struct Case {
    const char* what;
    bool front, bar;
    std::pair<int, int> columns;  // changed in row 30
    std::pair<int, int> rows;     // changed in column 32
    uint8_t red;                  // at (32, 30)
  };
  const Case cases[] = {
      // The thumb image moved right by trunc(ViewShift(1.6, 0, 3)) = 1.
      {"plain front", true, false, {31, 41}, {20, 36}, 255},
      // The slices over (11, 71), revealed up to cx + 1 = 36.
      {"bar front", true, true, {11, 36}, {20, 36}, 255},
      // The thumb's shadow 16 / 12 = 1 row down, unshifted.
      {"plain back", false, false, {30, 40}, {21, 37}, 150},
      // The slices' shadow 16 / 8 = 2 rows down, up to cx - 2 = 33, unshifted.
      {"bar back", false, true, {10, 33}, {22, 38}, 150},
  };
  for (const Case& c : cases) {
    ImageDrawFixture f;
    f.renderer->SetView(0, 3);
    if (c.front) f.renderer->DrawSliderFront(rect, knob, Image(), thumb, c.bar);
    else f.renderer->DrawSliderBack(rect, knob, Image(), thumb, c.bar);
    EXPECT_EQ(ChangedColumns(f, 30), c.columns) << c.what;
    EXPECT_EQ(ChangedRows(f, 32), c.rows) << c.what;
    EXPECT_EQ(f.Red(32, 30), c.red) << c.what;
  }
}
