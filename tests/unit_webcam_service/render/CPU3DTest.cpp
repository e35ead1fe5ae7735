#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/Gfx3D.h"
#include "unit_webcam_service/render/MyCPU3D.h"
#include "unit_webcam_service/render/PackedPixel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using lumora::CPU3D;
using vek::gfx::Image;
using vek::gfx::IntRect;

namespace {

std::unique_ptr<CPU3D> DeviceOn(Image& ioTarget) {
  std::unique_ptr<CPU3D> device(CPU3D::Create(ioTarget.GetFormat()));
  if (device) device->SetTarget(&ioTarget);
  return device;
}

}  // namespace

TEST(CPU3DTest, DevicesForTheFivePackedTypesWithIncreasingGenerations) {
  int previous = 0;
  for (int format : {1, 2, 5, 8, 9}) {
    std::unique_ptr<CPU3D> device(CPU3D::Create(format));
    ASSERT_TRUE(device) << format;
    ASSERT_NE(device->GetGUIRenderer(), nullptr);
    if (previous) { EXPECT_EQ(device->GetTextureGeneration(), previous + 1); }
    previous = device->GetTextureGeneration();
  }
  EXPECT_EQ(CPU3D::Create(3), nullptr);
  EXPECT_EQ(CPU3D::Create(0), nullptr);
  EXPECT_EQ(vek::gfx::GUIRenderer::Create(3), nullptr);
}

TEST(CPU3DTest, FillColoursPerPixelType) {
  struct Case {
    int format;
    uint32_t colour;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {8, 0xff808080, {0x80, 0x80, 0x80, 0xFF}}, {1, 0x40102030, {0x10, 0x20, 0x30, 0x40}},
      {8, 0x40102030, {0x30, 0x20, 0x10, 0x40}}, {2, 0xff102030, {0x10, 0x20, 0x30}},
      {9, 0xff102030, {0x30, 0x20, 0x10}},       {5, 0xff808080, {0x10, 0x84}},
      {5, 0xffe8e8e8, {0x5D, 0xEF}},             {5, 0xfff8f8f8, {0xDF, 0xFF}},
  };
  for (const Case& c : cases) {
    Image target(7, 3, c.format);
    std::unique_ptr<CPU3D> device = DeviceOn(target);
    EXPECT_TRUE(device->FillRect(c.colour, IntRect{0, 0, 7, 3}, true));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x)
        EXPECT_EQ(0, std::memcmp(target.GetRow(y) + x * c.bytes.size(), c.bytes.data(), c.bytes.size()))
            << c.format << " " << std::hex << c.colour;
  }
}

TEST(CPU3DTest, OutlinesClippingAndEmptyRectangles) {
  Image target(30, 30, vek::gfx::PixelFormat_BGR);
  std::memset(target.GetWritablePixels(), 0, target.GetStride() * 30);
  std::unique_ptr<CPU3D> device = DeviceOn(target);
  EXPECT_TRUE(device->FillRect(0xffffffff, IntRect{10, 10, 20, 20}, false));
  int written = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool set = target.GetRow(y)[3 * x] != 0;
      written += set;
      const bool border = x >= 10 && x < 20 && y >= 10 && y < 20 && (x == 10 || x == 19 || y == 10 || y == 19);
      EXPECT_EQ(set, border) << x << "," << y;
    }
  EXPECT_EQ(written, 36);
  EXPECT_TRUE(device->FillRect(0xff0000ff, IntRect{5, 0, 5, 30}, true));   // right <= left
  EXPECT_TRUE(device->FillRect(0xff0000ff, IntRect{25, 25, 90, 90}, true));  // clipped at the edges
  EXPECT_EQ(target.GetRow(29)[3 * 29], 0xFF);
  EXPECT_EQ(target.GetRow(24)[3 * 29], 0);
  EXPECT_TRUE(device->Clear());
  EXPECT_EQ(target.GetRow(29)[3 * 29], 0);
}

