// The message box and the progress dialog shown by the GTK back end on an X server of the test's
// own, found by their captions among the display's windows and answered with keys sent through
// XTest. Skipped when no X server starts or the GTK module is missing.
#include "platform/display/Display.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ScopedXServer.h"
#include "vek/CUPDialog.h"
#include "vek/ShowErrorBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

// Last: Xlib's macros (None, Status, True ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vek {
namespace {

namespace display = platform::display;

// The visible top-level window with that title, waiting up to 20 s for it.
Window FindWindow(const std::u16string& inCaption) {
  struct Search {
    std::u16string mCaption;
    display::HWND mFound = nullptr;
  } search{inCaption};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    display::EnumWindows([](display::HWND inWindow, display::LPARAM inSearch) -> display::BOOL {
      auto* search = reinterpret_cast<Search*>(inSearch);
      char16_t title[256];
      const int length = display::GetWindowTextW(inWindow, title, 256);
      if (display::IsWindowVisible(inWindow) && std::u16string(title, length) == search->mCaption) {
        search->mFound = inWindow;
        return 0;
      }
      return 1;
    }, reinterpret_cast<display::LPARAM>(&search));
    if (search.mFound) return static_cast<Window>(reinterpret_cast<uintptr_t>(search.mFound));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Finds the window, gives it the keyboard and presses a key there.
bool PressKey(const std::u16string& inCaption, KeySym inKey) {
  const Window window = FindWindow(inCaption);
  if (!window) return false;
  Display* connection = XOpenDisplay(nullptr);
  if (!connection) return false;
  XSetInputFocus(connection, window, RevertToParent, CurrentTime);
  XSync(connection, False);
  const KeyCode code = XKeysymToKeycode(connection, inKey);
  XTestFakeKeyEvent(connection, code, True, 0);
  XTestFakeKeyEvent(connection, code, False, 0);
  XSync(connection, False);
  XCloseDisplay(connection);
  return true;
}

TEST(DialogsUnderX, BoxAndProgressAnsweredByKeys) {
  VEK_START_X_SERVER_OR_SKIP(server);
  vek::testing::ScopedTempFolder folder;
  unsetenv("VEK_UI_SCRIPT");
  setenv("VEK_UI_LOG", folder.File("transcript.jsonl").c_str(), 1);
  platform::dialog::ResetBackend();
  if (platform::dialog::GetBackendName() != "gtk") GTEST_SKIP() << "the GTK back end did not start";

  std::atomic<bool> pressed{false};
  std::thread user([&] { pressed = PressKey(u"Xvfb box", XK_Escape); });
  const int box = ShowErrorBox(nullptr, u"Shown under X", u"Xvfb box", platform::dialog::MB_OKCANCEL, nullptr);
  user.join();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(box, 2);

  std::atomic<bool> stopped{false};
  CUPDialog progress(nullptr, [&stopped](ProgressThreadData* inData) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int percent = 0; !inData->mStopRequested && std::chrono::steady_clock::now() < deadline; ++percent) {
      inData->SetProgress(u"Working", percent % 100);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopped = inData->mStopRequested.load();
    return true;
  }, 0, u"Xvfb progress", true);
  std::thread canceller([&] { pressed = PressKey(u"Xvfb progress", XK_Escape); });
  EXPECT_EQ(progress.Start(), CUPDialog::kCancelled);
  canceller.join();
  EXPECT_TRUE(pressed);
  progress.Cleanup();
  EXPECT_TRUE(stopped);
  EXPECT_NE(folder.Read("transcript.jsonl").find("\"caption\":\"Xvfb progress\""), std::string::npos);
  unsetenv("VEK_UI_LOG");
}

}  // namespace
}  // namespace vek
