#include "platform/gl/DirectXRuntime.h"

#include "platform/gl/OpenGL.h"

#include <GL/gl.h>

#include <charconv>
#include <mutex>
#include <string>

namespace platform::gl {

namespace {

struct Generation {
  int mGLMajor, mGLMinor;  // the first OpenGL version of the row
  DirectXRuntimeVersion mDirectX;
};

// Newest first; the first row the OpenGL version reaches is taken.
constexpr Generation kGenerations[] = {
    {2, 0, {4, 9, 0, 904}}, {1, 4, {4, 9, 0, 900}}, {1, 3, {4, 8, 1, 881}},
    {1, 2, {4, 7, 0, 0}},   {1, 0, {4, 6, 0, 0}},
};

bool ReadNumber(std::string_view& ioText, int& outValue) {
  const auto [end, error] = std::from_chars(ioText.data(), ioText.data() + ioText.size(), outValue);
  if (error != std::errc() || end == ioText.data()) return false;
  ioText.remove_prefix(size_t(end - ioText.data()));
  return true;
}

}  // namespace

bool DirectXVersionOfOpenGL(std::string_view inGLVersion, DirectXRuntimeVersion& outVersion) {
  outVersion = DirectXRuntimeVersion();
  int major = 0, minor = 0;
  std::string_view text = inGLVersion;
  if (!ReadNumber(text, major) || text.empty() || text.front() != '.') return false;
  text.remove_prefix(1);
  if (!ReadNumber(text, minor) || major < 1 || minor < 0) return false;
  for (const Generation& row : kGenerations) {
    if (major > row.mGLMajor || (major == row.mGLMajor && minor >= row.mGLMinor)) {
      outVersion = row.mDirectX;
      return true;
    }
  }
  return false;
}

bool GetDirectXRuntimeVersion(DirectXRuntimeVersion& outVersion) {
  outVersion = DirectXRuntimeVersion();
  // The probe's window class is registered for the call only; two callers at once would clash on it.
  static std::mutex probing;
  const std::lock_guard<std::mutex> hold(probing);
  static constexpr char kClass[] = "DirectXRuntimeProbe";
  WNDCLASSEXA windowClass;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = kClass;
  const bool registered = RegisterClassExA(&windowClass) != 0;
  const HWND window =
      registered ? CreateWindowExA(0, kClass, "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr) : nullptr;
  const HDC context = window ? GetDC(window) : nullptr;
  HGLRC rendering = nullptr;
  if (context) {
    PIXELFORMATDESCRIPTOR request = {};
    request.nSize = sizeof request;
    request.nVersion = 1;
    request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    request.iPixelType = PFD_TYPE_RGBA;
    request.cColorBits = 24;
    const int format = ChoosePixelFormat(context, &request);
    if (format != 0 && SetPixelFormat(context, format, &request)) rendering = wglCreateContext(context);
  }
  bool found = false;
  if (rendering && wglMakeCurrent(context, rendering)) {
    const GLubyte* text = glGetString(GL_VERSION);
    if (text) found = DirectXVersionOfOpenGL(reinterpret_cast<const char*>(text), outVersion);
    wglMakeCurrent(nullptr, nullptr);
  }
  if (rendering) wglDeleteContext(rendering);
  if (context) ReleaseDC(window, context);
  if (window) DestroyWindow(window);
  if (registered) UnregisterClassA(kClass, nullptr);
  return found;
}

}  // namespace platform::gl
