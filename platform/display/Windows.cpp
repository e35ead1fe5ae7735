#include "platform/display/Display.h"
#include "platform/display/XConnection.h"
#include "platform/registry/WideText.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <deque>
#include <memory>

namespace platform::display {

namespace {

using detail::XConnection;

// The connection of the enumeration running on this thread, so the callback's queries reuse it.
thread_local Display* tEnumerating = nullptr;

// Runs inQuery on the enumeration's connection or on a connection of its own.
template <typename Query>
auto WithDisplay(Query inQuery) -> decltype(inQuery(static_cast<Display*>(nullptr))) {
  if (tEnumerating) return inQuery(tEnumerating);
  XConnection connection;
  return inQuery(connection.Get());
}

Window ToWindow(HWND inWindow) { return static_cast<Window>(reinterpret_cast<uintptr_t>(inWindow)); }
HWND ToHandle(Window inWindow) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(inWindow)); }

bool HasWmState(Display* inDisplay, Window inWindow) {
  const Atom state = XInternAtom(inDisplay, "WM_STATE", True);
  if (state == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(inDisplay, inWindow, state, 0, 0, False, AnyPropertyType, &type, &format,
                                        &count, &after, &data) == Success &&
                     type != None;
  if (data) XFree(data);
  return found;
}

std::vector<Window> Children(Display* inDisplay, Window inWindow) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  if (XQueryTree(inDisplay, inWindow, &root, &parent, &children, &count) && children) {
    result.assign(children, children + count);  // bottom of the stack first
  }
  if (children) XFree(children);
  return result;
}

// The application's window in a window manager's frame: the first one down the tree that carries
// WM_STATE; the frame itself when none does (no window manager).
Window ClientOf(Display* inDisplay, Window inTop) {
  if (HasWmState(inDisplay, inTop)) return inTop;
  std::deque<Window> queue(1, inTop);
  while (!queue.empty()) {
    const Window next = queue.front();
    queue.pop_front();
    for (Window child : Children(inDisplay, next)) {
      if (HasWmState(inDisplay, child)) return child;
      queue.push_back(child);
    }
  }
  return inTop;
}

std::vector<Window> TopLevelWindows(Display* inDisplay) {
  const Window root = DefaultRootWindow(inDisplay);
  std::vector<unsigned long> listed = detail::ReadLongProperty(inDisplay, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  std::vector<Window> windows;
  if (!listed.empty()) {
    windows.assign(listed.rbegin(), listed.rend());
    return windows;
  }
  const std::vector<Window> tops = Children(inDisplay, root);
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) windows.push_back(ClientOf(inDisplay, *it));
  return windows;
}

int CopyOut(const std::u16string& inText, char16_t* outText, int inMaxCount) {
  if (!outText || inMaxCount <= 0) return 0;
  const size_t length = std::min(inText.size(), static_cast<size_t>(inMaxCount - 1));
  std::copy(inText.begin(), inText.begin() + static_cast<std::ptrdiff_t>(length), outText);
  outText[length] = 0;
  return static_cast<int>(length);
}

std::string ReadTitle(Display* inDisplay, Window inWindow) {
  const Atom utf8 = XInternAtom(inDisplay, "UTF8_STRING", False);
  std::string title = detail::ReadByteProperty(inDisplay, inWindow, "_NET_WM_NAME", utf8);
  if (!title.empty()) return title;
  XTextProperty property{};
  if (XGetWMName(inDisplay, inWindow, &property) && property.value) {
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(inDisplay, &property, &list, &count) >= Success && list) {
      if (count > 0 && list[0]) title = list[0];
      XFreeStringList(list);
    }
    XFree(property.value);
  }
  return title;
}

bool IsDesktop(Display* inDisplay, Window inWindow) {
  const Atom desktop = XInternAtom(inDisplay, "_NET_WM_WINDOW_TYPE_DESKTOP", True);
  if (desktop == None) return false;
  const std::vector<unsigned long> types = detail::ReadLongProperty(inDisplay, inWindow, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  return std::find(types.begin(), types.end(), desktop) != types.end();
}

}  // namespace

BOOL EnumWindows(WNDENUMPROC inCallback, LPARAM inParameter) {
  if (!inCallback) return com::FALSE;
  XConnection connection;
  if (!connection) return com::FALSE;
  detail::ClearRequestError();
  const std::vector<Window> windows = TopLevelWindows(connection.Get());
  Display* const outer = tEnumerating;
  tEnumerating = connection.Get();
  for (Window window : windows) {
    if (!inCallback(ToHandle(window), inParameter)) break;
  }
  tEnumerating = outer;
  return com::TRUE;
}

