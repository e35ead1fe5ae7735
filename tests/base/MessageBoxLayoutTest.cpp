// The message box's layout against fixed metrics: base units 8 x 16 (so U(k) = k and K = 8),
// 32-pixel icons, a 1200-pixel-wide screen, and text whose characters are all 6 pixels wide on
// 13-pixel lines. Expected numbers are worked by hand from the layout rules, step by step.
#include "vek/CXDialogTemplate.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

using namespace platform::dialog;

class StubMetrics : public DialogMetrics {
public:
  long GetDialogBaseUnits() override { return 8 | (16 << 16); }
  int GetSystemMetrics(int inIndex) override {
    switch (inIndex) {
      case SM_CXSCREEN: return 1200;
      case SM_CYSCREEN: return 900;
      case SM_CXICON:
      case SM_CYICON: return 32;
      default: return 0;
    }
  }
  bool GetMessageFont(LOGFONTW& outFont) override {
    outFont = LOGFONTW();
    outFont.lfHeight = -12;
    return true;
  }
  void MeasureText(const LOGFONTW& inFont, const std::u16string& inText, RECT& ioRect, unsigned inFormat) override {
    // Prefix marks are not drawn unless DT_NOPREFIX; lines break at "\n" and, with DT_WORDBREAK,
    // at blanks within the width.
    std::u16string text;
    for (char16_t c : inText) {
      if (c != u'&' || (inFormat & DT_NOPREFIX)) text += c;
    }
    const int perLine = (inFormat & DT_WORDBREAK) ? std::max(1, int(ioRect.right - ioRect.left) / 6) : 1 << 20;
    int widest = 0;
    int lines = 0;
    size_t start = 0;
    for (;;) {
      const size_t end = std::min(text.find(u'\n', start), text.size());
      int length = 0;
      for (size_t word = start; word < end;) {
        size_t next = std::min(text.find(u' ', word), end);
        const int wordLength = int(next - word);
        if (length && length + 1 + wordLength > perLine) {
          widest = std::max(widest, length);
          ++lines;
          length = wordLength;
        } else {
          length = length ? length + 1 + wordLength : wordLength;
        }
        word = next + 1;
      }
      widest = std::max(widest, length);
      ++lines;
      if (end >= text.size()) break;
      start = end + 1;
    }
    ioRect.right = ioRect.left + widest * 6;
    ioRect.bottom = ioRect.top + lines * 13;
  }
};

struct Expected {
  int mId;
  int mX, mY, mCx, mCy;
};

void ExpectItems(const CXDialogTemplate& inBox, const std::vector<Expected>& inItems) {
  ASSERT_EQ(inBox.GetItems().size(), inItems.size());
  for (const auto& expected : inItems) {
    const CXDialogItem* item = inBox.FindItem(expected.mId);
    ASSERT_NE(item, nullptr) << "id " << expected.mId;
    EXPECT_EQ(item->mX, expected.mX) << "id " << expected.mId;
    EXPECT_EQ(item->mY, expected.mY) << "id " << expected.mId;
    EXPECT_EQ(item->mCx, expected.mCx) << "id " << expected.mId;
    EXPECT_EQ(item->mCy, expected.mCy) << "id " << expected.mId;
  }
}

// Classic look, an OK box without icon. W = 76, H = 24. "Hello": 30 x 13. Message (16,16)-(58,37).
// Row: OK alone, J = 76; y = 37 + 5 = 42; box width max(58, 76 + 32) = 108, bottom 42 + 24 + 12 = 78;
// OK at x = (108 - 76) / 2 = 16. In dialog units (x * 4 / 8, y * 8 / 16): message (8,8) 21 x 10,
// OK (8,21) 38 x 12, box 54 x 39.
TEST(MessageBoxLayout, ClassicOkBox) {
  StubMetrics metrics;
  CXDialogTemplate box(nullptr, u"Hello", u"Title", MB_OK, nullptr, &metrics);
  ExpectItems(box, {{1001, 8, 8, 21, 10}, {1, 8, 21, 38, 12}});
  EXPECT_EQ(box.GetBoxWidthUnits(), 54);
  EXPECT_EQ(box.GetBoxHeightUnits(), 39);
  EXPECT_EQ(box.GetHeaderStyle(), 0x90C80880u);
  EXPECT_EQ(box.GetFlags(), CXDialogTemplate::kOkBox);
  EXPECT_EQ(box.GetDefaultId(), IDOK);
  EXPECT_EQ(box.FindItem(1)->mStyle & BS_TYPEMASK, BS_DEFPUSHBUTTON);
}

