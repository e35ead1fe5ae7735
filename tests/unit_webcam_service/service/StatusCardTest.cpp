#include "unit_webcam_service/service/StatusCard.h"

#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/render/GfxFont.h"
#include "tools/vistaro-view/FrameImages.h"

#include "vek/Path.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

using namespace vek::gfx;

namespace {

constexpr uint32_t kFrame = 0x808080, kCard = 0xFFFFFF, kRule = 0xE8E8E8, kHeader = 0xF8F8F8, kInk = 0x282828;

// The card's layout as the formulas give it, each product truncated toward zero.
struct Layout {
  int frame, header, mainTarget, codeTarget, logoHeight, margin;
  vek::Rect code;
};

Layout LayoutOf(int inWidth, int inHeight) {
  const double w = inWidth, h = inHeight;
  Layout l;
  l.frame = std::max(1, int(h * 0.005));
  l.header = int(h * 0.18);
  l.mainTarget = int(h * 0.15);
  l.codeTarget = int(h * 0.08);
  l.logoHeight = int(h * 0.17);
  l.margin = std::max(0, int((w - h * 1.33) * 0.5));
  l.code = vek::Rect{int(w * 0.02 + l.margin), int(h * 0.85), int(w * 0.48), int(h * 0.98)};
  return l;
}

// 0xRRGGBB of a pixel of the four 8-bit colour formats.
uint32_t ColourAt(const Image& inImage, int inX, int inY) {
  const int bytes = inImage.GetBytesPerPixel();
  const uint8_t* p = inImage.GetRow(inY) + bytes * inX;
  const bool bgr = inImage.GetFormat() == PixelFormat_BGRA || inImage.GetFormat() == PixelFormat_BGR;
  const uint32_t r = bgr ? p[2] : p[0], g = p[1], b = bgr ? p[0] : p[2];
  return r << 16 | g << 8 | b;
}

// Where ink (anything but white) lies inside a rectangle of the card.
struct InkBox {
  int count = 0, left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  uint8_t darkest = 255;
};

InkBox InkIn(const Image& inImage, const vek::Rect& inArea) {
  InkBox box;
  for (int y = inArea.y0; y < inArea.y1; ++y)
    for (int x = inArea.x0; x < inArea.x1; ++x) {
      const uint32_t c = ColourAt(inImage, x, y);
      if (c == kCard) continue;
      ++box.count;
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      box.darkest = std::min<uint8_t>(box.darkest, uint8_t(std::min({c >> 16, (c >> 8) & 255, c & 255})));
    }
  return box;
}

int LineHeight(int inTarget) {
  lumora::GfxFont* font = lumora::FitFont(inTarget);
  if (!font) return 0;
  const int height = font->GetLineHeight();
  font->Release();
  return height;
}

// Each test runs in a folder of its own, which holds the logo or not; the resource folders of the
// test program hold none, so the logo is found exactly when the folder has it.
class StatusCardTest : public ::testing::Test {
protected:
  void SetUp() override {
    mOldFolder = std::filesystem::current_path();
    char pattern[] = "/tmp/vek-card-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mFolder = pattern;
    std::filesystem::current_path(mFolder);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::current_path(mOldFolder, ignored);
    std::filesystem::remove_all(mFolder, ignored);
  }
  // Puts the shipped logo into the test's folder and returns its size.
  void ProvideLogo() {
    std::filesystem::copy_file(STATUS_CARD_LOGO, mFolder / lumora::kStatusCardLogoName);
    ASSERT_TRUE(LoadImage(mLogo, vek::Path(vek::MBString(STATUS_CARD_LOGO))));
    ASSERT_TRUE(mLogo.IsValid());
  }

  std::filesystem::path mOldFolder, mFolder;
  Image mLogo;
};

struct CardCase {
  int width, height;
  int32_t format;
  // The layout's values written out (the worked examples of the card).
  int frame, header, mainTarget, codeTarget, logoHeight, margin;
  vek::Rect code;
  int mirrorX;
};

class StatusCardGeometry : public StatusCardTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(StatusCardGeometry, FrameHeaderLogoTextAndMirroredCode) {
  const CardCase& c = GetParam();
  const int w = c.width, h = c.height, b = c.frame, hh = c.header;
  // The formulas agree with the worked examples.
  const Layout l = LayoutOf(w, h);
  ASSERT_EQ(l.frame, b);
  ASSERT_EQ(l.header, hh);
  ASSERT_EQ(l.mainTarget, c.mainTarget);
  ASSERT_EQ(l.codeTarget, c.codeTarget);
  ASSERT_EQ(l.logoHeight, c.logoHeight);
  ASSERT_EQ(l.margin, c.margin);
  ASSERT_TRUE(l.code.x0 == c.code.x0 && l.code.y0 == c.code.y0 && l.code.x1 == c.code.x1 && l.code.y1 == c.code.y1);
  ASSERT_EQ(w - l.code.x1, c.mirrorX);