BOOL IsWindowVisible(HWND inWindow) {
  return WithDisplay([&](Display* inDisplay) -> BOOL {
    if (!inDisplay || !inWindow) return com::FALSE;
    XWindowAttributes attributes{};
    detail::ClearRequestError();
    if (!XGetWindowAttributes(inDisplay, ToWindow(inWindow), &attributes) || detail::HadRequestError()) {
      return com::FALSE;
    }
    return attributes.map_state == IsViewable ? com::TRUE : com::FALSE;
  });
}

BOOL GetClientRect(HWND inWindow, RECT* outRect) {
  return WithDisplay([&](Display* inDisplay) -> BOOL {
    if (!inDisplay || !inWindow || !outRect) return com::FALSE;
    XWindowAttributes attributes{};
    detail::ClearRequestError();
    if (!XGetWindowAttributes(inDisplay, ToWindow(inWindow), &attributes) || detail::HadRequestError()) {
      return com::FALSE;
    }
    *outRect = RECT{0, 0, attributes.width, attributes.height};
    return com::TRUE;
  });
}

int GetWindowTextW(HWND inWindow, char16_t* outText, int inMaxCount) {
  return WithDisplay([&](Display* inDisplay) -> int {
    if (outText && inMaxCount > 0) outText[0] = 0;
    if (!inDisplay || !inWindow) return 0;
    return CopyOut(registry::ToUtf16(ReadTitle(inDisplay, ToWindow(inWindow))), outText, inMaxCount);
  });
}

int GetClassNameW(HWND inWindow, char16_t* outText, int inMaxCount) {
  return WithDisplay([&](Display* inDisplay) -> int {
    if (outText && inMaxCount > 0) outText[0] = 0;
    if (!inDisplay || !inWindow) return 0;
    if (IsDesktop(inDisplay, ToWindow(inWindow))) return CopyOut(u"Progman", outText, inMaxCount);
    XClassHint hint{};
    if (!XGetClassHint(inDisplay, ToWindow(inWindow), &hint)) return 0;
    const std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return CopyOut(registry::ToUtf16(name), outText, inMaxCount);
  });
}

namespace {

bool EqualIgnoringAsciiCase(const std::u16string& inA, const std::u16string& inB) {
  if (inA.size() != inB.size()) return false;
  for (size_t i = 0; i < inA.size(); ++i) {
    char16_t a = inA[i], b = inB[i];
    if (a >= u'A' && a <= u'Z') a = char16_t(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = char16_t(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

struct FindRequest {
  const char16_t* mClassName;
  const char16_t* mTitle;
  HWND mFound = nullptr;
};

BOOL MatchWindow(HWND inWindow, LPARAM inParameter) {
  auto* request = reinterpret_cast<FindRequest*>(inParameter);
  char16_t text[512];
  if (request->mClassName) {
    GetClassNameW(inWindow, text, 512);
    if (!EqualIgnoringAsciiCase(text, request->mClassName)) return com::TRUE;
  }
  if (request->mTitle) {
    GetWindowTextW(inWindow, text, 512);
    if (std::u16string(text) != request->mTitle) return com::TRUE;
  }
  request->mFound = inWindow;
  return com::FALSE;
}

}  // namespace

HWND FindWindowW(const char16_t* inClassName, const char16_t* inTitle) {
  FindRequest request{inClassName, inTitle};
  EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&request));
  return request.mFound;
}

UINT RegisterWindowMessageW(const char16_t* inName) {
  if (!inName || !*inName) return 0;
  XConnection connection;
  if (!connection) return 0;
  return static_cast<UINT>(XInternAtom(connection.Get(), registry::ToUtf8(inName).c_str(), False));
}

LRESULT SendMessageW(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  return WithDisplay([&](Display* inDisplay) -> LRESULT {
    if (!inDisplay || !inWindow || !inMessage) return 0;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = ToWindow(inWindow);
    event.xclient.message_type = static_cast<Atom>(inMessage);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(inW);
    event.xclient.data.l[1] = static_cast<long>(inL);
    detail::ClearRequestError();
    XSendEvent(inDisplay, ToWindow(inWindow), False, NoEventMask, &event);
    XSync(inDisplay, False);
    return 0;
  });
}

}  // namespace platform::display
