// The message box run by the headless dialogs, answers and results read from the transcript.
#include "vek/ShowErrorBox.h"

#include "tests/support/ScopedHeadlessUi.h"

#include <gtest/gtest.h>

#include <set>

namespace vek {
namespace {

using namespace platform::dialog;
using vek::testing::ScopedHeadlessUi;

void SetButtons(MessageBoxParams& ioParams, const std::u16string& inText) {
  std::copy(inText.begin(), inText.end(), ioParams.mButtons);
}

uint32_t Show(const char16_t* inText, uint32_t inType, const MessageBoxParams* inParams = nullptr,
              const char16_t* inCaption = u"Title") {
  return static_cast<uint32_t>(ShowErrorBox(nullptr, inText, inCaption, inType, inParams));
}

TEST(MessageBox, CheckBoxBitComesWithTheButtonButNotWithEscape) {
  {
    ScopedHeadlessUi ui("msgbox check=5555 press=1");
    EXPECT_EQ(Show(u"Go?", MB_OKCANCEL | CXDialogTemplate::kAskAgainBox), 0x01000001u);
  }
  {
    ScopedHeadlessUi ui("msgbox check=5555 key=Escape");
    EXPECT_EQ(Show(u"Go?", MB_OKCANCEL | CXDialogTemplate::kAskAgainBox), 2u);
  }
  {
    ScopedHeadlessUi ui("msgbox check=5555 press=6");
    EXPECT_EQ(Show(u"Go?", MB_YESNO | CXDialogTemplate::kShowAgainBox), 0x04000006u);
    ASSERT_FALSE(ui.Lines("open").empty());
    EXPECT_NE(ui.Lines("open")[0].find("\"text\":\"Don't show this next time\""), std::string::npos);
  }
}

// Escape and Close: 2 where there is Cancel, 1 in an OK box, nothing elsewhere (Close grey), in
// which case the default button answers afterwards.
TEST(MessageBox, EscapeAndCloseFollowTheButtonSet) {
  struct Case {
    uint32_t mType;
    const char* mScript;
    uint32_t mExpected;
    bool mCloseGrey;
  };
  const Case cases[] = {
      {MB_OK, "msgbox key=Escape", 1, false},
      {MB_OK, "msgbox close", 1, false},
      {MB_OKCANCEL, "msgbox close", 2, false},
      {MB_YESNOCANCEL, "msgbox key=Escape", 2, false},
      {MB_RETRYCANCEL, "msgbox close", 2, false},
      {MB_CANCELTRYCONTINUE, "msgbox close", 2, false},
      {8, "msgbox key=Escape", 2, false},
      {9, "msgbox close", 2, false},
      {MB_YESNO, "msgbox key=Escape", IDYES, true},
      {MB_YESNO, "msgbox close", IDYES, true},
      {MB_ABORTRETRYIGNORE, "msgbox key=Escape close", IDABORT, true},
      {7, "msgbox key=Escape", 11, true},
  };
  for (const auto& c : cases) {
    ScopedHeadlessUi ui(c.mScript);
    EXPECT_EQ(Show(u"Text", c.mType | CXDialogTemplate::kNoSound), c.mExpected) << c.mScript << " type " << c.mType;
    ASSERT_FALSE(ui.Lines("open").empty());
    const bool grey = ui.Lines("open")[0].find("\"close\":false") != std::string::npos;
    EXPECT_EQ(grey, c.mCloseGrey) << "type " << c.mType;
  }
}

TEST(MessageBox, CaptionButtonsReplaceTheSet) {
  ScopedHeadlessUi ui("msgbox key=Escape close press=24");
  MessageBoxParams params;
  SetButtons(params, u"&Keep\nDiscard\n");
  EXPECT_EQ(Show(u"Which?", MB_OKCANCEL, &params), 24u);
  const std::string open = ui.Lines("open").at(0);
  EXPECT_NE(open.find("{\"id\":23,\"class\":\"Button\",\"text\":\"&Keep\""), std::string::npos);
  EXPECT_NE(open.find("{\"id\":24,\"class\":\"Button\",\"text\":\"Discard\""), std::string::npos);
  EXPECT_EQ(open.find("\"id\":1,"), std::string::npos);
  EXPECT_EQ(open.find("\"id\":2,"), std::string::npos);
  EXPECT_EQ(ui.Lines("refused").size(), 1u);  // Close
  EXPECT_EQ(ui.Lines("end").size(), 1u);
}

// A countdown of 5 on an OK box: the OK button counts 5 to 1, then the box ends by itself six
// seconds after it opened, with bit 31.
TEST(MessageBox, CountdownPressesTheDefaultButton) {
  ScopedHeadlessUi ui("msgbox wait=60000");
  MessageBoxParams params;
  params.mTimeoutSeconds = 5;
  EXPECT_EQ(Show(u"Closing soon", MB_OK, &params), 0x80000001u);
  std::vector<std::string> captions;
  for (const auto& line : ui.Lines("text")) {
    if (ScopedHeadlessUi::Number(line, "id") == 1) captions.push_back(line.substr(line.find("\"text\":")));
  }
  const std::vector<std::string> expected = {"\"text\":\"OK = 5\"}", "\"text\":\"OK = 4\"}", "\"text\":\"OK = 3\"}",
                                             "\"text\":\"OK = 2\"}", "\"text\":\"OK = 1\"}", "\"text\":\"OK\"}"};
  EXPECT_EQ(captions, expected);
  const long long opened = ScopedHeadlessUi::Number(ui.Lines("open").at(0), "t");
  const long long ended = ScopedHeadlessUi::Number(ui.Lines("end").at(0), "t");
  EXPECT_EQ(ended - opened, 6000);
}

TEST(MessageBox, LongCountdownsAreTakenAsTenSecondsAndAPressStopsThem) {
  {
    ScopedHeadlessUi ui("msgbox wait=60000");
    MessageBoxParams params;
    params.mTimeoutSeconds = 1500;
    EXPECT_EQ(Show(u"Soon", MB_OKCANCEL, &params), 0x80000001u);
    EXPECT_EQ(ScopedHeadlessUi::Number(ui.Lines("end").at(0), "t") -
                  ScopedHeadlessUi::Number(ui.Lines("open").at(0), "t"),
              11000);
  }
  {
    ScopedHeadlessUi ui("msgbox wait=2500 click wait=10000 press=2");
    MessageBoxParams params;
    params.mTimeoutSeconds = 5;
    EXPECT_EQ(Show(u"Soon", MB_OKCANCEL, &params), 2u);
  }
}

TEST(MessageBox, DisabledTimeKeepsButtonsOffAndCountsInTheTitle) {
  ScopedHeadlessUi ui("msgbox press=2");
  MessageBoxParams params;
  params.mDisabledSeconds = 2;
  EXPECT_EQ(Show(u"Read this first", MB_OKCANCEL, &params, u"Notice"), 2u);
  std::vector<std::string> titles;
  for (const auto& line : ui.Lines("caption")) titles.push_back(line.substr(line.find("\"text\":")));
  const std::vector<std::string> expected = {"\"text\":\"Notice 2\"}", "\"text\":\"Notice 1\"}", "\"text\":\"Notice\"}"};
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(ScopedHeadlessUi::Number(ui.Lines("action").at(0), "t"), ScopedHeadlessUi::Number(ui.Lines("open").at(0), "t") + 3000);
}

TEST(MessageBox, CtrlCCopiesTheWholeBox) {
  ScopedHeadlessUi ui("msgbox key=Ctrl+C press=1");
  EXPECT_EQ(Show(u"Message", MB_OK, nullptr, u"Title"), 1u);
  const std::u16string dash = u"---------------------------\r\n";
  EXPECT_EQ(GetClipboardText(), dash + u"Title\r\n" + dash + u"Message\r\n" + dash + u"OK   \r\n" + dash);
}

TEST(MessageBox, ReportCallsBackAndHelpIsRecordedWhileTheBoxStays) {
  ScopedHeadlessUi ui("msgbox press=301 press=300 press=301 press=1");
  static std::vector<std::u16string> reports;
  reports.clear();
  MessageBoxParams params;
  params.mReportCallback = [](const char16_t* inMessage, int inUserData) {
    reports.push_back(std::u16string(inMessage) + u":" + char16_t(u'0' + inUserData));
  };
  params.mReportUserData = 7;
  params.mHelpContextId = 12;
  EXPECT_EQ(Show(u"Broken", MB_OK | MB_HELP, &params), 1u);
  EXPECT_EQ(reports, (std::vector<std::u16string>{u"Broken:7", u"Broken:7"}));
  const auto help = ui.Lines("help");
  ASSERT_EQ(help.size(), 1u);
  EXPECT_NE(help[0].find(".hlp\""), std::string::npos);
  EXPECT_EQ(ScopedHeadlessUi::Number(help[0], "command"), HELP_CONTEXT);
  EXPECT_EQ(ScopedHeadlessUi::Number(help[0], "data"), 12);
}

TEST(MessageBox, DetailsUnfoldAndMoveTheRowDown) {
  ScopedHeadlessUi ui("msgbox press=21 check=5555 press=1");
  MessageBoxParams params;
  params.mDetails = u"Line 1\r\nLine 2";
  EXPECT_EQ(Show(u"Failed", MB_OK | CXDialogTemplate::kTellAgainBox, &params), 0x02000001u);
  bool detailsShown = false;
  bool buttonHidden = false;
  for (const auto& line : ui.Lines("show")) {
    detailsShown |= ScopedHeadlessUi::Number(line, "id") == 1002 && line.find("true") != std::string::npos;
    buttonHidden |= ScopedHeadlessUi::Number(line, "id") == 21 && line.find("false") != std::string::npos;
  }
  EXPECT_TRUE(detailsShown);
  EXPECT_TRUE(buttonHidden);
  std::set<long long> moved;
  for (const auto& line : ui.Lines("move")) moved.insert(ScopedHeadlessUi::Number(line, "id"));
  EXPECT_TRUE(moved.count(-1));  // the box itself grew
  EXPECT_TRUE(moved.count(1));
  EXPECT_TRUE(moved.count(5555));
}

TEST(MessageBox, AQuitEndsTheBoxAndIsPassedOn) {
  ScopedHeadlessUi ui("msgbox quit=3");
  EXPECT_EQ(ShowErrorBox(nullptr, u"Text", u"Title", MB_OKCANCEL, nullptr), -1);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3u);
}

TEST(MessageBox, SystemModalErrorsUseTheSystemBox) {
  ScopedHeadlessUi ui;
  MessageBoxParams params;
  SetButtons(params, u"Keep\nDiscard\n");
  params.mTimeoutSeconds = 5;
  EXPECT_EQ(Show(u"Disk full", MB_OKCANCEL | MB_ICONERROR | MB_SYSTEMMODAL, &params), 1u);
  const std::string open = ui.Lines("open").at(0);
  EXPECT_NE(open.find("\"kind\":\"sysbox\""), std::string::npos);
  EXPECT_EQ(open.find("Keep"), std::string::npos);
  EXPECT_EQ(ui.Lines("beep").size(), 0u);
}

TEST(MessageBox, CaptionsComeFromTheStringTableElseTheBuiltInOnes) {
  vek::testing::ScopedTempFolder folder;
  folder.Write("Program.strings", "[0x0409 en-US]\n9001=Fine\n9002=Stop\n200=Loaded text\n");
  auto* module = reinterpret_cast<HMODULE>(0x4000);
  SetModuleFile(module, folder.File("Program"));
  MessageBoxParams params;
  params.mStringModule = module;
  {
    ScopedHeadlessUi ui;
    Show(reinterpret_cast<const char16_t*>(uintptr_t(200)), MB_OKCANCEL, &params);
    const std::string open = ui.Lines("open").at(0);
    EXPECT_NE(open.find("\"text\":\"Fine\""), std::string::npos);
    EXPECT_NE(open.find("\"text\":\"Stop\""), std::string::npos);
    EXPECT_NE(open.find("\"text\":\"Loaded text\""), std::string::npos);
  }
  {
    ScopedHeadlessUi ui;
    Show(u"Text", MB_OKCANCEL | CXDialogTemplate::kNoCaptionResources, &params);
    EXPECT_NE(ui.Lines("open").at(0).find("\"text\":\"OK\""), std::string::npos);
  }
  {
    ScopedHeadlessUi ui;
    std::u16string mine = u"Mine";
    std::copy(mine.begin(), mine.end(), params.mButtonTexts[1]);
    params.mUseButtonTexts = true;
    Show(u"Text", MB_OKCANCEL, &params);
    const std::string open = ui.Lines("open").at(0);
    EXPECT_NE(open.find("\"text\":\"Mine\""), std::string::npos);
    EXPECT_NE(open.find("\"text\":\"OK\""), std::string::npos);
  }
  SetModuleFile(module, "");
  ScopedHeadlessUi ui;
  params = MessageBoxParams();
  params.mStringModule = module;  // no strings file: the built-in captions
  Show(u"Text", MB_OKCANCEL, &params);
  EXPECT_NE(ui.Lines("open").at(0).find("\"text\":\"Cancel\""), std::string::npos);
}

}  // namespace
}  // namespace vek
