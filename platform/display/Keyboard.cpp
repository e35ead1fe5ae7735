#include "platform/display/Keyboard.h"

#include "platform/display/XConnection.h"
#include "platform/session/Sessions.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform::display {

namespace {

constexpr int kFunctionKeys = 24;

struct KeyboardState {
  std::mutex mLock;
  std::function<bool(int)> mSource;
  std::map<int, bool> mWasDown;  // per key, as the previous query found it
  std::unique_ptr<detail::XConnection> mConnection;
  std::string mDisplayName;
};

KeyboardState& State() {
  static KeyboardState state;
  return state;
}

// The console session's display, else this process's own.
std::string ConsoleDisplayName() {
  session::SessionRecord record;
  if (session::FindSession(session::ActiveConsoleSessionId(), record)) {
    for (const std::string& value : record.mValues) {
      if (value.rfind("DISPLAY=", 0) == 0 && value.size() > 8) return value.substr(8);
    }
  }
  const char* own = std::getenv("DISPLAY");
  return own ? own : "";
}

// Under the state's lock.
bool XKeyIsDown(KeyboardState& ioState, int inVirtualKey) {
  if (inVirtualKey < VK_F1 || inVirtualKey >= VK_F1 + kFunctionKeys) return false;
  const std::string name = ConsoleDisplayName();
  if (name.empty()) return false;
  if (!ioState.mConnection || name != ioState.mDisplayName) {
    ioState.mConnection = std::make_unique<detail::XConnection>(name.c_str());
    ioState.mDisplayName = name;
  }
  Display* display = ioState.mConnection->Get();
  if (!display) {
    // Tried again at the next query: the display may come later.
    ioState.mConnection.reset();
    return false;
  }
  const KeyCode code = XKeysymToKeycode(display, KeySym(XK_F1 + (inVirtualKey - VK_F1)));
  if (code == 0) return false;
  char keys[32] = {};
  detail::ClearRequestError();
  XQueryKeymap(display, keys);
  if (detail::HadRequestError()) {
    ioState.mConnection.reset();
    return false;
  }
  return (keys[code / 8] >> (code % 8)) & 1;
}

}  // namespace

int16_t GetAsyncKeyState(int inVirtualKey) {
  KeyboardState& state = State();
  std::lock_guard<std::mutex> lock(state.mLock);
  const bool down = state.mSource ? state.mSource(inVirtualKey) : XKeyIsDown(state, inVirtualKey);
  bool& wasDown = state.mWasDown[inVirtualKey];
  const bool pressed = down && !wasDown;
  wasDown = down;
  return int16_t((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

void SetKeyStateSource(std::function<bool(int inVirtualKey)> inIsDown) {
  KeyboardState& state = State();
  std::lock_guard<std::mutex> lock(state.mLock);
  state.mSource = std::move(inIsDown);
  state.mWasDown.clear();
}

}  // namespace platform::display
