// Windows and monitors made on a test's own X server with plain Xlib.
#pragma once

#include <X11/Xlib.h>
#include <string>

namespace vek::testing {

class XTestClient {
public:
  XTestClient();  // connects to DISPLAY
  ~XTestClient();
  Display* Get() const { return mDisplay; }
  explicit operator bool() const { return mDisplay != nullptr; }

  // A top-level window; mapped when asked. Title and class may be empty (then none is set).
  Window MakeWindow(int inWidth, int inHeight, const std::string& inTitle, const std::string& inClass,
                    bool inMapped = true, bool inUtf8Title = true);
  void MarkAsDesktop(Window inWindow);
  // Splits the screen into two monitors side by side, the left one primary.
  void SplitScreen(const char* inLeftName, const char* inRightName, int inLeftWidth);
  // One more RandR monitor without outputs over the given area.
  void AddMonitor(const char* inName, int inX, int inY, int inWidth, int inHeight);
  void SetWorkArea(long inX, long inY, long inWidth, long inHeight);
  void Sync() { XSync(mDisplay, False); }

private:
  Display* mDisplay = nullptr;
};

}  // namespace vek::testing
