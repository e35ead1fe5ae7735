#include "platform/display/XConnection.h"

#include <X11/Xatom.h>
#include <cstdlib>
#include <mutex>

namespace platform::display::detail {

namespace {

thread_local bool tRequestFailed = false;

int RecordError(Display*, XErrorEvent*) {
  tRequestFailed = true;
  return 0;
}

int QuietIOError(Display*) { return 0; }

// Xlib ends the process after an I/O error unless the display has a handler that returns.
void KeepRunning(Display*, void*) {}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(RecordError);
    XSetIOErrorHandler(QuietIOError);
  });
}

}  // namespace

XConnection::XConnection() : XConnection(std::getenv("DISPLAY")) {}

XConnection::XConnection(const char* name) {
  if (!name || !*name) return;
  InstallHandlers();
  mDisplay = XOpenDisplay(name);
  if (mDisplay) XSetIOErrorExitHandler(mDisplay, KeepRunning, nullptr);
}

XConnection::~XConnection() {
  if (mDisplay) XCloseDisplay(mDisplay);
}

void ClearRequestError() { tRequestFailed = false; }
bool HadRequestError() { return tRequestFailed; }

namespace {

// The items of a property of that type and item size, handed to inUse; false when absent.
template <typename Use>
bool WithProperty(Display* inDisplay, Window inWindow, const char* inName, Atom inType, int inFormat, Use inUse) {
  const Atom property = XInternAtom(inDisplay, inName, True);
  if (property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(inDisplay, inWindow, property, 0, 1 << 20, False, inType, &type, &format,
                                        &count, &after, &data) == Success &&
                     type == inType && format == inFormat && data;
  if (found) inUse(data, count);
  if (data) XFree(data);
  return found;
}

}  // namespace

std::string ReadByteProperty(Display* inDisplay, Window inWindow, const char* inName, Atom inType) {
  std::string result;
  WithProperty(inDisplay, inWindow, inName, inType, 8, [&](const unsigned char* inData, unsigned long inCount) {
    result.assign(reinterpret_cast<const char*>(inData), inCount);
  });
  return result;
}

std::vector<unsigned long> ReadLongProperty(Display* inDisplay, Window inWindow, const char* inName, Atom inType) {
  std::vector<unsigned long> result;
  WithProperty(inDisplay, inWindow, inName, inType, 32, [&](const unsigned char* inData, unsigned long inCount) {
    // Xlib hands 32-bit items out as longs.
    const unsigned long* items = reinterpret_cast<const unsigned long*>(inData);
    result.assign(items, items + inCount);
  });
  return result;
}

}  // namespace platform::display::detail
