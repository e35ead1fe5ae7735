// The version of the stand-in Windows machine. Linux has no such facts, so they come from a table:
// the process's own setting (SetVersionFacts, for tests), else the file "system/windows-version"
// under the machine root, else Windows 10 Professional on a 64-bit processor. The calls answer
// from that table the way their Windows namesakes answer on such a machine, including their
// absence on systems that predate them (the lookups return null then).
//
// The file holds "name = value" lines ("#" starts a comment); names are those of VersionFacts
// without the "m": platform, major, minor, build, service-pack (text), service-pack-major,
// service-pack-minor, suite-mask, product-type, edition, processor-architecture, server-r2,
// has-version-ex, has-extended-info, has-product-info, has-native-system-info, has-is-wow64-process. Numbers are decimal
// or "0x" hexadecimal, flags 0 or 1. Lines that do not parse are ignored.
#pragma once

#include "platform/wintypes/WinTypes.h"

#include <cstdint>
#include <string>

namespace platform::osversion {

using com::DWORD;

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

inline constexpr uint8_t VER_NT_WORKSTATION = 1;
inline constexpr uint8_t VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr uint8_t VER_NT_SERVER = 3;

inline constexpr uint16_t VER_SUITE_ENTERPRISE = 0x0002;
inline constexpr uint16_t VER_SUITE_DATACENTER = 0x0080;
inline constexpr uint16_t VER_SUITE_PERSONAL = 0x0200;
inline constexpr uint16_t VER_SUITE_BLADE = 0x0400;

inline constexpr uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;

inline constexpr int SM_SERVERR2 = 89;

inline constexpr DWORD PRODUCT_PROFESSIONAL = 0x30;

// What GetVersionEx fills: the basic form is 276 bytes, the extended one 284.
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize = 0;
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  char16_t szCSDVersion[128] = {};
  uint16_t wServicePackMajor = 0;
  uint16_t wServicePackMinor = 0;
  uint16_t wSuiteMask = 0;
  uint8_t wProductType = 0;
  uint8_t wReserved = 0;
};
inline constexpr DWORD kBasicVersionInfoSize = 276;
inline constexpr DWORD kExtendedVersionInfoSize = 284;
static_assert(sizeof(OSVERSIONINFOEXW) == kExtendedVersionInfoSize);

struct SYSTEM_INFO {
  uint16_t wProcessorArchitecture = 0;
  DWORD dwNumberOfProcessors = 0;
};

struct VersionFacts {
  DWORD mPlatform = VER_PLATFORM_WIN32_NT;
  DWORD mMajor = 10;
  DWORD mMinor = 0;
  DWORD mBuild = 19045;
  std::string mServicePack;  // the service-pack text (UTF-8), such as "Service Pack 3"
  uint16_t mServicePackMajor = 0;
  uint16_t mServicePackMinor = 0;
  uint16_t mSuiteMask = 0x0100;
  uint8_t mProductType = VER_NT_WORKSTATION;
  DWORD mEdition = PRODUCT_PROFESSIONAL;  // what GetProductInfo reports
  uint16_t mProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  int mServerR2 = 0;
  bool mHasVersionEx = true;         // GetVersionEx answers at all
  bool mHasExtendedInfo = true;      // it accepts the extended structure
  bool mHasProductInfo = true;       // kernel32 exports GetProductInfo
  bool mHasNativeSystemInfo = true;  // kernel32 exports GetNativeSystemInfo
  bool mHasIsWow64Process = true;    // kernel32 exports IsWow64Process
};

// The table in force (see above).
VersionFacts GetVersionFacts();
// Replaces the table for this process, or goes back to the file and the defaults.
void SetVersionFacts(const VersionFacts& inFacts);
void ResetVersionFacts();
// Reads a table file; false when it cannot be opened (outFacts keeps the defaults then).
bool ReadVersionFacts(const std::string& inPath, VersionFacts& outFacts);

// GetVersionEx: dwOSVersionInfoSize must be 276 or 284 (ERROR_INVALID_PARAMETER otherwise).
bool GetVersionEx(OSVERSIONINFOEXW* ioInfo);
// The version test of IsWindowsVersionOrGreater: major, minor and service pack compared in order.
bool IsWindowsVersionOrGreater(DWORD inMajor, DWORD inMinor, uint16_t inServicePackMajor);
bool IsWindows10OrGreater();
int GetSystemMetrics(int inIndex);

// GetProductInfo: the machine's edition; false for a version before 6.0, which had no editions.
using GetProductInfoFunction = bool (*)(DWORD inMajor, DWORD inMinor, DWORD inServicePackMajor,
                                        DWORD inServicePackMinor, DWORD* outProductType);
using GetNativeSystemInfoFunction = void (*)(SYSTEM_INFO* outInfo);
// The exports of kernel32 as GetProcAddress finds them: null on a system without them.
GetProductInfoFunction LookupGetProductInfo();
GetNativeSystemInfoFunction LookupGetNativeSystemInfo();

// IsWow64Process for the calling process: true in a 32-bit process on a 64-bit processor (AMD64
// or IA64). Every program here is 64-bit; one that is 32-bit by design says so by making the
// registry's 32-bit view its default (registry::SetDefaultView), and is then told it runs under
// WOW64 whenever the facts name a 64-bit processor. False only for a null argument.
using IsWow64ProcessFunction = bool (*)(bool* outWow64);
IsWow64ProcessFunction LookupIsWow64Process();

// The error of the last failed call of this layer on this thread.
DWORD GetLastError();

}  // namespace platform::osversion
