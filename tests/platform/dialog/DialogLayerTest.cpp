#include "platform/dialog/Dialog.h"
#include "platform/dialog/Backend.h"
#include "platform/dialog/HeadlessScript.h"
#include "tests/support/ScopedHeadlessUi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform::dialog {
namespace {

using vek::testing::ScopedHeadlessUi;

TEST(HeadlessScript, ReadsStepsAndRefusesMalformedLines) {
  std::vector<std::pair<int, std::string>> errors;
  const auto lines = ParseScript(
      "# answers\n"
      "msgbox caption~=\"Install \\\"now\\\"\" check=5555 press=1\n"
      "\n"
      "* key=Ctrl+C wait=6000 close click quit=3 progress=40\n"
      "save path=\"/tmp/a b.html\"\n"
      "msgbox press=x\n"
      "msgbox caption~=\"open\n"
      "msgbox bogus\n"
      "caption=1\n",
      errors);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].mKind, "msgbox");
  EXPECT_EQ(lines[0].mCaptionHas, "Install \"now\"");
  ASSERT_EQ(lines[0].mSteps.size(), 2u);
  EXPECT_EQ(lines[0].mSteps[0].mKind, ScriptStep::Kind::Check);
  EXPECT_EQ(lines[0].mSteps[1].mNumber, 1);
  ASSERT_EQ(lines[1].mSteps.size(), 6u);
  EXPECT_EQ(lines[1].mSteps[0].mKey, 'C');
  EXPECT_EQ(lines[1].mSteps[0].mModifiers, kModControl);
  EXPECT_EQ(lines[1].mSteps[1].mNumber, 6000);
  EXPECT_EQ(lines[1].mSteps[4].mNumber, 3);
  EXPECT_EQ(lines[1].mSteps[5].mKind, ScriptStep::Kind::Progress);
  EXPECT_EQ(lines[2].mSteps[0].mText, "/tmp/a b.html");
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].first, 6);
  EXPECT_EQ(errors[1].first, 7);
  EXPECT_EQ(errors[2].first, 8);
  EXPECT_EQ(errors[3].first, 9);
}

