// The keyboard state as GetAsyncKeyState answers it, read from the X display of the console session
// (its DISPLAY, else this process's), so a service without a window of its own sees the keys the
// person at the console presses. Without a display no key is ever down.
//
// Tests replace the X query with their own key state (SetKeyStateSource).
#pragma once

#include <cstdint>
#include <functional>

namespace platform::display {

inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F2 = 0x71;

// Bit 15: the key is down now. Bit 0 (the low byte non-zero): the key went down since the previous
// query of that key in this process, reported once per key-down.
int16_t GetAsyncKeyState(int inVirtualKey);

// Whether a key is down now, in place of the X query; an empty function goes back to the display.
void SetKeyStateSource(std::function<bool(int inVirtualKey)> inIsDown);

}  // namespace platform::display
