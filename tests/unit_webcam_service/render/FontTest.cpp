#include "FontTestSupport.h"

#include "unit_webcam_service/render/FontCache.h"
#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/MyFont.h"

#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using lumora::FontCache;
using lumora::GfxFont;
using lumora::MyFont;

namespace {

MyFont* GetFont(const char* inFace, int inSize, unsigned inStyle) {
  return dynamic_cast<MyFont*>(GfxFont::Get(vek::MBString(inFace), inSize, inStyle));
}

}  // namespace

TEST(FontCacheTest, OneFontPerLowerCasedNameSizeAndStyle) {
  MyFont* font = GetFont("Segoe UI", 20, 1);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(GetFont("Segoe UI", 20, 1), font);
  EXPECT_EQ(FontCache::Instance().GetUseCount(font), 2);
  EXPECT_EQ(GetFont("SEGOE UI", 20, 1), font);
  MyFont* regular = GetFont("Segoe UI", 20, 0);
  EXPECT_NE(regular, font);
  // 20 points at 96 pixels per inch: a 27-pixel em; the cell is taller.
  EXPECT_GE(font->GetLineHeight(), 27);
  EXPECT_EQ(font->GetPointSize(), 20);
  font->AddRef();
  EXPECT_EQ(FontCache::Instance().GetUseCount(font), 4);
  for (int i = 0; i < 4; ++i) font->Release();
  regular->Release();
  EXPECT_EQ(FontCache::Instance().GetUseCount(font), 0);
  EXPECT_EQ(FontCache::Instance().GetIdleCount(), 2u);
}

TEST(FontCacheTest, IdleFontsStayCachedWithTheirGlyphs) {
  MyFont* font = GetFont("Segoe UI", 14, 1);
  ASSERT_NE(font, nullptr);
  EXPECT_GT(font->GetTextWidth(vek::MBString("Webcam busy")), 0);
  const size_t glyphs = font->GetGlyphCount();
  font->Release();
  const uint64_t calls = platform::gdi::GetRasteriserCallCount();
  EXPECT_EQ(GetFont("Segoe UI", 14, 1), font);
  EXPECT_GT(font->GetTextWidth(vek::MBString("Webcam busy")), 0);
  EXPECT_EQ(font->GetGlyphCount(), glyphs);
  EXPECT_EQ(platform::gdi::GetRasteriserCallCount(), calls);
  font->Release();
}

TEST(FontCacheTest, ReleasingTheLastUseTrimsTheOldestIdleFontAbove20) {
  if (FontCache::Instance().GetFontCount() != 0) GTEST_SKIP() << "needs a cache of its own (ctest runs tests alone)";
  std::vector<GfxFont*> fonts;
  for (int size = 8; size < 29; ++size) fonts.push_back(GfxFont::Get(vek::MBString("Segoe UI"), size, 0));
  EXPECT_EQ(FontCache::Instance().GetFontCount(), 21u);
  fonts[5]->Release();
  EXPECT_EQ(FontCache::Instance().GetFontCount(), 20u);
  EXPECT_EQ(FontCache::Instance().GetUseCount(fonts[5]), -1);
  fonts[6]->Release();  // 20 cached: stays idle
  EXPECT_EQ(FontCache::Instance().GetFontCount(), 20u);
  EXPECT_EQ(FontCache::Instance().GetUseCount(fonts[6]), 0);
}

TEST(FontTest, CoverageTable) {
  const uint8_t* table = lumora::GetCoverageTable();
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[117], 0);
  EXPECT_EQ(table[128], 19);
  EXPECT_EQ(table[200], 150);
  EXPECT_EQ(table[254], 253);
  EXPECT_EQ(table[255], 255);
}

TEST(FontTest, PagesPackGlyphsOnShelvesWithIdsFrom1234) {
  MyFont* font = GetFont("Segoe UI", 12, 0);
  ASSERT_NE(font, nullptr);
  const lumora::GlyphInfo a = font->GetGlyph('A');
  const lumora::GlyphInfo b = font->GetGlyph('B');
  // The process's first page (ctest runs each test alone) takes id 1234.
  if (FontCache::Instance().GetFontCount() == 1) { EXPECT_EQ(a.textureId, 1234); }
  EXPECT_GE(a.textureId, 1234);
  EXPECT_EQ(a.pageIndex, 0);
  EXPECT_EQ(a.x0, 0);
  EXPECT_EQ(a.y0, 0);
  EXPECT_EQ(b.x0, a.x1);  // no gaps
  EXPECT_EQ(b.y0, 0);
  EXPECT_EQ(a.y1 - a.y0, font->GetLineHeight());
  EXPECT_GT(a.advance, 0);
  EXPECT_EQ(font->GetPages()[0].mImage.GetWidth(), 512u);
  EXPECT_EQ(font->GetPages()[0].mImage.GetFormat(), vek::gfx::PixelFormat_GreyAlpah8);
  // A glyph is white with the coverage as alpha, and has ink.
  const vek::gfx::Image& page = font->GetPages()[0].mImage;
  int ink = 0;
  for (int y = a.y0; y < a.y1; ++y)
    for (int x = a.x0; x < a.x1; ++x) {
      EXPECT_EQ(page.GetRow(y)[2 * x], 255);
      ink += page.GetRow(y)[2 * x + 1] != 0;
    }
  EXPECT_GT(ink, 10);
  // Enough glyphs to fill a shelf start the next one below it.
  for (char16_t c = 0x100; c < 0x180; ++c) font->GetGlyph(c);
  EXPECT_GT(font->GetPages()[0].mShelfTop, 0);
  font->Release();
}

