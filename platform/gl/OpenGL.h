// OpenGL as a program reaches it through opengl32 and a window: a window class and a hidden window
// of it, the window's (or the screen's) device context, a pixel format chosen for that context,
// rendering contexts made current on it, and the GL queries. No display is needed: the windows
// here are never shown, and the context draws into a 1 x 1 off-screen surface of EGL (Mesa's
// software renderer where the machine has no graphics device).
//
// ChoosePixelFormat gives the closest format it has, as Windows does: colour and depth of at
// least what was asked, a depth of 24 bits answering a request for more (no EGL driver offers
// 32). It gives 0 when none has the asked flags or EGL cannot start.
//
// Faults for tests of callers' error paths come from VEK_GL_FAULTS, a comma-separated list of call
// names read on every call: RegisterClassExA and CreateWindowExA fail with
// ERROR_NOT_ENOUGH_MEMORY, GetDC with ERROR_DC_NOT_FOUND, ChoosePixelFormat answers 0 and
// wglCreateContext null.
#pragma once

#include "platform/wintypes/WinTypes.h"

#include <cstdint>

namespace platform::gl {

using com::BOOL;
using com::BYTE;
using com::DWORD;
using com::UINT;
using com::WORD;

struct Window;
struct DeviceContext;
struct RenderingContext;
using HWND = Window*;
using HDC = DeviceContext*;
using HGLRC = RenderingContext*;
using HINSTANCE = void*;
using HBRUSH = void*;
using ATOM = WORD;
using LRESULT = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_DC_NOT_FOUND = 1425;
inline constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;

inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_CLASSDC = 0x0040;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr int BLACK_BRUSH = 4;

inline constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
inline constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
inline constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
inline constexpr BYTE PFD_TYPE_RGBA = 0;
inline constexpr BYTE PFD_MAIN_PLANE = 0;

struct WNDCLASSEXA {
  UINT cbSize = sizeof(WNDCLASSEXA);
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  void* hIcon = nullptr;
  void* hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
  void* hIconSm = nullptr;
};

// The 40-byte pixel format request and description.
struct PIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits, cBlueShift;
  BYTE cAlphaBits, cAlphaShift;
  BYTE cAccumBits, cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

DWORD GetLastError();

HBRUSH GetStockObject(int inObject);
LRESULT DefWindowProcA(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL);

// Classes are the process's, by name ignoring case; a name registered twice fails
// (ERROR_CLASS_ALREADY_EXISTS).
ATOM RegisterClassExA(const WNDCLASSEXA* inClass);
BOOL UnregisterClassA(const char* inClassName, HINSTANCE inInstance);
// A window of a registered class (ERROR_CANNOT_FIND_WND_CLASS otherwise); never shown.
HWND CreateWindowExA(DWORD inExStyle, const char* inClassName, const char* inTitle, DWORD inStyle, int inX, int inY,
                     int inWidth, int inHeight, HWND inParent, void* inMenu, HINSTANCE inInstance, void* inParam);
BOOL DestroyWindow(HWND inWindow);
// The window's context; null gives the screen's.
HDC GetDC(HWND inWindow);
int ReleaseDC(HWND inWindow, HDC inContext);

int ChoosePixelFormat(HDC inContext, const PIXELFORMATDESCRIPTOR* inRequest);
BOOL SetPixelFormat(HDC inContext, int inFormat, const PIXELFORMATDESCRIPTOR* inRequest);
// Null until the context has a pixel format, or when EGL makes no context.
HGLRC wglCreateContext(HDC inContext);
// Null for both releases the thread's current context.
BOOL wglMakeCurrent(HDC inContext, HGLRC inRendering);
BOOL wglDeleteContext(HGLRC inRendering);

}  // namespace platform::gl
