#include "unit_webcam_service/render/CPUGUIRenderer.h"
#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/PackedPixel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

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
