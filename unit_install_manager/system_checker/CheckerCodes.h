// The status codes the system checker's tests set (the checker's group and the resource library's
// group of the error tables).
#pragma once

#include <cstdint>

namespace vek {

inline constexpr uint32_t ecCheckerOSMustBe2000SP4OrXPSP2OrGreater = 0x00100400;
inline constexpr uint32_t ecCheckerOSMustBe2000OrGreater = 0x00100401;
inline constexpr uint32_t ecCheckerDMAHardDisk = 0x00100402;
inline constexpr uint32_t ecCheckerDMACDROM = 0x00100403;
inline constexpr uint32_t ecCheckerDX = 0x00100404;
inline constexpr uint32_t ecCheckerDXForDVDMenus = 0x00100405;
inline constexpr uint32_t ecCheckerDSFilterElecard = 0x00100406;
inline constexpr uint32_t ecCheckerDSFilterWinDVD = 0x00100407;
inline constexpr uint32_t ecCheckerDXSound = 0x00100408;
inline constexpr uint32_t ecCheckerNetworkCard = 0x0010040D;
inline constexpr uint32_t ecCheckerOpenGLRegisterClass = 0x00100410;
inline constexpr uint32_t ecCheckerOpenGLCreateWindow = 0x00100411;
inline constexpr uint32_t ecCheckerOpenGLGetDC = 0x00100412;
inline constexpr uint32_t ecCheckerOpenGLChoosePixelFormat = 0x00100413;
inline constexpr uint32_t ecCheckerOpenGLwglCreateContext = 0x00100414;
inline constexpr uint32_t ecStatusResourceDllRegKeyNotFound = 0x00100300;
inline constexpr uint32_t ecStatusResourceDllNotFound = 0x00100301;
inline constexpr uint32_t ecStatusResourceDllHasNoShowErrorMessage = 0x00100302;

}  // namespace vek