// Two views composed one after the other into a BGRA pair.
struct ComposeFixture {
  explicit ComposeFixture(uint32_t inLayout, int inOriginX = 0, int inWidth = 4) : target(inWidth, 2, 8) {
    uint8_t* p = target.GetWritablePixels();
    for (size_t i = 0; i < size_t(target.GetStride()) * 2; ++i) p[i] = 0x77;
    device = DeviceOn(target);
    lumora::DisplayConfig config;
    config.mLayoutFlags = inLayout;
    config.mViewCount = 2;
    device->SetDisplayConfig(config);
    device->SetOutputOrigin(inOriginX, 0);
    for (int view = 0; view < 2; ++view) {
      EXPECT_TRUE(device->BeginView(view, true));
      EXPECT_NE(device->GetCurrentTarget(), &target);
      device->FillRect(view == 0 ? 0x01AABBCC : 0x02112233, IntRect{0, 0, inWidth, 2}, true);
      EXPECT_TRUE(device->ComposeView());
      EXPECT_EQ(device->GetCurrentTarget(), &target);
    }
  }
  const uint8_t* Pixel(int x, int y) const { return target.GetRow(y) + 4 * x; }
  Image target;
  std::unique_ptr<CPU3D> device;
};

TEST(CPU3DTest, ComposeColourSplitTakesRedFromTheFirstViewAndKeepsAlpha) {
  ComposeFixture f(0x100);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = f.Pixel(x, y);
      EXPECT_EQ(p[2], 0xAA);  // red of view 0
      EXPECT_EQ(p[1], 0x22);  // green and blue of view 1
      EXPECT_EQ(p[0], 0x33);
      EXPECT_EQ(p[3], 0x77);  // the target's own alpha
    }
}

TEST(CPU3DTest, ComposeColumnAlternationSwapsWithAnOddOrigin) {
  for (int origin : {0, 1}) {
    ComposeFixture f(0x701, origin);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool fromFirst = ((x + origin) & 1) == 0;
        EXPECT_EQ(f.Pixel(x, y)[0], fromFirst ? 0xCC : 0x33) << origin << " " << x;
        EXPECT_EQ(f.Pixel(x, y)[3], 0x77);
      }
  }
  // Odd width: the next row starts with the mask the previous one ended with.
  ComposeFixture odd(0x701, 0, 3);
  EXPECT_EQ(odd.Pixel(0, 0)[0], 0xCC);
  EXPECT_EQ(odd.Pixel(0, 1)[0], 0x33);
  // Row alternation alone.
  ComposeFixture rows(0x702);
  EXPECT_EQ(rows.Pixel(2, 0)[1], 0xBB);
  EXPECT_EQ(rows.Pixel(2, 1)[1], 0x22);
}

TEST(CPU3DTest, ViewsTextModeFlagsAndGenerations) {
  Image target(8, 8, 8);
  std::unique_ptr<CPU3D> device = DeviceOn(target);
  lumora::DisplayConfig config;
  config.mViewCount = 2;
  config.mLayoutFlags = 0x103;
  device->SetDisplayConfig(config);
  EXPECT_FALSE(device->BeginView(2, false));  // out of range, still selected
  EXPECT_EQ(device->GetCurrentTarget(), &target);
  EXPECT_EQ(device->GetTextMode(), 3);
  device->EnableTextMode(false);
  EXPECT_EQ(device->GetTextMode(), 0);
  const int generation = device->GetTextureGeneration();
  device->SetRenderFlags(0x100);
  EXPECT_EQ(device->GetTextureGeneration(), generation);
  device->SetRenderFlags(0x180);
  EXPECT_GT(device->GetTextureGeneration(), generation);
  const int second = device->GetTextureGeneration();
  device->ToggleHighQuality();
  EXPECT_EQ(device->GetRenderFlags(), 0x100u);
  EXPECT_GT(device->GetTextureGeneration(), second);
  config.mDisplayMode = 13;
  device->SetDisplayConfig(config);
  EXPECT_FALSE(device->SupportsDisplayMode());
}

