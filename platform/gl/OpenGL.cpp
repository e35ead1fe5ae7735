#include "platform/gl/OpenGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gl {

struct Window {
  std::string mClass;
  std::string mTitle;
  std::unique_ptr<DeviceContext> mContext;
};

struct DeviceContext {
  int mFormat = 0;  // 1-based index into the display's configs; 0 before SetPixelFormat
};

struct RenderingContext {
  EGLContext mContext = EGL_NO_CONTEXT;
  EGLSurface mSurface = EGL_NO_SURFACE;
};

namespace {

thread_local DWORD tLastError = 0;

BOOL Fail(DWORD inError) {
  tLastError = inError;
  return 0;
}

bool Faulted(std::string_view inCall) {
  const char* text = std::getenv("VEK_GL_FAULTS");
  if (!text) return false;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');)
    if (item == inCall) return true;
  return false;
}

std::string Lower(const char* inText) {
  std::string text = inText ? inText : "";
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct State {
  std::mutex mMutex;
  std::set<std::string> mClasses;  // lower-cased names
  std::set<Window*> mWindows;
  DeviceContext mScreen;
  // EGL, started on the first pixel format request and kept for the process.
  bool mTried = false;
  EGLDisplay mDisplay = EGL_NO_DISPLAY;
  std::vector<EGLConfig> mConfigs;  // the formats ChoosePixelFormat hands out, by index - 1
};

State& Get() {
  static State* state = new State;  // outlives every static user
  return *state;
}

// Under the state's mutex. Mesa's surfaceless platform needs no display server or device.
EGLDisplay Display(State& ioState) {
  if (ioState.mTried) return ioState.mDisplay;
  ioState.mTried = true;
  EGLDisplay display = EGL_NO_DISPLAY;
  const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (extensions && std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) ioState.mDisplay = display;
  return ioState.mDisplay;
}

bool IsWindow(State& inState, HWND inWindow) { return inWindow && inState.mWindows.count(inWindow) != 0; }

bool IsContext(State& inState, HDC inContext) {
  if (inContext == &inState.mScreen) return true;
  for (Window* window : inState.mWindows)
    if (window->mContext.get() == inContext) return true;
  return false;
}

}  // namespace

DWORD GetLastError() { return tLastError; }

HBRUSH GetStockObject(int inObject) {
  static int brushes[6] = {0, 1, 2, 3, 4, 5};
  return inObject >= 0 && inObject < 6 ? &brushes[inObject] : nullptr;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

ATOM RegisterClassExA(const WNDCLASSEXA* inClass) {
  if (!inClass || inClass->cbSize != sizeof(WNDCLASSEXA) || !inClass->lpszClassName || !*inClass->lpszClassName)
    return ATOM(Fail(ERROR_INVALID_PARAMETER));
  if (Faulted("RegisterClassExA")) return ATOM(Fail(ERROR_NOT_ENOUGH_MEMORY));
  State& state = Get();
  std::lock_guard lock(state.mMutex);
  if (!state.mClasses.insert(Lower(inClass->lpszClassName)).second) return ATOM(Fail(ERROR_CLASS_ALREADY_EXISTS));
  // Atoms of registered classes lie in 0xC000 to 0xFFFF.
  return ATOM(0xC000 + state.mClasses.size());
}

BOOL UnregisterClassA(const char* inClassName, HINSTANCE) {
  State& state = Get();
  std::lock_guard lock(state.mMutex);
  const std::string name = Lower(inClassName);
  if (state.mClasses.count(name) == 0) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
  state.mClasses.erase(name);
  return 1;
}

HWND CreateWindowExA(DWORD, const char* inClassName, const char* inTitle, DWORD, int, int, int, int, HWND, void*,
                     HINSTANCE, void*) {
  if (Faulted("CreateWindowExA")) {
    Fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  State& state = Get();
  std::lock_guard lock(state.mMutex);
  if (state.mClasses.count(Lower(inClassName)) == 0) {
    Fail(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  auto* window = new Window{inClassName, inTitle ? inTitle : "", std::make_unique<DeviceContext>()};
  state.mWindows.insert(window);
  return window;
}

BOOL DestroyWindow(HWND inWindow) {
  State& state = Get();
  std::lock_guard lock(state.mMutex);
  if (!IsWindow(state, inWindow)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  state.mWindows.erase(inWindow);
  delete inWindow;
  return 1;
}

HDC GetDC(HWND inWindow) {
  if (Faulted("GetDC")) {
    Fail(ERROR_DC_NOT_FOUND);
    return nullptr;
  }
  State& state = Get();
  std::lock_guard lock(state.mMutex);
  if (!inWindow) return &state.mScreen;
  if (!IsWindow(state, inWindow)) {
    Fail(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return inWindow->mContext.get();
}

int ReleaseDC(HWND, HDC inContext) { return inContext ? 1 : 0; }

int ChoosePixelFormat(HDC inContext, const PIXELFORMATDESCRIPTOR* inRequest) {
  if (!inContext || !inRequest || inRequest->nSize != sizeof(PIXELFORMATDESCRIPTOR))
    return Fail(ERROR_INVALID_PARAMETER);
  if (Faulted("ChoosePixelFormat")) return Fail(ERROR_INVALID_PIXEL_FORMAT);
  State& state = Get();
  std::lock_guard lock(state.mMutex);
  if (!IsContext(state, inContext)) return Fail(ERROR_DC_NOT_FOUND);
  const EGLDisplay display = Display(state);
  if (display == EGL_NO_DISPLAY) return Fail(ERROR_INVALID_PIXEL_FORMAT);
  const int colourBits = inRequest->cColorBits;
  const int channel = colourBits >= 24 ? 8 : colourBits >= 15 ? 5 : 1;
  std::vector<EGLint> attributes = {
      EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, channel, EGL_GREEN_SIZE, channel, EGL_BLUE_SIZE, channel,
      // The closest format: 24 depth bits stand for any larger request.
      EGL_DEPTH_SIZE, std::min<EGLint>(inRequest->cDepthBits, 24), EGL_ALPHA_SIZE, inRequest->cAlphaBits,
      EGL_STENCIL_SIZE, inRequest->cStencilBits};
  if (inRequest->dwFlags & PFD_SUPPORT_OPENGL) {
    attributes.push_back(EGL_RENDERABLE_TYPE);
    attributes.push_back(EGL_OPENGL_BIT);
  }
  attributes.push_back(EGL_NONE);
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, attributes.data(), &config, 1, &count) || count < 1)
    return Fail(ERROR_INVALID_PIXEL_FORMAT);
  const auto known = std::find(state.mConfigs.begin(), state.mConfigs.end(), config);
  if (known != state.mConfigs.end()) return int(known - state.mConfigs.begin()) + 1;
  state.mConfigs.push_back(config);
  return int(state.mConfigs.size());
}

BOOL SetPixelFormat(HDC inContext, int inFormat, const PIXELFORMATDESCRIPTOR*) {
  State& state = Get();
  std::lock_guard lock(state.mMutex);
  if (!inContext || !IsContext(state, inContext)) return Fail(ERROR_DC_NOT_FOUND);
  if (inFormat < 1 || size_t(inFormat) > state.mConfigs.size()) return Fail(ERROR_INVALID_PIXEL_FORMAT);
  // A window's format is set once, as on Windows.
  if (inContext->mFormat != 0 && inContext->mFormat != inFormat) return Fail(ERROR_INVALID_PIXEL_FORMAT);
  inContext->mFormat = inFormat;
  return 1;
}

HGLRC wglCreateContext(HDC inContext) {
  if (Faulted("wglCreateContext")) {
    Fail(ERROR_INVALID_PIXEL_FORMAT);
    return nullptr;
  }
  State& state = Get();
  std::lock_guard lock(state.mMutex);
  if (!inContext || !IsContext(state, inContext)) {
    Fail(ERROR_DC_NOT_FOUND);
    return nullptr;
  }
  if (inContext->mFormat == 0) {
    Fail(ERROR_INVALID_PIXEL_FORMAT);
    return nullptr;
  }
  const EGLConfig config = state.mConfigs[inContext->mFormat - 1];
  if (!eglBindAPI(EGL_OPENGL_API)) {
    Fail(ERROR_INVALID_PIXEL_FORMAT);
    return nullptr;
  }
  auto rendering = std::make_unique<RenderingContext>();
  rendering->mContext = eglCreateContext(state.mDisplay, config, EGL_NO_CONTEXT, nullptr);
  const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  if (rendering->mContext != EGL_NO_CONTEXT) rendering->mSurface = eglCreatePbufferSurface(state.mDisplay, config, size);
  if (rendering->mSurface == EGL_NO_SURFACE) {
    if (rendering->mContext != EGL_NO_CONTEXT) eglDestroyContext(state.mDisplay, rendering->mContext);
    Fail(ERROR_INVALID_PIXEL_FORMAT);
    return nullptr;
  }
  return rendering.release();
}

BOOL wglMakeCurrent(HDC inContext, HGLRC inRendering) {
  State& state = Get();
  std::lock_guard lock(state.mMutex);
  if (state.mDisplay == EGL_NO_DISPLAY) return inRendering ? Fail(ERROR_INVALID_PARAMETER) : 1;
  if (!inRendering) {
    eglMakeCurrent(state.mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
    return 1;
  }
  if (!inContext || !IsContext(state, inContext)) return Fail(ERROR_DC_NOT_FOUND);
  eglBindAPI(EGL_OPENGL_API);
  if (!eglMakeCurrent(state.mDisplay, inRendering->mSurface, inRendering->mSurface, inRendering->mContext))
    return Fail(ERROR_INVALID_PARAMETER);
  return 1;
}

BOOL wglDeleteContext(HGLRC inRendering) {
  if (!inRendering) return Fail(ERROR_INVALID_PARAMETER);
  State& state = Get();
  std::lock_guard lock(state.mMutex);
  // A context still current on this thread is released first, as Windows does.
  if (eglGetCurrentContext() == inRendering->mContext) {
    eglMakeCurrent(state.mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroySurface(state.mDisplay, inRendering->mSurface);
  eglDestroyContext(state.mDisplay, inRendering->mContext);
  delete inRendering;
  return 1;
}

}  // namespace platform::gl
