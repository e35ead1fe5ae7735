#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace gdi = platform::gdi;

namespace {

struct MemoryDC {
  MemoryDC() : dc(gdi::CreateCompatibleDC(nullptr)) {}
  ~MemoryDC() { gdi::DeleteDC(dc); }
  gdi::HDC dc;
};

gdi::HFONT MakeFont(const char16_t* inFace, int inHeight, int inWeight = gdi::FW_NORMAL) {
  return gdi::CreateFontW(inHeight, 0, 0, 0, inWeight, 0, 0, 0, gdi::DEFAULT_CHARSET, gdi::OUT_DEFAULT_PRECIS,
                          gdi::CLIP_DEFAULT_PRECIS, gdi::ANTIALIASED_QUALITY, gdi::VARIABLE_PITCH, inFace);
}

}  // namespace

TEST(GdiFontTest, SegoeUIResolvesToTheConfiguredSubstitute) {
  EXPECT_EQ(gdi::GetFaceSubstitute("Segoe UI"), "DejaVu Sans");
  EXPECT_EQ(gdi::GetFaceSubstitute("SEGOE UI"), "DejaVu Sans");
  gdi::SetFaceSubstitute("Lumora Test Face", "DejaVu Sans Mono");
  EXPECT_EQ(gdi::GetFaceSubstitute("lumora test face"), "DejaVu Sans Mono");
  EXPECT_EQ(gdi::GetFaceSubstitute("Other"), "Other");
}

TEST(GdiFontTest, MetricsExtentsAndDrawing) {
  MemoryDC memory;
  EXPECT_EQ(gdi::GetDeviceCaps(memory.dc, gdi::LOGPIXELSY), 96);
  gdi::HFONT font = MakeFont(u"Segoe UI", -16, gdi::FW_BOLD);
  ASSERT_NE(font, nullptr);
  gdi::SelectObject(memory.dc, font);
  gdi::TEXTMETRICA metrics;
  ASSERT_TRUE(gdi::GetTextMetricsA(memory.dc, &metrics));
  // A 16-pixel em: cell height a little larger, as GDI's tmHeight is.
  EXPECT_GE(metrics.tmHeight, 16);
  EXPECT_LE(metrics.tmHeight, 24);
  EXPECT_EQ(metrics.tmAscent + metrics.tmDescent, metrics.tmHeight);
  EXPECT_GT(metrics.tmMaxCharWidth, 8);

  gdi::SIZE wide, narrow;
  const char16_t w = u'W', i = u'i';
  ASSERT_TRUE(gdi::GetTextExtentPoint32W(memory.dc, &w, 1, &wide));
  ASSERT_TRUE(gdi::GetTextExtentPoint32W(memory.dc, &i, 1, &narrow));
  EXPECT_GT(wide.cx, narrow.cx);
  EXPECT_EQ(wide.cy, metrics.tmHeight);

  gdi::BITMAPINFO info;
  info.bmiHeader.biWidth = 40;
  info.bmiHeader.biHeight = -30;
  void* bits = nullptr;
  gdi::HBITMAP bitmap = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_NE(bits, nullptr);
  gdi::SelectObject(memory.dc, bitmap);
  gdi::SetTextColor(memory.dc, gdi::RGB(255, 255, 255));
  gdi::SetBkColor(memory.dc, gdi::RGB(0, 0, 0));
  ASSERT_TRUE(gdi::ExtTextOutW(memory.dc, 0, 0, gdi::ETO_OPAQUE, nullptr, &w, 1, nullptr));
  // White on black: ink only inside the character's cell, grey levels equal in B, G and R.
  const uint32_t* pixels = static_cast<const uint32_t*>(bits);
  int inked = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint32_t p = pixels[y * 40 + x];
      if (!p) continue;
      ++inked;
      EXPECT_LT(x, wide.cx + 1);
      EXPECT_LT(y, metrics.tmHeight);
      EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
      EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    }
  EXPECT_GT(inked, 20);
  gdi::DeleteObject(bitmap);
  gdi::DeleteObject(font);
}

TEST(GdiFontTest, CharactersWithoutAGlyphFailAndTheDefaultCharacterNever) {
  MemoryDC memory;
  gdi::HFONT font = MakeFont(u"Segoe UI", -20);
  ASSERT_NE(font, nullptr);
  gdi::SelectObject(memory.dc, font);
  gdi::TEXTMETRICA metrics;
  ASSERT_TRUE(gdi::GetTextMetricsA(memory.dc, &metrics));
  gdi::SIZE size;
  const char16_t missing = 0xFFFF;
  EXPECT_FALSE(gdi::GetTextExtentPoint32W(memory.dc, &missing, 1, &size));
  const char16_t fallback = char16_t(metrics.tmDefaultChar);
  ASSERT_TRUE(gdi::GetTextExtentPoint32W(memory.dc, &fallback, 1, &size));
  EXPECT_GT(size.cx, 0);
  gdi::DeleteObject(font);
}

TEST(GdiFontTest, AFaceThatIsNotInstalledFallsBackToAnotherFace) {
  gdi::HFONT font = MakeFont(u"No Such Face Anywhere", -12);
  ASSERT_NE(font, nullptr);
  gdi::DeleteObject(font);
}

TEST(GdiFontTest, RasterisingIsCounted) {
  MemoryDC memory;
  gdi::HFONT font = MakeFont(u"Segoe UI", -12);
  ASSERT_NE(font, nullptr);
  gdi::SelectObject(memory.dc, font);
  const uint64_t before = gdi::GetRasteriserCallCount();
  gdi::SIZE size;
  const char16_t a = u'a';
  ASSERT_TRUE(gdi::GetTextExtentPoint32W(memory.dc, &a, 1, &size));
  EXPECT_GT(gdi::GetRasteriserCallCount(), before);
  gdi::DeleteObject(font);
}

TEST(GdiFontTest, BadArgumentsAreRefused) {
  gdi::BITMAPINFO info;
  info.bmiHeader.biWidth = 0;
  info.bmiHeader.biHeight = -10;
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  info.bmiHeader.biWidth = 10;
  info.bmiHeader.biBitCount = 24;
  EXPECT_EQ(gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  gdi::TEXTMETRICA metrics;
  MemoryDC memory;
  EXPECT_FALSE(gdi::GetTextMetricsA(memory.dc, &metrics));  // no font selected
  EXPECT_FALSE(gdi::ExtTextOutW(memory.dc, 0, 0, 0, nullptr, u"a", 1, nullptr));
  EXPECT_EQ(gdi::GetDeviceCaps(nullptr, gdi::LOGPIXELSY), 0);
}