  ProvideLogo();
  Image card(uint32_t(w), uint32_t(h), c.format);
  card.Clear();
  lumora::RenderStatusCard(card, vek::MBString("No webcam"), vek::MBString("Connect a camera"), 401);

  // Grey frame of width b all round.
  for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, h - 1}, {b - 1, h / 2}, {w - b, h / 2}, {w / 2, h - b},
                             {w / 2, b - 1}, {w - 1, 0}, {0, h - 1}})
    EXPECT_EQ(ColourAt(card, x, y), kFrame) << x << "," << y;
  // Header band rows b .. hh + b - 1, then the rule to hh + 2b - 1, then the white card.
  for (const int x : {b, b + 3, w - b - 1}) {
    EXPECT_EQ(ColourAt(card, x, b), kHeader) << x;
    EXPECT_EQ(ColourAt(card, x, hh + b - 1), kHeader) << x;
    EXPECT_EQ(ColourAt(card, x, hh + b), kRule) << x;
    EXPECT_EQ(ColourAt(card, x, hh + 2 * b - 1), kRule) << x;
    EXPECT_EQ(ColourAt(card, x, hh + 2 * b), kCard) << x;
    EXPECT_EQ(ColourAt(card, x, h - b - 1), kCard) << x;
  }

  // The logo: everything in the header band that is not the band's colour lies in the logo
  // rectangle, and the logo covers a fair part of it.
  const int lh = c.logoHeight;
  const int lw = int(double(mLogo.GetWidth()) / double(mLogo.GetHeight()) * lh);
  const vek::Rect logo{int((w - lw) * 0.5), int((hh - lh) * 0.5 + b), int((w - lw) * 0.5) + lw,
                       int((hh - lh) * 0.5 + b) + lh};
  int logoPixels = 0;
  for (int y = b; y < hh + b; ++y)
    for (int x = b; x < w - b; ++x) {
      if (ColourAt(card, x, y) == kHeader) continue;
      ++logoPixels;
      ASSERT_TRUE(x >= logo.x0 && x < logo.x1 && y >= logo.y0 && y < logo.y1) << x << "," << y;
    }
  EXPECT_GT(logoPixels, lw * lh / 10);

  // Two text lines centred in the card, in the text colour.
  const vek::Rect body{b, hh + 2 * b, w - b, l.code.y0};
  const InkBox text = InkIn(card, body);
  const int lineHeight = LineHeight(c.mainTarget);
  ASSERT_GT(lineHeight, 0);
  EXPECT_LE(lineHeight, c.mainTarget);
  EXPECT_EQ(text.darkest, kInk & 255);
  EXPECT_GT(text.bottom - text.top, lineHeight);
  EXPECT_LE(text.bottom - text.top, 2 * lineHeight);
  EXPECT_LE(std::abs((text.left + text.right) / 2 - w / 2), 4 + w / 200);
  EXPECT_LE(std::abs((text.top + text.bottom) / 2 - h / 2), lineHeight / 2);

  // The code line at the bottom left of its rectangle, and no other ink in those rows but its
  // mirror image, pixel for pixel, at W - x1.
  const vek::Rect& r = c.code;
  const InkBox code = InkIn(card, r);
  ASSERT_GT(code.count, 20);
  EXPECT_EQ(code.darkest, kInk & 255);
  EXPECT_LT(code.left - r.x0, 8);
  EXPECT_LT(code.bottom, r.y1);
  EXPECT_GT(code.bottom, r.y1 - LineHeight(c.codeTarget));
  const vek::Rect between{r.x1, r.y0, c.mirrorX, r.y1};
  EXPECT_EQ(InkIn(card, between).count, 0);
  for (int y = r.y0; y < r.y1; ++y)
    for (int i = 0; i < r.x1 - r.x0; ++i)
      ASSERT_EQ(ColourAt(card, c.mirrorX + i, y), ColourAt(card, r.x1 - 1 - i, y)) << "column " << i << " row " << y;
  EXPECT_EQ(InkIn(card, vek::Rect{c.mirrorX, r.y0, w - r.x0, r.y1}).count, code.count);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StatusCardGeometry,
    ::testing::Values(CardCase{640, 360, PixelFormat_BGRA, 1, 64, 54, 28, 61, 80, vek::Rect{92, 306, 307, 352}, 333},
                      CardCase{1280, 720, PixelFormat_RGB, 3, 129, 108, 57, 122, 161, vek::Rect{186, 612, 614, 705}, 666},
                      CardCase{1280, 720, PixelFormat_BGR, 3, 129, 108, 57, 122, 161, vek::Rect{186, 612, 614, 705}, 666},
                      CardCase{640, 360, PixelFormat_RGBA, 1, 64, 54, 28, 61, 80, vek::Rect{92, 306, 307, 352}, 333}),
    [](const ::testing::TestParamInfo<CardCase>& inInfo) {
      return std::to_string(inInfo.param.width) + "x" + std::to_string(inInfo.param.height) + "_format" +
             std::to_string(inInfo.param.format);
    });