TEST(FontTest, TextureIdsOfADeletedFontAreHandedOutAgainFirstInFirstOut) {
  const int first = lumora::TakePageTextureId();
  const int second = lumora::TakePageTextureId();
  lumora::GiveBackPageTextureId(second);
  lumora::GiveBackPageTextureId(first);
  EXPECT_EQ(lumora::TakePageTextureId(), second);
  EXPECT_EQ(lumora::TakePageTextureId(), first);
  EXPECT_EQ(lumora::TakePageTextureId(), second + 1);
}

TEST(FontTest, CharactersWithoutAGlyphUseTheDefaultGlyphWithoutNewPages) {
  MyFont* font = GetFont("Segoe UI", 16, 0);
  ASSERT_NE(font, nullptr);
  const lumora::GlyphInfo fallback = font->GetGlyph(font->GetDefaultCharacter());
  EXPECT_GT(fallback.x1, fallback.x0);
  const size_t pages = font->GetPages().size();
  for (int i = 0; i < 3; ++i) {
    const lumora::GlyphInfo missing = font->GetGlyph(0xFFFF);
    EXPECT_EQ(missing.x0, fallback.x0);
    EXPECT_EQ(missing.y0, fallback.y0);
    EXPECT_EQ(missing.textureId, fallback.textureId);
  }
  EXPECT_EQ(font->GetPages().size(), pages);
  const uint64_t calls = platform::gdi::GetRasteriserCallCount();
  font->GetGlyph(0xFFFF);
  EXPECT_EQ(platform::gdi::GetRasteriserCallCount(), calls);
  font->Release();
}

TEST(FontTest, RowPairGlyphsForRowInterleavedOutputs) {
  MyFont* font = GetFont("Segoe UI", 18, 0);
  ASSERT_NE(font, nullptr);
  vek::gfx::Image plain, pairs;
  int advance = 0;
  ASSERT_TRUE(font->RenderGlyph('g', plain, &advance));
  ASSERT_TRUE(font->RenderGlyph('g' | (1 << 30), pairs, &advance));
  ASSERT_EQ(plain.GetHeight(), pairs.GetHeight());
  bool differ = false;
  for (uint32_t y = 0; y + 1 < pairs.GetHeight(); y += 2) {
    EXPECT_EQ(0, std::memcmp(pairs.GetRow(int(y)), pairs.GetRow(int(y) + 1), 2 * pairs.GetWidth()));
    differ |= std::memcmp(plain.GetRow(int(y)), plain.GetRow(int(y) + 1), 2 * plain.GetWidth()) != 0;
  }
  EXPECT_TRUE(differ);

  // A device with row alternation selects the variant; both stay cached.
  vek::gfx::Image target(200, 60, vek::gfx::PixelFormat_BGRA);
  CountingDevice device;
  device.SetTarget(&target);
  device.GetGUIRenderer()->Begin(2, vek::Rect{0, 0, 200, 60}, &target);
  lumora::DisplayConfig config;
  config.mLayoutFlags = 0x702;
  device.SetDisplayConfig(config);
  vek::Colour white(1, 1, 1);
  font->DrawTextLines(&device, vek::MBString("gg"), 0, 0, &white);
  EXPECT_EQ(lumora::GetGlyphVariant(), 1 << 30);
  const size_t count = font->GetGlyphCount();
  font->DrawTextLines(nullptr, vek::MBString("gg"), 0, 0, &white);
  EXPECT_EQ(lumora::GetGlyphVariant(), 0);
  EXPECT_EQ(font->GetGlyphCount(), count + 1);
  font->Release();
}

TEST(FontTest, DevicesGetPagesUploadedAndTheFontDetachesOnceWhenTheDeviceGoes) {
  MyFont* font = GetFont("Segoe UI", 24, 1);
  ASSERT_NE(font, nullptr);
  vek::gfx::Image target(400, 100, vek::gfx::PixelFormat_BGRA);
  vek::Colour black(0, 0, 0);
  {
    CountingDevice device;
    device.SetTarget(&target);
    device.GetGUIRenderer()->Begin(2, vek::Rect{0, 0, 400, 100}, &target);
    font->DrawTextLines(&device, vek::MBString("No webcam"), 10, 10, &black);
    EXPECT_EQ(font->GetDevice(), &device);
    EXPECT_EQ(device.uploads.size(), 1u);
    EXPECT_EQ(device.runs, 1);
    EXPECT_EQ(device.glyphs, 9);
    font->DrawTextLines(&device, vek::MBString("No webcam"), 10, 40, &black);
    EXPECT_EQ(device.uploads.size(), 1u);  // nothing new on the page
    font->DrawTextLines(&device, vek::MBString("Xyz"), 10, 70, &black);
    EXPECT_EQ(device.uploads.size(), 2u);
    // What the device's destruction does first: one texture release per allocated page.
    device.DetachRegisteredResources();
    EXPECT_EQ(device.releases, (std::vector<int>{font->GetPages()[0].mTextureId}));
    EXPECT_EQ(font->GetDevice(), nullptr);
  }
  EXPECT_EQ(font->GetDevice(), nullptr);
  CountingDevice second;
  second.SetTarget(&target);
  second.GetGUIRenderer()->Begin(2, vek::Rect{0, 0, 400, 100}, &target);
  font->DrawTextLines(&second, vek::MBString("No"), 0, 0, &black);
  EXPECT_EQ(second.uploads.size(), 1u);  // a new generation: uploaded again
  font->Release();
}
