#include "tests/platform/display/XTestWindows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace vek::testing {

namespace {
void KeepRunning(Display*, void*) {}
}  // namespace

XTestClient::XTestClient() {
  mDisplay = XOpenDisplay(nullptr);
  // The server may be stopped while this client is still connected.
  if (mDisplay) XSetIOErrorExitHandler(mDisplay, KeepRunning, nullptr);
}

XTestClient::~XTestClient() {
  if (mDisplay) XCloseDisplay(mDisplay);
}

Window XTestClient::MakeWindow(int inWidth, int inHeight, const std::string& inTitle, const std::string& inClass,
                               bool inMapped, bool inUtf8Title) {
  const Window window = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 10, 10,
                                            static_cast<unsigned>(inWidth), static_cast<unsigned>(inHeight), 0, 0, 0);
  if (!inTitle.empty()) {
    if (inUtf8Title) {
      XChangeProperty(mDisplay, window, XInternAtom(mDisplay, "_NET_WM_NAME", False),
                      XInternAtom(mDisplay, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(inTitle.data()), static_cast<int>(inTitle.size()));
    } else {
      XStoreName(mDisplay, window, inTitle.c_str());
    }
  }
  if (!inClass.empty()) {
    std::string instance = "instance";
    std::string name = inClass;
    XClassHint hint{instance.data(), name.data()};
    XSetClassHint(mDisplay, window, &hint);
  }
  if (inMapped) XMapWindow(mDisplay, window);
  XSync(mDisplay, False);
  return window;
}

void XTestClient::MarkAsDesktop(Window inWindow) {
  const Atom desktop = XInternAtom(mDisplay, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  XChangeProperty(mDisplay, inWindow, XInternAtom(mDisplay, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
  XSync(mDisplay, False);
}

void XTestClient::AddMonitor(const char* inName, int inX, int inY, int inWidth, int inHeight) {
  XRRMonitorInfo* monitor = XRRAllocateMonitor(mDisplay, 0);
  monitor->name = XInternAtom(mDisplay, inName, False);
  monitor->x = inX;
  monitor->y = inY;
  monitor->width = inWidth;
  monitor->height = inHeight;
  monitor->mwidth = 300;
  monitor->mheight = 200;
  XRRSetMonitor(mDisplay, DefaultRootWindow(mDisplay), monitor);
  XFree(monitor);
  XSync(mDisplay, False);
}

void XTestClient::SplitScreen(const char* inLeftName, const char* inRightName, int inLeftWidth) {
  const Window root = DefaultRootWindow(mDisplay);
  const int width = DisplayWidth(mDisplay, DefaultScreen(mDisplay));
  const int height = DisplayHeight(mDisplay, DefaultScreen(mDisplay));
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(mDisplay, root);
  // The left monitor takes over the screen's output, so the automatic monitor goes.
  XRRMonitorInfo* left = XRRAllocateMonitor(mDisplay, 1);
  left->outputs[0] = resources->outputs[0];
  left->name = XInternAtom(mDisplay, inLeftName, False);
  left->primary = True;
  left->x = 0;
  left->y = 0;
  left->width = inLeftWidth;
  left->height = height;
  left->mwidth = 300;
  left->mheight = 200;
  XRRSetMonitor(mDisplay, root, left);
  XRRMonitorInfo* right = XRRAllocateMonitor(mDisplay, 0);
  right->name = XInternAtom(mDisplay, inRightName, False);
  right->x = inLeftWidth;
  right->y = 0;
  right->width = width - inLeftWidth;
  right->height = height;
  right->mwidth = 300;
  right->mheight = 200;
  XRRSetMonitor(mDisplay, root, right);
  XFree(left);
  XFree(right);
  XRRFreeScreenResources(resources);
  XSync(mDisplay, False);
}

void XTestClient::SetWorkArea(long inX, long inY, long inWidth, long inHeight) {
  const long area[4] = {inX, inY, inWidth, inHeight};
  XChangeProperty(mDisplay, DefaultRootWindow(mDisplay), XInternAtom(mDisplay, "_NET_WORKAREA", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
  XSync(mDisplay, False);
}

}  // namespace vek::testing