// Vista look, Yes/No/Cancel with Yes to All, a question icon, the second button default, the
// "Don't ask me again" check box, system-modal. W = 76 + 12 = 88, H = 24 + 2 = 26, T = 20.
// Text limit 400 - (32 + 16) = 352; the text is 96 x 26 (two lines). Message (16,32)-(124,82);
// icon g = 24 at (24,24) 34 x 34; the message moves right by 56 to (72,32)-(180,82) and, taller
// than one line, up to the icon's top: (72,24)-(180,74); box width 180 + 24 = 204.
// Row: Yes, Yes to All, No, Cancel, 88 each: J = 352 + 24 = 376; y = 74 + 5 + 9 = 88; width
// max(204, 408) = 408; right-aligned: x = 408 - 376 - 16 = 16, then 112, 208, 304.
// Check box "Don't ask me again": 128 + 20 = 148 wide at (21, 88), 20 high; bottom (88 + 26) + 8.
TEST(MessageBoxLayout, VistaBoxWithIconExtraButtonsAndCheckBox) {
  StubMetrics metrics;
  MessageBoxParams params;
  params.mOptions = MessageBoxParams::kVistaLook;
  const uint32_t type = MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SYSTEMMODAL |
                        CXDialogTemplate::kYesToAll | CXDialogTemplate::kAskAgainBox;
  CXDialogTemplate box(nullptr, u"Line one\nSecond line here", u"Title", type, &params, &metrics);
  ASSERT_TRUE(box.HasIcon());
  ExpectItems(box, {{1000, 12, 12, 17, 17},
                    {1001, 36, 12, 54, 25},
                    {6, 8, 44, 44, 13},
                    {19, 56, 44, 44, 13},
                    {7, 104, 44, 44, 13},
                    {2, 152, 44, 44, 13},
                    {5555, 10, 44, 74, 10}});
  EXPECT_EQ(box.GetDefaultId(), 19);
  EXPECT_EQ(box.GetFlags(), CXDialogTemplate::kHasCancel | 1);
  EXPECT_EQ(box.GetBoxWidthUnits(), 204);
  EXPECT_EQ(box.GetBoxHeightUnits(), 61);
  EXPECT_EQ(box.GetHeaderStyle(), 0x90C80880u | DS_SYSMODAL);
}

// Classic look with caption-defined buttons, details, Help, Report and a countdown (X = 26 added
// to every button). Each button is 76 + 26 = 102 wide; J = 5 x 102 + 4 x 8 = 542. "Hi" is 12 x 13:
// message (16,16)-(40,37); details (16,53) 153 x 104, hidden. y = 42; width 542 + 32 = 574;
// x = 16, 126, 236, 346, 456. Only two captions are given, so ids 23 and 24; the flag word has
// neither Cancel nor the OK box.
TEST(MessageBoxLayout, CaptionButtonsDetailsHelpReportAndCountdown) {
  StubMetrics metrics;
  MessageBoxParams params;
  std::u16string buttons = u"Keep\nDiscard\n";
  std::copy(buttons.begin(), buttons.end(), params.mButtons);
  params.mDetails = u"Some details";
  params.mReportCallback = [](const char16_t*, int) {};
  params.mTimeoutSeconds = 5;
  CXDialogTemplate box(nullptr, u"Hi", u"Title", MB_OKCANCEL | MB_HELP, &params, &metrics);
  ExpectItems(box, {{1001, 8, 8, 12, 10},
                    {1002, 8, 26, 76, 52},
                    {21, 8, 21, 51, 12},
                    {23, 63, 21, 51, 12},
                    {24, 118, 21, 51, 12},
                    {300, 173, 21, 51, 12},
                    {301, 228, 21, 51, 12}});
  EXPECT_FALSE(box.FindItem(1002)->mStyle & WS_VISIBLE);
  EXPECT_EQ(box.GetFlags(), 0);
  EXPECT_EQ(box.GetDefaultId(), 21);
  EXPECT_EQ(box.GetBoxWidthUnits(), 287);
  EXPECT_EQ(box.GetBoxHeightUnits(), 39);
}

TEST(MessageBoxLayout, LongTextsAreCutAndAtMostFourCaptionButtonsAreMade) {
  StubMetrics metrics;
  MessageBoxParams params;
  std::u16string buttons = u"A\nB\nC\nD\nE\n";
  std::copy(buttons.begin(), buttons.end(), params.mButtons);
  const std::u16string longText(70000, u'x');
  CXDialogTemplate box(nullptr, longText.c_str(), u"Title", MB_OK, &params, &metrics);
  EXPECT_EQ(box.GetMessage().size(), 65535u);
  EXPECT_NE(box.FindItem(26), nullptr);
  EXPECT_EQ(box.FindItem(27), nullptr);
  EXPECT_EQ(box.FindItem(IDOK), nullptr);
}

}  // namespace
}  // namespace vek
