// The DirectX runtime's version as this platform answers it: the OpenGL version of the graphics
// stack mapped to the DirectX generation of the same capabilities.
#include "platform/gl/DirectXRuntime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace platform::gl {
namespace {

std::string Numbers(const DirectXRuntimeVersion& inVersion) {
  return std::to_string(inVersion.mMajor) + "." + std::to_string(inVersion.mMinor) + "." +
         std::to_string(inVersion.mSub) + "." + std::to_string(inVersion.mBuild);
}

TEST(DirectXRuntime, OpenGLVersionsMapToTheirGeneration) {
  struct Case {
    const char* gl;
    bool found;
    const char* numbers;
  };
  const Case cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", true, "4.9.0.904"},
      {"2.0 Mesa", true, "4.9.0.904"},
      {"10.0", true, "4.9.0.904"},
      {"1.5.0", true, "4.9.0.900"},
      {"1.4", true, "4.9.0.900"},
      {"1.3 Mesa", true, "4.8.1.881"},
      {"1.2.1", true, "4.7.0.0"},
      {"1.1", true, "4.6.0.0"},
      {"1.0", true, "4.6.0.0"},
      {"OpenGL ES 3.2 Mesa", false, "0.0.0.0"},
      {"0.9", false, "0.0.0.0"},
      {"3", false, "0.0.0.0"},
      {"3.", false, "0.0.0.0"},
      {"", false, "0.0.0.0"},
      {"99999999999999999999.0", false, "0.0.0.0"},
  };
  for (const Case& c : cases) {
    DirectXRuntimeVersion version{7, 7, 7, 7};
    EXPECT_EQ(DirectXVersionOfOpenGL(c.gl, version), c.found) << c.gl;
    EXPECT_EQ(Numbers(version), c.numbers) << c.gl;
  }
}

class DirectXRuntimeProbe : public ::testing::Test {
protected:
  void TearDown() override { unsetenv("VEK_GL_FAULTS"); }
};

// The graphics stack's own answer.
TEST_F(DirectXRuntimeProbe, ReadsTheGraphicsStack) {
  DirectXRuntimeVersion version;
  if (!GetDirectXRuntimeVersion(version)) GTEST_SKIP() << "no OpenGL context through EGL on this machine";
  EXPECT_EQ(Numbers(version), "4.9.0.904") << "Mesa in Debian 12 offers OpenGL 4.5";
  // Twice in a row: the probe's window class does not outlive the call.
  EXPECT_TRUE(GetDirectXRuntimeVersion(version));
}

TEST_F(DirectXRuntimeProbe, NoContextMeansNoRuntime) {
  setenv("VEK_GL_FAULTS", "wglCreateContext", 1);
  DirectXRuntimeVersion version{1, 2, 3, 4};
  EXPECT_FALSE(GetDirectXRuntimeVersion(version));
  EXPECT_EQ(Numbers(version), "0.0.0.0");
}

}  // namespace
}  // namespace platform::gl