TEST_F(StatusCardTest, EmptySecondLineDrawsOneCentredLine) {
  Image card(640, 360, PixelFormat_BGRA);
  lumora::RenderStatusCard(card, vek::MBString("Webcam busy"), vek::MBString(), 402);
  const Layout l = LayoutOf(640, 360);
  const InkBox text = InkIn(card, vek::Rect{l.frame, l.header + 2 * l.frame, 640 - l.frame, l.code.y0});
  const int lineHeight = LineHeight(l.mainTarget);
  ASSERT_GT(text.count, 0);
  EXPECT_LE(text.bottom - text.top, lineHeight);
  EXPECT_LE(std::abs((text.top + text.bottom) / 2 - 180), lineHeight / 2);
}

TEST_F(StatusCardTest, WithoutTheLogoTheHeaderStaysEmpty) {
  Image card(640, 360, PixelFormat_BGRA);
  lumora::RenderStatusCard(card, vek::MBString("Webcam error"), vek::MBString(), 403);
  const Layout l = LayoutOf(640, 360);
  for (int y = l.frame; y < l.header + l.frame; ++y)
    for (int x = l.frame; x < 640 - l.frame; ++x) ASSERT_EQ(ColourAt(card, x, y), kHeader) << x << "," << y;
  EXPECT_GT(InkIn(card, l.code).count, 0);
}

// vistaro-view waits past status cards for a camera's first picture: every card with its longest
// text is told as one, at the client sizes from the smallest to the largest, and no picture is.
TEST_F(StatusCardTest, VistaroViewTellsCardsFromPictures) {
  const auto asRgb = [](const Image& inImage) {
    lumora::view::RgbImage rgb;
    rgb.width = int(inImage.GetWidth());
    rgb.height = int(inImage.GetHeight());
    for (int y = 0; y < rgb.height; ++y)
      for (int x = 0; x < rgb.width; ++x) {
        const uint32_t c = ColourAt(inImage, x, y);
        rgb.pixels.insert(rgb.pixels.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
      }
    return rgb;
  };
  const struct {
    const char* text;
    int code;
  } cards[] = {{"No webcam", 401}, {"Webcam busy", 402}, {"Webcam error", 403}, {"Windows update required", 305}};
  for (const auto& [width, height] : {std::pair{160, 120}, {320, 240}, {640, 360}, {1280, 720}, {1920, 1080}}) {
    for (const auto& card : cards) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " + card.text);
      Image image(width, height, PixelFormat_RGB);
      lumora::RenderStatusCard(image, vek::MBString(card.text), vek::MBString(), card.code);
      EXPECT_TRUE(lumora::view::IsStatusCard(asRgb(image)));
    }
    // Pictures: flat grey (the card's frame colour), white, and white in a grey frame with a dark
    // band through its middle from edge to edge.
    Image grey(width, height, PixelFormat_RGB), white(width, height, PixelFormat_RGB);
    std::memset(grey.GetWritablePixels(), 0x80, size_t(grey.GetStride()) * height);
    std::memset(white.GetWritablePixels(), 0xFF, size_t(white.GetStride()) * height);
    Image banded(width, height, PixelFormat_RGB);
    lumora::RenderStatusCard(banded, vek::MBString("Webcam busy"), vek::MBString(), 402);
    for (int y = height / 2 - 2; y < height / 2 + 2; ++y) std::memset(banded.GetWritableRow(y) + 3, 0x20, size_t(width - 2) * 3);
    for (const Image* picture : {&grey, &white, &banded}) EXPECT_FALSE(lumora::view::IsStatusCard(asRgb(*picture)));
  }
}

TEST_F(StatusCardTest, ImagesWithoutADeviceOrTooSmallAreLeftAlone) {
  struct Case {
    int width, height;
    int32_t format;
  };
  // A YUV and a grey image have no drawing device; at a height of 6 no font fits.
  for (const Case& c : {Case{64, 36, PixelFormat_YUY2}, Case{64, 36, PixelFormat_UInt8}, Case{8, 6, PixelFormat_BGRA},
                        Case{1, 1, PixelFormat_RGB}}) {
    Image card(uint32_t(c.width), uint32_t(c.height), c.format);
    ASSERT_TRUE(card.IsValid());
    const size_t bytes = size_t(card.GetStride()) * card.GetHeight();
    std::memset(card.GetWritablePixels(), 0x5A, bytes);
    lumora::RenderStatusCard(card, vek::MBString("No webcam"), vek::MBString(), 401);
    const uint8_t* p = card.GetPixels();
    EXPECT_TRUE(std::all_of(p, p + bytes, [](uint8_t v) { return v == 0x5A; })) << c.width << "x" << c.height;
  }
  Image empty;
  lumora::RenderStatusCard(empty, vek::MBString("No webcam"), vek::MBString(), 401);
  EXPECT_FALSE(empty.IsValid());
}

