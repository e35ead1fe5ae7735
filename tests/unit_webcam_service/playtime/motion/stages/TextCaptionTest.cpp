// The text stage on a real photo with a caption drawn in the system's own interface font, and
// without it. (Apart from the stage's other tests: the font library keeps memory to the end of
// the process, which the address checks would report.)
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"

#include "platform/gdi/Gdi.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/core/PlayTimeDebugView.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using lumora::PlayTimeContext;
using lumora::PlayTimeParams;
using lumora::PlayTimeProcess;
using vek::gfx::Image;

int MaskAt(const Image& inMask, int inX, int inY) { return inMask.GetRow(inY)[inX]; }

// Runs a fresh text stage with an 8-bit result on the frame and returns the text image.
Image Detect(const Image& inFrame, PlayTimeContext& ioContext) {
  PlayTimeParams params;
  params.mTextDetection = true;
  params.mTemplatePixelType = vek::gfx::PixelFormat_UInt8;
  std::unique_ptr<PlayTimeProcess> stage(lumora::CreateTextDetector(params, 0, 0));
  ioContext.mCurrentImage = inFrame;
  stage->Process(ioContext);
  return ioContext.mTextImage;
}

// White text drawn with the system's interface font onto a black bitmap: the coverage per pixel.
std::vector<uint8_t> Caption(const char16_t* inText, int inWidth, int inHeight, int inPixels) {
  namespace gdi = platform::gdi;
  std::vector<uint8_t> coverage;
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HFONT font = gdi::CreateFontW(-inPixels, 0, 0, 0, gdi::FW_BOLD, 0, 0, 0, gdi::DEFAULT_CHARSET, gdi::OUT_DEFAULT_PRECIS,
                                     gdi::CLIP_DEFAULT_PRECIS, gdi::ANTIALIASED_QUALITY, gdi::VARIABLE_PITCH, u"Segoe UI");
  gdi::BITMAPINFO info;
  info.bmiHeader.biWidth = inWidth;
  info.bmiHeader.biHeight = -inHeight;
  void* bits = nullptr;
  gdi::HBITMAP bitmap = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (font && bitmap && bits) {
    gdi::SelectObject(dc, font);
    gdi::SelectObject(dc, bitmap);
    gdi::SetTextColor(dc, gdi::RGB(255, 255, 255));
    gdi::SetBkColor(dc, gdi::RGB(0, 0, 0));
    size_t length = 0;
    while (inText[length]) ++length;
    if (gdi::ExtTextOutW(dc, 40, 3, gdi::ETO_OPAQUE, nullptr, inText, uint32_t(length), nullptr)) {
      const uint32_t* pixels = static_cast<const uint32_t*>(bits);
      for (int i = 0; i < inWidth * inHeight; ++i) coverage.push_back(uint8_t(pixels[i] >> 8));
    }
  }
  if (bitmap) gdi::DeleteObject(bitmap);
  if (font) gdi::DeleteObject(font);
  gdi::DeleteDC(dc);
  return coverage;
}

class RecordingView : public lumora::PlayTimeDebugView {
public:
  void BeginFrame(int) override {}
  void DrawRect(const lumora::PlayTimeRect& inRect, uint32_t inColour) override {
    rects.push_back(inRect);
    colours.push_back(inColour);
  }
  std::vector<lumora::PlayTimeRect> rects;
  std::vector<uint32_t> colours;
};

TEST(TextDetectorTest, CaptionOnAPhoto) {
  VEK_REQUIRE_TEST_DATA(coffeePath, vek::testing::data::kCoffee);
  Image coffee = vek::testing::LoadPhoto(vek::testing::data::kCoffee, vek::gfx::PixelFormat_RGB);
  ASSERT_TRUE(coffee.Resize(320, 180, 2));

  // Without a caption the photo holds no text.
  PlayTimeContext plainContext;
  const Image plain = Detect(coffee, plainContext);
  int plainSet = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) plainSet += MaskAt(plain, x, y) != 0;
  EXPECT_EQ(plainSet, 0);

  // A dark band (20) across rows 140..167 with white bold text; the band spans the frame, since its
  // ends would be colour changes of their own.
  constexpr int kLeft = 0, kTop = 140, kWidth = 320, kHeight = 28;
  const std::vector<uint8_t> coverage = Caption(u"Subtitles appear here", kWidth, kHeight, 17);
  ASSERT_EQ(coverage.size(), size_t(kWidth * kHeight)) << "no font to draw with";
  Image captioned = vek::testing::Copy(coffee);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int c = coverage[size_t(y * kWidth + x)];
      std::memset(captioned.GetWritableRow(kTop + y) + 3 * (kLeft + x), 20 + (235 * c + 127) / 255, 3);
    }

  PlayTimeContext context;
  auto* view = new RecordingView;
  context.mDebugView.reset(view);
  context.mDebugFlags = PlayTimeContext::kDebugText;
  context.mDisplayWidth = 640;
  context.mDisplayHeight = 360;
  const Image mask = Detect(captioned, context);
  std::map<int, int> values;
  int outside = 0, strokes = 0, strokesFound = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      const int m = MaskAt(mask, x, y);
      ++values[m];
      const bool inBand = y >= kTop && y < kTop + kHeight && x >= kLeft && x < kLeft + kWidth;
      if (!inBand) {
        outside += m != 0;
      } else if (coverage[size_t((y - kTop) * kWidth + x - kLeft)] == 255) {
        ++strokes;
        strokesFound += m == 255;
      }
    }
  EXPECT_EQ(outside, 0);
  ASSERT_GT(strokes, 200);
  // Full-coverage stroke pixels are text pixels; the boxes around them are accepted as text.
  EXPECT_EQ(strokesFound, strokes);
  EXPECT_GT(values[192], strokes);
  EXPECT_EQ(values.count(64), 0u);
  EXPECT_EQ(values.size(), 3u);

  // Each accepted box is drawn in green, scaled to the 640 x 360 display.
  ASSERT_FALSE(view->rects.empty());
  for (size_t i = 0; i < view->rects.size(); ++i) {
    const lumora::PlayTimeRect& r = view->rects[i];
    EXPECT_EQ(view->colours[i], 0xFF00FF00u);
    EXPECT_GE(r.mLeft, 2 * kLeft);
    EXPECT_LE(r.mRight, 2 * (kLeft + kWidth));
    EXPECT_GE(r.mTop, 2 * kTop);
    EXPECT_LE(r.mBottom, 2 * (kTop + kHeight));
    EXPECT_EQ(r.mLeft % 2, 0);
    EXPECT_EQ(MaskAt(mask, r.mLeft / 2, r.mTop / 2) != 0, true);
  }
}

}  // namespace
