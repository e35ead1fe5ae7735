#include "FontTestSupport.h"

#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/MyFont.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

using lumora::MyFont;
using vek::MBString;
using vek::gfx::IntRect;

namespace {

class TextLayoutTest : public ::testing::Test {
protected:
  void SetUp() override {
    mFont = dynamic_cast<MyFont*>(lumora::GfxFont::Get(MBString("Segoe UI"), 16, 0));
    ASSERT_NE(mFont, nullptr);
  }
  void TearDown() override {
    if (mFont) mFont->Release();
  }
  std::vector<MBString> Split(const std::vector<MBString>& inLines, int inWidth, bool& outWrapped) {
    std::vector<MBString> pieces;
    outWrapped = false;
    mFont->SplitText(inLines, pieces, inWidth, &outWrapped);
    return pieces;
  }
  int Width(const char* inText) { return mFont->GetTextWidth(MBString(inText)); }
  MyFont* mFont = nullptr;
};

bool SavePNG(const vek::gfx::Image& inImage, const std::string& inPath) {
  FILE* file = std::fopen(inPath.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, inImage.GetWidth(), inImage.GetHeight(), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) png_write_row(png, inImage.GetRow(int(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace

TEST_F(TextLayoutTest, LineWidths) {
  EXPECT_EQ(Width(""), 0);
  const lumora::GlyphInfo& w = mFont->GetGlyph('W');
  EXPECT_EQ(Width("W"), w.x1 - w.x0);
  EXPECT_EQ(Width("WW"), w.advance + (w.x1 - w.x0));
}

TEST_F(TextLayoutTest, BreakingAtSpacesAndInsideWords) {
  bool wrapped = true;
  // A width that ends inside the second word: the space stays with the first piece.
  std::vector<MBString> pieces = Split({MBString("Hello world")}, Width("Hello wo"), wrapped);
  EXPECT_EQ(pieces, (std::vector<MBString>{MBString("Hello "), MBString("world")}));
  EXPECT_FALSE(wrapped);
  // A width that ends exactly before the space: no break character before it, so the word is cut.
  pieces = Split({MBString("Hello hello")}, Width("Hello"), wrapped);
  EXPECT_EQ(pieces, (std::vector<MBString>{MBString("Hello"), MBString("hello")}));
  EXPECT_TRUE(wrapped);
  pieces = Split({MBString("MMMMMMMMMMMM")}, Width("MMMMM"), wrapped);
  EXPECT_EQ(pieces, (std::vector<MBString>{MBString("MMMMM"), MBString("MMMMM"), MBString("MM")}));
  EXPECT_TRUE(wrapped);
  pieces = Split({MBString("abc"), MBString(""), MBString("d")}, 0, wrapped);
  EXPECT_EQ(pieces, (std::vector<MBString>{MBString("a"), MBString("b"), MBString("c"), MBString("d")}));
  pieces = Split({MBString("Hello world")}, 10000, wrapped);
  EXPECT_EQ(pieces.size(), 1u);
  EXPECT_FALSE(wrapped);
}

TEST_F(TextLayoutTest, MeasuringWithAndWithoutAWidth) {
  const int lh = mFont->GetLineHeight();
  int width = -1, height = -1;
  bool wrapped = true;
  mFont->MeasureText({MBString("Hello"), MBString(""), MBString("Hi")}, &width, &height, 0, &wrapped);
  EXPECT_EQ(width, Width("Hello"));
  EXPECT_EQ(height, 3 * lh);
  EXPECT_TRUE(wrapped);  // untouched
  mFont->MeasureText({MBString("Hello"), MBString(""), MBString("Hi")}, &width, &height, 1000, &wrapped);
  EXPECT_EQ(height, 2 * lh);
  EXPECT_FALSE(wrapped);
  mFont->MeasureText({}, &width, &height, 0, nullptr);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

TEST(AlignRectTest, PlacesBoxesByFlags) {
  struct Case {
    IntRect rect;
    int w, h, align;
    IntRect expected;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, 5, 2, 3, {3, 0, 8, 10}},   {{0, 0, 9, 10}, 4, 2, 3, {2, 0, 6, 10}},
      {{0, 0, 10, 10}, 5, 2, 1, {0, 0, 5, 10}},   {{0, 0, 10, 10}, 5, 2, 2, {5, 0, 10, 10}},
      {{0, 0, 10, 10}, 5, 2, 4, {0, 0, 10, 2}},   {{0, 0, 10, 10}, 5, 2, 8, {0, 8, 10, 10}},
      {{0, 0, 10, 10}, 5, 3, 12, {0, 4, 10, 7}},  {{2, 2, 4, 4}, 10, 10, 15, {-2, -2, 8, 8}},
  };
  for (const Case& c : cases) {
    IntRect out;
    lumora::AlignRect(c.rect, c.w, c.h, out, c.align);
    EXPECT_EQ(out, c.expected) << c.align;
  }
}

TEST_F(TextLayoutTest, NothingIsDrawnIntoANarrowRectangleOrWithoutADevice) {
  vek::gfx::Image target(100, 40, vek::gfx::PixelFormat_BGRA);
  CountingDevice device;
  device.SetTarget(&target);
  vek::Colour black(0, 0, 0);
  mFont->DrawText(&device, {MBString("Hi")}, IntRect{10, 0, 10, 40}, 15, &black);
  EXPECT_EQ(device.runs, 0);
  mFont->DrawText(nullptr, {MBString("Hi")}, IntRect{0, 0, 100, 40}, 15, &black);
  EXPECT_EQ(device.uploads.size(), 0u);
}

// A status card: background and header bands, two centred lines in a rectangle. Text only inside
// its rectangle, not empty; the card is saved for a look.
TEST_F(TextLayoutTest, StatusCardTextLiesInsideItsRectangle) {
  MyFont* bold = dynamic_cast<MyFont*>(lumora::GfxFont::Get(MBString("Segoe UI"), 24, 1));
  ASSERT_NE(bold, nullptr);
  vek::gfx::Image card(640, 360, vek::gfx::PixelFormat_BGRA);
  CountingDevice device;
  device.SetTarget(&card);
  device.GetGUIRenderer()->Begin(2, vek::Rect{0, 0, 640, 360}, &card);
  device.FillRect(0xff808080, IntRect{0, 0, 640, 360}, true);
  device.FillRect(0xffffffff, IntRect{20, 20, 620, 340}, true);
  device.FillRect(0xffe8e8e8, IntRect{20, 20, 620, 80}, true);
  device.FillRect(0xfff8f8f8, IntRect{20, 80, 620, 90}, true);
  const IntRect textRect{40, 120, 600, 320};
  vek::Colour ink(0.1f, 0.2f, 0.6f);
  bold->DrawText(&device, {MBString("No webcam"), MBString("Connect a camera to continue")}, textRect, 15, &ink);
  EXPECT_GE(device.runs, 2);

  int inked = 0, inkTop = 360, inkBottom = 0, inkLeft = 640, inkRight = 0;
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint8_t* p = card.GetRow(y) + 4 * x;
      const bool plain = (p[0] == 0x80 && p[1] == 0x80 && p[2] == 0x80) ||
                         (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) ||
                         (p[0] == 0xE8 && p[1] == 0xE8 && p[2] == 0xE8) ||
                         (p[0] == 0xF8 && p[1] == 0xF8 && p[2] == 0xF8);
      if (plain) continue;
      ++inked;
      inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
      inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
      EXPECT_GE(x, textRect.left);
      EXPECT_LT(x, textRect.right);
      EXPECT_GE(y, textRect.top);
      EXPECT_LT(y, textRect.bottom);
      EXPECT_GE(p[0], p[2]);  // blue ink over white
    }
  EXPECT_GT(inked, 500);
  // Two lines, centred both ways.
  EXPECT_GT(inkBottom - inkTop, bold->GetLineHeight());
  EXPECT_LT(std::abs((inkLeft + inkRight) / 2 - 320), 6);
  EXPECT_LT(std::abs((inkTop + inkBottom) / 2 - 220), bold->GetLineHeight() / 2);
  EXPECT_TRUE(SavePNG(card, std::string(VEK_TEST_OUTPUT_DIR) + "/status_card.png"));
  bold->Release();
}
