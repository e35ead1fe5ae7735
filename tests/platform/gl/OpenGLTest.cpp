// OpenGL through a hidden window: classes and windows, the closest pixel format, a context on the
// software renderer, and the faults callers test their error paths with.
#include "platform/gl/OpenGL.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace platform::gl {
namespace {

PIXELFORMATDESCRIPTOR Request(BYTE inDepth) {
  PIXELFORMATDESCRIPTOR request = {};
  request.nSize = sizeof request;
  request.nVersion = 1;
  request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  request.cColorBits = 24;
  request.cDepthBits = inDepth;
  return request;
}

TEST(OpenGL, ClassesAndWindows) {
  WNDCLASSEXA windowClass;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "GLTest";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  windowClass.lpszClassName = "gltest";  // names ignore case
  EXPECT_EQ(RegisterClassExA(&windowClass), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindowExA(0, "Missing", "x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  const HWND window = CreateWindowExA(0, "GLTEST", "x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(GetDC(window), GetDC(nullptr));
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_TRUE(UnregisterClassA("GLTest", nullptr));
  EXPECT_FALSE(UnregisterClassA("GLTest", nullptr));
}

// 32 depth bits are answered with the closest format the driver has; the context then reports
// itself through the GL queries.
TEST(OpenGL, TheClosestFormatAndAContextThatAnswersQueries) {
  const HDC screen = GetDC(nullptr);
  PIXELFORMATDESCRIPTOR request = Request(32);
  const int format = ChoosePixelFormat(screen, &request);
  ASSERT_GT(format, 0);
  EXPECT_EQ(ChoosePixelFormat(screen, &request), format);
  EXPECT_EQ(wglCreateContext(nullptr), nullptr);
  ASSERT_TRUE(SetPixelFormat(screen, format, &request));
  const HGLRC context = wglCreateContext(screen);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(wglMakeCurrent(screen, context));
  GLint depth = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  EXPECT_GE(depth, 24);
  EXPECT_NE(glGetString(GL_RENDERER), nullptr);
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(context));
}

TEST(OpenGL, FaultsFailTheirCalls) {
  setenv("VEK_GL_FAULTS", "ChoosePixelFormat,GetDC", 1);
  const PIXELFORMATDESCRIPTOR request = Request(24);
  EXPECT_EQ(GetDC(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DC_NOT_FOUND);
  unsetenv("VEK_GL_FAULTS");
  const HDC screen = GetDC(nullptr);
  setenv("VEK_GL_FAULTS", "ChoosePixelFormat", 1);
  EXPECT_EQ(ChoosePixelFormat(screen, &request), 0);
  unsetenv("VEK_GL_FAULTS");
  EXPECT_GT(ChoosePixelFormat(screen, &request), 0);
}

}  // namespace
}  // namespace platform::gl
