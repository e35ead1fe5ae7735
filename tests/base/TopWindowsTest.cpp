#include "vek/TopWindows.h"
#include "vek/WindowDescription.h"

#include "tests/support/ScopedXServer.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool) must come after the test framework.
#include "tests/platform/display/XTestWindows.h"

#include <climits>
#include <cstdint>
#include <sys/wait.h>
#include <unistd.h>

namespace vek {
namespace {

using testing::ScopedDisplayVariable;
using testing::XTestClient;

void* Handle(intptr_t inValue) { return reinterpret_cast<void*>(inValue); }

WindowDescription Describe(void* inHandle, const char* inTitle, const char* inClass) {
  WindowDescription description;
  description.mHandle = inHandle;
  description.mTitle = MBString(inTitle);
  description.mClass = MBString(inClass);
  return description;
}

TEST(WindowDescription, ParsesWindowLocators) {
  struct Case {
    const char* locator;
    bool result;
    intptr_t handle;
    const char* title;
    const char* windowClass;
  } cases[] = {
      {"window://Notepad?hwnd=1234&class=Edit", true, 1234, "Notepad", "Edit"},
      {"window://?class=Edit", true, 0, "", "Edit"},
      {"WINDOW://Notepad", true, 0, "Notepad", ""},
      {"window://My%20Notes?class=My%20Class", true, 0, "My%20Notes", "My Class"},
      {"window://?hwnd=-2", true, -2, "", ""},  // 32-bit values widen with their sign
      {"window://?hwnd=77abc", true, 77, "", ""},
      {"window://", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    WindowDescription description;
    EXPECT_EQ(description.Parse(MBString(c.locator)), c.result) << c.locator;
    EXPECT_EQ(description.mHandle, Handle(c.handle)) << c.locator;
    EXPECT_EQ(description.mTitle.GetUTF8(), c.title) << c.locator;
    EXPECT_EQ(description.mClass.GetUTF8(), c.windowClass) << c.locator;
  }
}

TEST(WindowDescription, OtherLocatorsChangeNothing) {
  for (const char* text : {"capture://x", "C:\\window\\x.png", "", "windows://x"}) {
    WindowDescription description = Describe(Handle(5), "Title", "Class");
    EXPECT_FALSE(description.Parse(MBString(text))) << text;
    EXPECT_EQ(description.mHandle, Handle(5));
    EXPECT_EQ(description.mTitle.GetUTF8(), "Title");
    EXPECT_EQ(description.mClass.GetUTF8(), "Class");
  }
}

TEST(WindowMatch, ScoresClassTitleAndHandle) {
  struct Case {
    WindowDescription a, b;
    int score;
  } cases[] = {
      {Describe(Handle(1), "Notes", "Editor"), Describe(Handle(1), "notes", "EDITOR"), 5},
      {Describe(Handle(1), "Notes", "Editor"), Describe(Handle(2), "NOTES", "editor"), 4},
      {Describe(Handle(1), "Notes", "Editor"), Describe(Handle(1), "Other", "Editor"), 3},
      {Describe(Handle(1), "Notes", "Editor"), Describe(Handle(2), "Other", "Editor"), 2},
      {Describe(Handle(1), "Notes", "Editor"), Describe(Handle(1), "Notes", "Viewer"), 1},
      {Describe(Handle(1), "Notes", "Editor"), Describe(Handle(2), "notes", "Viewer"), 1},
      {Describe(Handle(1), "Notes", "Editor"), Describe(Handle(1), "Other", "Viewer"), 0},
      {Describe(nullptr, "", ""), Describe(nullptr, "", ""), 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowMatch(c.a, c.b), c.score) << c.a.mTitle.GetUTF8() << "/" << c.b.mTitle.GetUTF8();
  }
}

TEST(TopWindows, ListsVisibleTitledWindowsOfUsefulSize) {
  VEK_START_X_SERVER_OR_SKIP(server);
  XTestClient client;
  ASSERT_TRUE(client);
  const Window notes = client.MakeWindow(640, 480, "Notes", "Editor");
  client.MakeWindow(100, 200, "Exactly 100 wide", "Editor");
  client.MakeWindow(200, 40, "Exactly 40 high", "Editor");
  const Window small = client.MakeWindow(101, 41, "Just big enough", "");
  client.MakeWindow(640, 480, "", "Untitled");
  client.MakeWindow(640, 480, "Hidden", "Editor", false);
  const Window desktop = client.MakeWindow(1280, 1024, "Desktop", "Files");
  client.MarkAsDesktop(desktop);
  const Window progmanLike = client.MakeWindow(300, 300, "Case matters", "progman");

  const std::vector<WindowDescription> windows = EnumerateTopWindows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].mHandle, Handle(static_cast<intptr_t>(progmanLike)));
  EXPECT_EQ(windows[0].mClass.GetUTF8(), "progman");
  EXPECT_EQ(windows[1].mHandle, Handle(static_cast<intptr_t>(small)));
  EXPECT_EQ(windows[1].mTitle.GetUTF8(), "Just big enough");
  EXPECT_EQ(windows[1].mClass.GetUTF8(), "");
  EXPECT_EQ(windows[2].mHandle, Handle(static_cast<intptr_t>(notes)));
  EXPECT_EQ(windows[2].mTitle.GetUTF8(), "Notes");
  EXPECT_EQ(windows[2].mClass.GetUTF8(), "Editor");

  // A listed window found again through its locator.
  WindowDescription wanted;
  ASSERT_TRUE(wanted.Parse(MBString("window://notes?class=editor")));
  EXPECT_EQ(WindowMatch(wanted, windows[2]), 4);
}

TEST(TopWindows, NoDisplayMeansNoWindows) {
  ScopedDisplayVariable noDisplay(nullptr);
  EXPECT_TRUE(EnumerateTopWindows().empty());
}

TEST(ProcessNames, TheExecutableNameOfARunningProcessOnly) {
  EXPECT_EQ(GetProcessExeName(static_cast<uint32_t>(getpid())).GetUTF8(), "base_windows_tests");
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(GetProcessExeName(static_cast<uint32_t>(child)).IsEmpty());
  EXPECT_TRUE(GetProcessExeName(0).IsEmpty());
}

TEST(ComputerName, IsTheHostNameOrItsFullyQualifiedForm) {
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string label = std::string(host).substr(0, std::string(host).find('.'));
  const std::string name = GetComputerName().GetUTF8();
  EXPECT_TRUE(name == label || name.rfind(label + ".", 0) == 0) << name;
}

}  // namespace
}  // namespace vek