TEST(CPU3DTest, TexturesAreCreatedOnLookupAndGreyAlphaPagesBecomeRGBA) {
  Image target(8, 8, 8);
  std::unique_ptr<CPU3D> device = DeviceOn(target);
  EXPECT_FALSE(device->HasTexture(7));
  EXPECT_NE(device->GetTextureImage(7), nullptr);
  EXPECT_TRUE(device->HasTexture(7));
  vek::Colour white(1, 1, 1);
  EXPECT_FALSE(device->DrawTexture(7, 0, 0, nullptr, &white));
  IntRect rect{0, 0, 1, 1};
  EXPECT_FALSE(device->DrawGlyphRun(7, 1, 0, 0, &rect, &white));
  EXPECT_FALSE(device->DrawGlyphRun(99, 1, 0, 0, &rect, &white));
  EXPECT_FALSE(device->DrawGlyphRun(7, 1, 0, 0, nullptr, &white));

  Image page(512, 512, vek::gfx::PixelFormat_GreyAlpah8);
  EXPECT_TRUE(device->UploadTexture(1234, page));
  const Image* stored = device->GetTextureImage(1234);
  EXPECT_EQ(stored->GetFormat(), vek::gfx::PixelFormat_RGBA);
  EXPECT_EQ(stored->GetWidth(), 512u);
  Image other(4, 4, vek::gfx::PixelFormat_BGRA);
  device->UploadTexture(5, other);
  EXPECT_EQ(device->GetTextureImage(5)->GetPixels(), other.GetPixels());  // shared, not copied
}

TEST(CPU3DTest, DrawTextureClipsToTheGUIClipAndGlyphRunsAdvanceByWidths) {
  Image target(100, 100, vek::gfx::PixelFormat_BGRA);
  std::memset(target.GetWritablePixels(), 0, size_t(target.GetStride()) * 100);
  std::unique_ptr<CPU3D> device = DeviceOn(target);
  device->GetGUIRenderer()->Begin(2, vek::Rect{0, 0, 100, 100}, &target);
  // Texture columns 0..15 opaque in rows 0..15; the alpha of column c is c * 16 + 15.
  Image texture(16, 16, vek::gfx::PixelFormat_GreyAlpah8);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      texture.GetWritableRow(y)[2 * x] = 255;
      texture.GetWritableRow(y)[2 * x + 1] = uint8_t(x * 16 + 15);
    }
  device->UploadTexture(1, texture);
  vek::Colour red(1, 0, 0);
  EXPECT_TRUE(device->DrawTexture(1, -4, 0, nullptr, &red));
  // Target column x shows texture column x + 4 (more red further right); nothing past column 11.
  EXPECT_EQ(target.GetRow(0)[4 * 11 + 2], 255);
  EXPECT_EQ(target.GetRow(0)[4 * 12 + 2], 0);
  EXPECT_EQ(target.GetRow(16)[4 * 0 + 2], 0);
  EXPECT_GT(target.GetRow(0)[4 * 1 + 2], target.GetRow(0)[4 * 0 + 2]);
  EXPECT_NEAR(target.GetRow(0)[2], 4 * 16 + 15, 1);
  EXPECT_EQ(target.GetRow(0)[1], 0);  // only red

  std::memset(target.GetWritablePixels(), 0, size_t(target.GetStride()) * 100);
  const IntRect rects[2] = {{15, 0, 16, 1}, {15, 0, 16, 1}};
  EXPECT_TRUE(device->DrawGlyphRun(1, 2, 50, 50, rects, &red));
  EXPECT_EQ(target.GetRow(50)[4 * 50 + 2], 255);
  EXPECT_EQ(target.GetRow(50)[4 * 51 + 2], 255);
  EXPECT_EQ(target.GetRow(50)[4 * 52 + 2], 0);
}

