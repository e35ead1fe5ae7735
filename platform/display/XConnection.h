// One connection to the X server named by DISPLAY, closed when the object goes. Errors of requests
// about windows that vanished are recorded instead of ending the process, and a server that goes
// away mid-call makes the calls fail instead of exiting.
#pragma once

#include <X11/Xlib.h>
#include <string>
#include <vector>

namespace platform::display::detail {

class XConnection {
public:
  XConnection();
  // The named display; none for a null or empty name.
  explicit XConnection(const char* inName);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  Display* Get() const { return mDisplay; }
  explicit operator bool() const { return mDisplay != nullptr; }

private:
  Display* mDisplay = nullptr;
};

// Clears the error mark of this thread before a request; true when a request failed since.
void ClearRequestError();
bool HadRequestError();

// A property of a window as 8-bit bytes or 32-bit items; empty when absent or of another type.
std::string ReadByteProperty(Display* inDisplay, Window inWindow, const char* inName, Atom inType);
std::vector<unsigned long> ReadLongProperty(Display* inDisplay, Window inWindow, const char* inName, Atom inType);

}  // namespace platform::display::detail
