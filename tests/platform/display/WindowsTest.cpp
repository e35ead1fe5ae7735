#include "platform/display/Display.h"

#include "tests/support/ScopedXServer.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool) must come after the test framework.
#include "tests/platform/display/XTestWindows.h"

#include <string>
#include <vector>

namespace platform::display {
namespace {

using com::FALSE;
using com::TRUE;
using vek::testing::ScopedDisplayVariable;
using vek::testing::ScopedXServer;
using vek::testing::XTestClient;

std::vector<HWND> AllWindows() {
  std::vector<HWND> windows;
  EnumWindows(
      [](HWND inWindow, LPARAM inList) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(inList)->push_back(inWindow);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

HWND Handle(Window inWindow) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(inWindow)); }

std::u16string Title(HWND inWindow, int inMax = 1000) {
  char16_t text[1000] = {u'x'};
  const int length = GetWindowTextW(inWindow, text, inMax);
  EXPECT_EQ(std::u16string(text).size(), static_cast<size_t>(length));
  return text;
}

std::u16string ClassName(HWND inWindow) {
  char16_t text[1000] = {u'x'};
  GetClassNameW(inWindow, text, 1000);
  return text;
}

TEST(DisplayWindows, WithoutADisplayEnumerationFails) {
  ScopedDisplayVariable noDisplay(nullptr);
  EXPECT_FALSE(EnumWindows([](HWND, LPARAM) -> BOOL { return TRUE; }, 0));
  EXPECT_FALSE(IsWindowVisible(Handle(0x200001)));
  EXPECT_EQ(Title(Handle(0x200001)), u"");
}

TEST(DisplayWindows, TopLevelWindowsComeTopmostFirstWithTitlesClassesAndSizes) {
  VEK_START_X_SERVER_OR_SKIP(server);
  XTestClient client;
  ASSERT_TRUE(client);
  const Window first = client.MakeWindow(300, 200, "Fenêtre ☺", "Editor");
  const Window hidden = client.MakeWindow(300, 200, "Hidden", "Editor", false);
  const Window legacy = client.MakeWindow(150, 60, "Latin-1 title", "", true, false);
  const Window desktop = client.MakeWindow(400, 300, "Desktop", "Files");
  client.MarkAsDesktop(desktop);

  const std::vector<HWND> windows = AllWindows();
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows[0], Handle(desktop));
  EXPECT_EQ(windows[1], Handle(legacy));
  EXPECT_EQ(windows[2], Handle(hidden));
  EXPECT_EQ(windows[3], Handle(first));

  EXPECT_TRUE(IsWindowVisible(Handle(first)));
  EXPECT_FALSE(IsWindowVisible(Handle(hidden)));
  RECT rect{};
  ASSERT_TRUE(GetClientRect(Handle(legacy), &rect));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, 150);
  EXPECT_EQ(rect.bottom, 60);

  EXPECT_EQ(Title(Handle(first)), u"Fenêtre ☺");
  EXPECT_EQ(Title(Handle(first), 4), u"Fen");
  EXPECT_EQ(Title(Handle(legacy)), u"Latin-1 title");
  EXPECT_EQ(ClassName(Handle(first)), u"Editor");
  EXPECT_EQ(ClassName(Handle(legacy)), u"");
  EXPECT_EQ(ClassName(Handle(desktop)), u"Progman");

  // The enumeration stops when the callback says so.
  int calls = 0;
  EnumWindows([](HWND, LPARAM inCalls) -> BOOL { return ++*reinterpret_cast<int*>(inCalls) < 2; },
              reinterpret_cast<LPARAM>(&calls));
  EXPECT_EQ(calls, 2);
}

TEST(DisplayWindows, AWindowThatIsGoneAnswersNothing) {
  VEK_START_X_SERVER_OR_SKIP(server);
  XTestClient client;
  ASSERT_TRUE(client);
  const Window window = client.MakeWindow(300, 200, "Short-lived", "Editor");
  XDestroyWindow(client.Get(), window);
  client.Sync();
  RECT rect{};
  EXPECT_FALSE(GetClientRect(Handle(window), &rect));
  EXPECT_FALSE(IsWindowVisible(Handle(window)));
  EXPECT_EQ(Title(Handle(window)), u"");
  EXPECT_EQ(ClassName(Handle(window)), u"");
}

TEST(DisplayWindows, AServerThatStopsDuringAnEnumerationDoesNotEndTheProcess) {
  VEK_START_X_SERVER_OR_SKIP(server);
  XTestClient client;
  ASSERT_TRUE(client);
  client.MakeWindow(300, 200, "One", "Editor");
  client.MakeWindow(300, 200, "Two", "Editor");
  struct State {
    ScopedXServer* server;
    std::vector<BOOL> visible;
  } state{&server, {}};
  // Once stopped, the server's display number is free for another test's server to take, so
  // later connections are pointed at a number no test server uses.
  ScopedDisplayVariable display;
  EnumWindows(
      [](HWND inWindow, LPARAM inState) -> BOOL {
        auto* state = reinterpret_cast<State*>(inState);
        state->server->Stop();
        ::setenv("DISPLAY", ":65534", 1);
        state->visible.push_back(IsWindowVisible(inWindow));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&state));
  EXPECT_EQ(state.visible, (std::vector<BOOL>{FALSE, FALSE}));
  EXPECT_EQ(LookupEnumDisplayDevicesW(), nullptr);
}

}  // namespace
}  // namespace platform::display