TEST(CPU3DTest, DrawTextureWithoutColourBlendsTheTextureItself) {
  Image target(100, 100, vek::gfx::PixelFormat_BGRA);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = target.GetWritableRow(y) + 4 * x;
      p[0] = p[1] = 0, p[2] = 100, p[3] = 255;
    }
  std::unique_ptr<CPU3D> device = DeviceOn(target);
  device->GetGUIRenderer()->Begin(2, vek::Rect{0, 0, 100, 100}, &target);
  // RGB texel (x, y) = (16x, 16y, 7).
  Image texture(16, 16, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* t = texture.GetWritableRow(y) + 3 * x;
      t[0] = uint8_t(16 * x), t[1] = uint8_t(16 * y), t[2] = 7;
    }
  device->UploadTexture(3, texture);
  EXPECT_TRUE(device->DrawTexture(3, -4, 0, nullptr, nullptr));
  // Source columns 4..15 land in target columns 0..11, copied (the texture has no alpha).
  for (int y : {0, 15})
    for (int x : {0, 11}) {
      const uint8_t* p = target.GetRow(y) + 4 * x;
      EXPECT_EQ(p[0], 7);
      EXPECT_EQ(p[1], 16 * y);
      EXPECT_EQ(p[2], 16 * (x + 4));
      EXPECT_EQ(p[3], 255);
    }
  EXPECT_EQ(target.GetRow(0)[4 * 12], 0);
  EXPECT_EQ(target.GetRow(16)[0], 0);

  // A source rectangle and a clip that cuts it on the right and at the bottom.
  device->GetGUIRenderer()->SetClip(vek::Rect{0, 0, 52, 42});
  const IntRect source{2, 3, 8, 9};
  EXPECT_TRUE(device->DrawTexture(3, 50, 40, &source, nullptr));
  EXPECT_EQ(target.GetRow(41)[4 * 51 + 2], 16 * 3);
  EXPECT_EQ(target.GetRow(41)[4 * 51 + 1], 16 * 4);
  EXPECT_EQ(target.GetRow(42)[4 * 51 + 2], 100);
  EXPECT_EQ(target.GetRow(41)[4 * 52 + 2], 100);

  // An RGBA texel at alpha 128 over red 100: 100 * 127 / 255 + 200 * 128 / 255 = 49 + 100;
  // alpha 255 * 127 / 255 + 128 * 128 / 255 = 127 + 64.
  Image translucent(1, 1, vek::gfx::PixelFormat_RGBA);
  uint8_t* t = translucent.GetWritableRow(0);
  t[0] = 200, t[1] = 0, t[2] = 0, t[3] = 128;
  device->UploadTexture(4, translucent);
  EXPECT_TRUE(device->DrawTexture(4, 30, 30, nullptr, nullptr));
  const uint8_t* p = target.GetRow(30) + 4 * 30;
  EXPECT_EQ(p[2], 149);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[3], 191);
  // Outside the clip: nothing drawn, still true.
  EXPECT_TRUE(device->DrawTexture(4, 60, 60, nullptr, nullptr));
  EXPECT_EQ(target.GetRow(60)[4 * 60 + 2], 100);
}

TEST(CPU3DTest, RGB565DesaturationTable) {
  std::unique_ptr<CPU3D> device(CPU3D::Create(5));
  auto* rgb565 = static_cast<lumora::MyCPU3D<lumora::PackedPixel<5>>*>(device.get());
  lumora::DisplayConfig config;
  device->SetDisplayConfig(config);
  EXPECT_TRUE(rgb565->GetDesaturationTable().empty());
  config.mDesaturation[1] = 1.0;
  device->SetDisplayConfig(config);
  const std::vector<uint16_t>& table = rgb565->GetDesaturationTable();
  ASSERT_EQ(table.size(), 65536u);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[0xFFFF], 0xFFDF);
  EXPECT_EQ(table[0xF800], 0x528A);
  EXPECT_EQ(table[0x001F], 0x528A);
  config.mDesaturation[1] = 0.0;
  device->SetDisplayConfig(config);  // s <= 0 keeps the table
  EXPECT_EQ(rgb565->GetDesaturationTable().size(), 65536u);
}