TEST_F(StatusCardTest, AnInvertedCodeRectangleIsSkipped) {
  // So wide for its height that 0.48 W does not pass 0.02 W + the margin: the card and its text
  // are drawn, the code line and its mirror are not.
  const int w = 5000, h = 300;
  const Layout l = LayoutOf(w, h);
  ASSERT_LE(l.code.x1, l.code.x0);
  Image card(w, h, PixelFormat_BGR);
  lumora::RenderStatusCard(card, vek::MBString("No webcam"), vek::MBString(), 401);
  EXPECT_EQ(ColourAt(card, 0, 0), kFrame);
  EXPECT_GT(InkIn(card, vek::Rect{l.frame, l.header + 2 * l.frame, w - l.frame, l.code.y0}).count, 0);
  EXPECT_EQ(InkIn(card, vek::Rect{l.frame, l.code.y0, w - l.frame, h - l.frame}).count, 0);
}

TEST_F(StatusCardTest, RGB565CardsAreDrawn) {
  Image card(640, 360, PixelFormat_RGB565);
  lumora::RenderStatusCard(card, vek::MBString("No webcam"), vek::MBString(), 401);
  auto word = [&](int x, int y) {
    const uint8_t* p = card.GetRow(y) + 2 * x;
    return uint16_t(p[0] | p[1] << 8);
  };
  EXPECT_EQ(word(0, 0), 0x8410);  // 0x80 grey in 5, 6, 5 bits
  EXPECT_EQ(word(1, 100), 0xFFFF);
  EXPECT_EQ(word(1, 1), 0xFFDF);  // 0xF8 grey
}

TEST_F(StatusCardTest, CardsDrawnFromTwoThreadsAtOnceMatchCardsDrawnAlone) {
  ProvideLogo();
  // One height, so both threads use the same fonts, still cold when the threads start.
  const struct {
    int width, height;
    int32_t format;
  } sizes[2] = {{640, 400, PixelFormat_BGRA}, {800, 400, PixelFormat_BGR}};
  const vek::MBString first("Webcam busy"), second("Close the other application");
  std::vector<Image> drawn[2];
  auto draw = [&](int inIndex) {
    for (int round = 0; round < 6; ++round) {
      Image card(uint32_t(sizes[inIndex].width), uint32_t(sizes[inIndex].height), sizes[inIndex].format);
      lumora::RenderStatusCard(card, first, second, 402);
      drawn[inIndex].push_back(card);
    }
  };
  std::thread one(draw, 0), other(draw, 1);
  one.join();
  other.join();
  for (int i = 0; i < 2; ++i) {
    Image alone(uint32_t(sizes[i].width), uint32_t(sizes[i].height), sizes[i].format);
    lumora::RenderStatusCard(alone, first, second, 402);
    const size_t bytes = size_t(alone.GetWidth()) * size_t(alone.GetBytesPerPixel());
    for (const Image& card : drawn[i]) {
      int differing = 0;
      for (int y = 0; y < int(alone.GetHeight()); ++y) differing += std::memcmp(card.GetRow(y), alone.GetRow(y), bytes) != 0;
      EXPECT_EQ(differing, 0) << sizes[i].width << "x" << sizes[i].height;
    }
  }
}

TEST(FitFont, LargestSizeWhoseLineHeightFits) {
  for (const int target : {28, 54, 57, 108}) {
    lumora::GfxFont* font = lumora::FitFont(target);
    ASSERT_NE(font, nullptr) << target;
    EXPECT_LE(font->GetLineHeight(), target);
    const int size = font->GetPointSize();
    font->Release();
    ASSERT_GE(size, 1);
    ASSERT_LE(size, target);
    // Every larger size down from the target was too tall.
    for (int larger = size + 1; larger <= target; ++larger) {
      lumora::GfxFont* tall = lumora::GfxFont::Get(vek::MBString("Segoe UI"), larger, lumora::FontStyle_Bold);
      ASSERT_NE(tall, nullptr);
      EXPECT_GT(tall->GetLineHeight(), target) << "size " << larger;
      tall->Release();
    }
  }
}

TEST(FitFont, EndsWhenNothingCanFit) {
  for (const int target : {0, -3, INT_MIN}) EXPECT_EQ(lumora::FitFont(target), nullptr) << target;
}

}  // namespace
