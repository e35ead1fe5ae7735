// Closing the settings program on a display of the test's own: a window of its class and title in
// another process ends when it gets the registered shutdown message, and the removal goes on once
// it has gone.
// gtest first: Xlib defines None.
#include <gtest/gtest.h>

#include "platform/display/Display.h"
#include "tests/platform/display/XTestWindows.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedXServer.h"
#include "tests/support/SpawnedProgram.h"
#include "unit_install_manager/manager/ProductRemoval.h"
#include "vek/ServiceHelpers.h"

namespace vek {
namespace {

TEST(ControlPanelWindowTest, TheSettingsWindowEndsOnTheShutdownMessage) {
  VEK_START_X_SERVER_OR_SKIP(server);
  SetSleepFunction(nullptr);
  std::fflush(nullptr);
  testing::ChildProcess program([] {
    testing::XTestClient client;
    if (!client) return 2;
    const Atom shutdown = XInternAtom(client.Get(), "ShutDownControlPanel", False);
    const Window main = client.MakeWindow(200, 100, "Lumora Control Panel", "TLumoraControlPanelMainForm");
    // A window of another title is no settings window and stays.
    client.MakeWindow(200, 100, "Lumora Control Panel - Help", "TLumoraControlPanelMainForm");
    for (;;) {
      XEvent event;
      XNextEvent(client.Get(), &event);
      if (event.type == ClientMessage && event.xclient.message_type == shutdown && event.xclient.data.l[0] == 0 &&
          event.xclient.data.l[1] == 0) {
        if (event.xclient.window != main) return 3;
        XDestroyWindow(client.Get(), main);
        client.Sync();
        return 0;
      }
    }
  });
  ASSERT_TRUE(testing::WaitUntil(
      [] { return platform::display::FindWindowW(u"tlumoracontrolpanelmainform", u"Lumora Control Panel") != nullptr; },
      10000));
  EXPECT_NE(platform::display::FindWindowW(u"TLumoraControlPanelMainForm", u"Lumora Control Panel - Help"), nullptr);
  CloseControlPanel(DesktopWindowCalls());
  EXPECT_EQ(platform::display::FindWindowW(u"TLumoraControlPanelMainForm", u"Lumora Control Panel"), nullptr);
  EXPECT_EQ(program.Wait(10000), 0) << "the message went to the settings window only";

  // Without a display there is no window to close.
  server.Stop();
  testing::ScopedDisplayVariable none(nullptr);
  EXPECT_EQ(platform::display::FindWindowW(u"TLumoraControlPanelMainForm", nullptr), nullptr);
  EXPECT_EQ(platform::display::RegisterWindowMessageW(u"ShutDownControlPanel"), 0u);
}

}  // namespace
}  // namespace vek
