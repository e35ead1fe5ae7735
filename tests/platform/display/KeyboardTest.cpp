// The key state: a key-down is reported once by the low bits, however long the key stays down.
#include "platform/display/Keyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace platform::display {
namespace {

TEST(KeyboardTest, AKeyDownIsReportedOnceSinceThePreviousQuery) {
  std::map<int, bool> down;
  SetKeyStateSource([&](int inKey) { return down[inKey]; });
  struct Step {
    bool f2Down;
    int16_t expected;
  };
  const int16_t kDown = int16_t(0x8000);
  const Step steps[] = {{false, 0}, {true, int16_t(kDown | 1)}, {true, kDown}, {true, kDown},
                        {false, 0}, {false, 0},                 {true, int16_t(kDown | 1)}};
  for (const Step& step : steps) {
    down[VK_F2] = step.f2Down;
    EXPECT_EQ(GetAsyncKeyState(VK_F2), step.expected);
  }
  // Each key keeps its own history.
  down[VK_F1] = true;
  EXPECT_EQ(GetAsyncKeyState(VK_F1) & 0xFF, 1);
  EXPECT_EQ(GetAsyncKeyState(VK_F2) & 0xFF, 0);
  SetKeyStateSource(nullptr);
}

TEST(KeyboardTest, WithoutADisplayNoKeyIsDown) {
  SetKeyStateSource(nullptr);
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  setenv("DISPLAY", ":97531", 1);  // no server there
  EXPECT_EQ(GetAsyncKeyState(VK_F2), 0);
  unsetenv("DISPLAY");
  EXPECT_EQ(GetAsyncKeyState(VK_F2), 0);
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
}  // namespace platform::display
