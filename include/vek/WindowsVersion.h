// The running Windows as a version level with a display name, detected once when the object is
// made. Levels: 1 Win32s, 2 Windows 95, 3 95 OSR2, 4 98, 5 98 SE, 6 Me, 10 NT up to 4, 11 NT 4.0
// Workstation, 12 2000, 13 XP, 14 Server 2003, 15 Server 2003 R2, 16 XP Professional x64, 17 Vista,
// 18 any server of major version 6 before Windows 10, 19 Windows 7, 20 Windows 8, 21 Windows 8.1,
// 22 Windows 10 or later; 0 when nothing could be detected. Detection never fails.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

class WindowsVersion {
public:
  WindowsVersion();

  int GetLevel() const { return mLevel; }
  // Such as "Windows 10 Professional (Version 1909)".
  const std::string& GetDisplayName() const { return mDisplayName; }
  // The edition code of GetProductInfo, 0 when unknown.
  uint32_t GetProductType() const { return mProductType; }
  // Set for Windows XP Professional, cleared for Windows XP Home.
  bool IsProfessional() const { return mProfessional; }
  bool IsAtLeast(int inLevel) const { return mLevel >= inLevel; }
  // The N of a "Service Pack N" text; 0 without one.
  int GetServicePack() const { return mServicePack; }

  // The text an edition code adds to the display name; codes outside the table give
  // " or higher (Unknown product type)".
  static const char* EditionText(uint32_t inProductType);

private:
  void DetectLegacy();

  int mLevel = 0;
  std::string mDisplayName;
  uint32_t mProductType = 0;
  bool mProfessional = false;
  int mServicePack = 0;
};

// The running Windows of this process, detected on first use: detection reads the registry, which
// nothing may do before main runs.
const WindowsVersion& ProcessWindowsVersion();

}  // namespace vek
