// The installed DirectX runtime's version, as Windows reports it (major 4, minor, sub, build:
// 4.9.0.904 for DirectX 9.0c). Linux has no such runtime; what stands for it is the OpenGL the
// graphics stack offers through EGL (Mesa's software renderer where there is no graphics device):
// its version is mapped to the DirectX generation of the same capabilities.
//
//   OpenGL 2.0 or later  4.9.0.904  (programmable shading of that generation)
//   OpenGL 1.4, 1.5      4.9.0.900
//   OpenGL 1.3           4.8.1.881
//   OpenGL 1.2           4.7.0.0
//   OpenGL 1.0, 1.1      4.6.0.0
//
// No context, or a version that cannot be read, answers false with all four numbers 0.
#pragma once

#include <string_view>

namespace platform::gl {

struct DirectXRuntimeVersion {
  int mMajor = 0;
  int mMinor = 0;
  int mSub = 0;
  int mBuild = 0;
};

// The mapping above from a GL_VERSION text ("4.5 (Compatibility Profile) Mesa 22.3.6",
// "OpenGL ES 3.2 ..." is not a desktop version and maps to nothing).
bool DirectXVersionOfOpenGL(std::string_view inGLVersion, DirectXRuntimeVersion& outVersion);

// Makes a context on a hidden window, reads its version and maps it.
bool GetDirectXRuntimeVersion(DirectXRuntimeVersion& outVersion);

}  // namespace platform::gl
