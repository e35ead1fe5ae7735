// The OpenGL check: a rendering context on a hidden window, and what the driver says of itself.
#include "unit_install_manager/system_checker/SystemChecker.h"

#include "platform/gl/OpenGL.h"
#include "unit_install_manager/system_checker/CheckerCodes.h"

#include <GL/gl.h>

namespace vek {

namespace gl = platform::gl;

namespace {

// A Windows error as an HRESULT.
platform::com::HRESULT FromWin32(gl::DWORD inError) {
  return int(inError) > 0 ? platform::com::HRESULT(0x80070000u | (inError & 0xFFFFu)) : platform::com::HRESULT(inError);
}

void AddText(Variant& ioDetails, const char* inKey, GLenum inName) {
  if (const GLubyte* text = glGetString(inName)) ioDetails[inKey] = reinterpret_cast<const char*>(text);
}

}  // namespace

const Status& SystemChecker::CheckOpenGL() {
  if (!mStatus.IsOK()) return mStatus;
  static constexpr char kClass[] = "OpenGL";

  gl::WNDCLASSEXA windowClass;
  windowClass.style = gl::CS_CLASSDC | gl::CS_DBLCLKS;
  windowClass.lpfnWndProc = gl::DefWindowProcA;
  windowClass.hbrBackground = gl::GetStockObject(gl::BLACK_BRUSH);
  windowClass.lpszClassName = kClass;
  const bool registered = gl::RegisterClassExA(&windowClass) != 0;
  if (!registered) mStatus.CheckHR(FromWin32(gl::GetLastError()), ecCheckerOpenGLRegisterClass);

  gl::HWND window = nullptr;
  if (registered) {
    window = gl::CreateWindowExA(0, kClass, "OpenGL Test",
                                 gl::WS_CLIPSIBLINGS | gl::WS_CLIPCHILDREN | gl::WS_OVERLAPPEDWINDOW, 0, 0, 1, 1,
                                 nullptr, nullptr, nullptr, nullptr);
    if (!window) mStatus.CheckHR(FromWin32(gl::GetLastError()), ecCheckerOpenGLCreateWindow);
  }
  const gl::HDC context = gl::GetDC(window);
  if (!context) mStatus.CheckHR(FromWin32(gl::GetLastError()), ecCheckerOpenGLGetDC);

  gl::HGLRC rendering = nullptr;
  if (mStatus.IsOK()) {
    gl::PIXELFORMATDESCRIPTOR request = {};
    request.nSize = sizeof request;
    request.nVersion = 1;
    request.dwFlags = gl::PFD_DRAW_TO_WINDOW | gl::PFD_SUPPORT_OPENGL | gl::PFD_DOUBLEBUFFER;
    request.iPixelType = gl::PFD_TYPE_RGBA;
    request.cColorBits = 24;
    request.cDepthBits = 32;
    request.iLayerType = gl::PFD_MAIN_PLANE;
    const int format = gl::ChoosePixelFormat(context, &request);
    if (mStatus.CheckSuccess(format != 0, ecCheckerOpenGLChoosePixelFormat)) {
      gl::SetPixelFormat(context, format, &request);
      rendering = gl::wglCreateContext(context);
      mStatus.CheckSuccess(rendering != nullptr, ecCheckerOpenGLwglCreateContext);
    }
  }

  if (mStatus.IsOK()) {
    gl::wglMakeCurrent(context, rendering);
    Variant details(Variant::kStringMap);
    AddText(details, "Vendor", GL_VENDOR);
    AddText(details, "Renderer", GL_RENDERER);
    AddText(details, "Version", GL_VERSION);
    AddText(details, "Extensions", GL_EXTENSIONS);
    GLint size = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &size);
    details["3DTextureSize"] = int(size);
    gl::wglMakeCurrent(nullptr, nullptr);
    // Only a check that got this far leaves a node.
    Record("OpenGL", TestNode(&details));
  }

  if (rendering) gl::wglDeleteContext(rendering);
  if (context) gl::ReleaseDC(window, context);
  if (window) gl::DestroyWindow(window);
  if (registered) gl::UnregisterClassA(kClass, nullptr);
  return EndTest();
}

}  // namespace vek