// The system's box: the script's answer, else the default button; the same box again at once takes
// the last button, so a retry loop ends.
TEST(SystemBox, AnswersByScriptOrDefault) {
  struct Case {
    const char* mScript;
    UINT mType;
    int mExpected;
  };
  const Case cases[] = {
      {"", MB_OK, IDOK},
      {"sysbox key=Escape", MB_OK, IDOK},
      {"sysbox key=Escape", MB_OKCANCEL, IDCANCEL},
      {"sysbox close", MB_RETRYCANCEL, IDCANCEL},
      {"sysbox key=Escape", MB_YESNO, IDYES},  // Escape does nothing there; then the default
      {"sysbox close", MB_YESNO, IDYES},       // Close is grey
      {"sysbox press=7", MB_YESNO, IDNO},
      {"sysbox key=Right key=Enter", MB_YESNO, IDNO},
      {"", MB_YESNO | MB_DEFBUTTON2, IDNO},
      {"sysbox key=Enter", MB_YESNO | MB_DEFBUTTON2, IDNO},
  };
  for (const auto& c : cases) {
    ScopedHeadlessUi ui(c.mScript);
    EXPECT_EQ(MessageBoxW(nullptr, u"Question", u"Box", c.mType), c.mExpected) << c.mScript << " type " << c.mType;
  }
  ScopedHeadlessUi ui;
  EXPECT_EQ(MessageBoxW(nullptr, u"Failed", u"Copy", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(MessageBoxW(nullptr, u"Failed", u"Copy", MB_RETRYCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxW(nullptr, u"Other", u"Copy", MB_RETRYCANCEL), IDRETRY);
}

TEST(SystemBox, TranscriptNamesTheBoxItsButtonsAndTheAnswer) {
  ScopedHeadlessUi ui("sysbox caption=Box press=2");
  ASSERT_EQ(MessageBoxW(nullptr, u"Go on?", u"Box", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
  const auto open = ui.Lines("open");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_NE(open[0].find("\"kind\":\"sysbox\""), std::string::npos);
  EXPECT_NE(open[0].find("\"caption\":\"Box\""), std::string::npos);
  EXPECT_NE(open[0].find("\"text\":\"Go on?\""), std::string::npos);
  EXPECT_NE(open[0].find("\"id\":1,\"class\":\"Button\",\"text\":\"OK\""), std::string::npos);
  EXPECT_NE(open[0].find("\"id\":2,\"class\":\"Button\",\"text\":\"Cancel\""), std::string::npos);
  ASSERT_EQ(ui.Lines("action").size(), 1u);
  EXPECT_EQ(ScopedHeadlessUi::Number(ui.Lines("action")[0], "id"), 2);
  ASSERT_EQ(ui.Lines("end").size(), 1u);
  EXPECT_EQ(ScopedHeadlessUi::Number(ui.Lines("end")[0], "result"), 2);
}

// A dialog procedure that counts timer ticks and answers a private message.
std::atomic<int> gTicks{0};
INT_PTR CountingProc(HWND inDialog, UINT inMessage, WPARAM inW, LPARAM inL) {
  switch (inMessage) {
    case WM_INITDIALOG: SetTimer(inDialog, 7, 1000, nullptr); return TRUE;
    case WM_TIMER: ++gTicks; return TRUE;
    case WM_USER + 5: return 42;
    case WM_COMMAND: EndDialog(inDialog, LOWORD(inW)); return TRUE;
    default: return FALSE;
  }
}

DialogTemplate OneButton() {
  DialogTemplate dialog;
  dialog.mStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER;
  dialog.mCx = 100;
  dialog.mCy = 40;
  dialog.mCaption = u"Counter";
  dialog.mItems = {{WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 10, 10, 50, 14, IDOK, kButtonClass, u"OK"}};
  return dialog;
}

TEST(DialogLayer, TimersRunInVirtualTime) {
  ScopedHeadlessUi ui("dialog wait=3500");
  gTicks = 0;
  const uint64_t start = GetTickCount64();
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, OneButton(), nullptr, &CountingProc, 0), IDOK);
  EXPECT_EQ(gTicks.load(), 3);
  EXPECT_GE(GetTickCount64() - start, 3500u);
  Sleep(250);
  EXPECT_GE(GetTickCount64() - start, 3750u);
}

TEST(DialogLayer, SendingFromAnotherThreadWaitsForTheAnswerAndEndsWithTheWindow) {
  ScopedHeadlessUi ui;
  HWND dialog = CreateDialogIndirectParamW(nullptr, OneButton(), nullptr, &CountingProc, 0);
  ASSERT_NE(dialog, nullptr);
  std::atomic<LRESULT> answer{-1};
  std::thread sender([&] { answer = SendMessageW(dialog, WM_USER + 5, 0, 0); });
  MSG message;
  // The send is handled while this thread takes its messages.
  while (answer.load() == -1) {
    PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
    std::this_thread::yield();
  }
  sender.join();
  EXPECT_EQ(answer.load(), 42);

  std::atomic<bool> sent{false};
  std::thread late([&] {
    sent = true;
    answer = SendMessageW(dialog, WM_USER + 5, 0, 0);
  });
  while (!sent) std::this_thread::yield();
  EXPECT_TRUE(DestroyWindow(dialog));
  late.join();
  EXPECT_TRUE(answer.load() == 0 || answer.load() == 42);  // answered before the end, or 0 after it
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(SendMessageW(dialog, WM_USER + 5, 0, 0), 0);
}

TEST(DialogLayer, QuitEndsAModalDialogAndIsPassedOn) {
  ScopedHeadlessUi ui("dialog quit=7");
  gTicks = 0;
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, OneButton(), nullptr, &CountingProc, 0), -1);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 7u);
}

TEST(DialogLayer, SaveRequestTakesTheProposedFileUnlessItExists) {
  ScopedHeadlessUi ui("save caption~=Other path=/tmp/chosen.html\nsave caption=Gone cancel\n");
  SaveRequest request;
  request.mTitle = u"Report";
  request.mFolder = std::u16string(ui.Folder().Path().begin(), ui.Folder().Path().end());
  request.mFileName = u"report.html";
  std::u16string path;
  ASSERT_TRUE(AskSaveFile(nullptr, request, path));
  EXPECT_EQ(path, request.mFolder + u"/report.html");
  ui.Folder().Write("report.html", "x");
  EXPECT_FALSE(AskSaveFile(nullptr, request, path));
  request.mTitle = u"Other report";
  ASSERT_TRUE(AskSaveFile(nullptr, request, path));
  EXPECT_EQ(path, u"/tmp/chosen.html");
  request.mTitle = u"Gone";
  request.mFileName = u"new.html";
  EXPECT_FALSE(AskSaveFile(nullptr, request, path));
}

TEST(DialogLayer, ABadScriptLineIsReportedAndSkipped) {
  ScopedHeadlessUi ui("sysbox press=oops\nsysbox press=2\n");
  EXPECT_EQ(MessageBoxW(nullptr, u"Text", u"Box", MB_OKCANCEL), IDCANCEL);
  const auto errors = ui.Lines("script-error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(ScopedHeadlessUi::Number(errors[0], "line"), 1);
}

}  // namespace
}  // namespace platform::dialog
