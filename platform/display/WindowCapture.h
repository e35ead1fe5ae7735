// Capture of the client area of one top-level window into a reused 32-bit buffer: "BGRA" bytes
// (the fourth byte undefined), rows top-down, the width rounded up to a multiple of 4. Where the
// server has them, the window is redirected off-screen (XComposite) so covered parts are still
// drawn, and pixels come through shared memory (XShm); otherwise through plain image requests.
#pragma once

#include "platform/display/Display.h"

#include <cstdint>
#include <memory>

namespace platform::display {

class WindowCapture {
public:
  // The buffer is sized once for the client size given; a window that grows later is clipped to it.
  WindowCapture(HWND inWindow, int inClientWidth, int inClientHeight);
  ~WindowCapture();
  WindowCapture(const WindowCapture&) = delete;
  WindowCapture& operator=(const WindowCapture&) = delete;

  // A connection and a buffer exist.
  bool IsValid() const;
  int GetWidth() const { return mWidth; }  // the client width rounded up to 4
  int GetHeight() const { return mHeight; }
  int GetStride() const { return mWidth * 4; }
  const uint8_t* GetBits() const { return mBits.get(); }
  bool UsesComposite() const;
  bool UsesSharedMemory() const;

  // Draws the client area into the buffer; false when the window is gone or cannot be read (the
  // buffer then keeps what it held).
  bool Capture();

private:
  struct State;
  std::unique_ptr<State> mState;
  int mWidth = 0;
  int mHeight = 0;
  std::unique_ptr<uint8_t[]> mBits;
};

}  // namespace platform::display
