#include "vek/WindowsVersion.h"

#include <cstdio>

#include "platform/osversion/OsVersion.h"
#include "vek/FormatStdString.h"
#include "vek/MBString.h"
#include "vek/Registry.h"

namespace vek {

namespace os = platform::osversion;

namespace {

struct Edition {
  uint32_t mCode;
  const char* mText;
};

constexpr Edition kEditions[] = {
    {1, " Ultimate"},
    {2, " Home Basic"},
    {3, " Home Premium"},
    {4, " Enterprise"},
    {5, " Home Basic N"},
    {6, " Business"},
    {7, " (Full installation)"},
    {8, ", Datacenter (Full installation)"},
    {9, " (Small business server)"},
    {10, ", Enterprise (Full installation)"},
    {11, " Starter"},
    {12, ", Datacenter (Server Core installation)"},
    {13, " (Server Core installation)"},
    {14, ", Enterprise (Server Core installation)"},
    {15, ", Enterprise for Itanium-based Systems"},
    {16, " Business N"},
    {17, " (Web server)"},
    {19, " (Home server)"},
    {24, " (Server for small business)"},
    {25, " (Small business server premium)"},
    {26, " Home Premium N"},
    {27, " Enterprise N"},
    {28, " Ultimate N"},
    {47, " Starter N"},
    {48, " Professional"},
    {49, " Professional N"},
    {66, " Starter E"},
    {67, " Home Basic E"},
    {68, " Home Premium E"},
    {69, " Professional E"},
    {70, " Enterprise E"},
    {71, " Ultimate E"},
    {72, " Enterprise Evaluation"},
    {84, " Enterprise N Evaluation"},
    {98, " Home N"},
    {99, " Home China"},
    {100, " Home Single Language"},
    {101, " Home"},
    {103, " Professional with Media Center"},
    {104, " Mobile"},
    {121, " Education"},
    {122, " Education N"},
    {125, " Enterprise 2015 LTSB"},
    {126, " Enterprise 2015 LTSB N"},
    {127, " Professional S"},
    {128, " Professional S N"},
    {129, " Enterprise 2015 LTSB Evaluation"},
    {130, " Enterprise 2015 LTSB N Evaluation"},
    {133, " Mobile Enterprise"},
    {135, " Holographic"},
    {0xABCDABCD, " (Product Unlicensed)"},
};

constexpr const char* kUnknownEdition = " or higher (Unknown product type)";

struct Level {
  int mLevel;
  const char* mName;
};

// The start of the display name of each level.
constexpr Level kLevelNames[] = {
    {1, "Microsoft Win32s"},
    {2, "Microsoft Windows 95 "},
    {3, "Microsoft Windows 95 OSR2 "},
    {4, "Microsoft Windows 98 "},
    {5, "Microsoft Windows 98 SE "},
    {6, "Microsoft Windows Millennium Edition"},
    {10, "Microsoft Windows NT "},
    {11, "Microsoft Windows NT Workstation 4.0 "},
    {12, "Microsoft Windows 2000 "},
    {13, "Microsoft Windows XP "},
    {14, "Microsoft Windows Server 2003 "},
    {15, "Microsoft Windows Server 2003 \"R2\" "},
    {16, "Microsoft Windows XP Professional x64 "},
    {17, "Windows Vista"},
    {18, "Windows Server \"Longhorn\""},
    {19, "Windows 7"},
    {20, "Windows 8"},
    {21, "Windows 8.1"},
    {22, "Windows 10"},
};

const char* LevelName(int inLevel) {
  for (const Level& entry : kLevelNames) {
    if (entry.mLevel == inLevel) return entry.mName;
  }
  return "";
}

constexpr const char* kCurrentVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\";
constexpr const char* kProductOptionsKey = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
constexpr const char* kHotfixKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";
constexpr uint32_t kMaxProductTypeBytes = 80;

}  // namespace

const char* WindowsVersion::EditionText(uint32_t inProductType) {
  for (const Edition& edition : kEditions) {
    if (edition.mCode == inProductType) return edition.mText;
  }
  return kUnknownEdition;
}

WindowsVersion::WindowsVersion() {
  if (!os::IsWindows10OrGreater()) {
    DetectLegacy();
    return;
  }
  mLevel = 22;
  mDisplayName = LevelName(22);
  if (const os::GetProductInfoFunction productInfo = os::LookupGetProductInfo()) {
    os::DWORD type = 0;
    if (productInfo(10, 0, 0, 0, &type)) {
      mProductType = type;
      mDisplayName += EditionText(type);
    }
  }
  const std::string release = RegistryGetString(1, MBString(kCurrentVersionKey) + "ReleaseId");
  if (!release.empty()) mDisplayName += " (Version " + release + ")";
}

void WindowsVersion::DetectLegacy() {
  os::OSVERSIONINFOEXW info;
  info.dwOSVersionInfoSize = os::kExtendedVersionInfoSize;
  bool extended = os::GetVersionEx(&info);
  if (!extended) {
    info = os::OSVERSIONINFOEXW();
    info.dwOSVersionInfoSize = os::kBasicVersionInfoSize;
    if (!os::GetVersionEx(&info)) return;
  }
  const MBString servicePack(info.szCSDVersion);
  // The number of a "Service Pack N" text; other texts (9x marks, none) leave 0.
  const std::string csd = servicePack.ToUTF8();
  int number = 0;
  if (std::sscanf(csd.c_str(), "Service Pack %d", &number) == 1 && number > 0) mServicePack = number;

  if (info.dwPlatformId == os::VER_PLATFORM_WIN32s) {
    mLevel = 1;
    mDisplayName = LevelName(1);
    return;
  }
  if (info.dwPlatformId == os::VER_PLATFORM_WIN32_WINDOWS) {
    if (info.dwMajorVersion != 4) return;
    const char16_t mark = servicePack.GetLength() > 1 ? servicePack[1] : u'\0';
    if (info.dwMinorVersion == 0) mLevel = mark == u'B' || mark == u'C' ? 3 : 2;
    else if (info.dwMinorVersion == 10) mLevel = mark == u'A' ? 5 : 4;
    else if (info.dwMinorVersion == 90) mLevel = 6;
    mDisplayName = LevelName(mLevel);
    return;
  }
  if (info.dwPlatformId != os::VER_PLATFORM_WIN32_NT) return;

  os::SYSTEM_INFO system;
  if (const os::GetNativeSystemInfoFunction nativeInfo = os::LookupGetNativeSystemInfo()) nativeInfo(&system);
  const os::DWORD major = info.dwMajorVersion;
  const os::DWORD minor = info.dwMinorVersion;
  const bool workstation = extended && info.wProductType == os::VER_NT_WORKSTATION;
  if (major == 5 && minor == 2) {
    if (os::GetSystemMetrics(os::SM_SERVERR2) != 0) mLevel = 15;
    else if (workstation && system.wProcessorArchitecture == os::PROCESSOR_ARCHITECTURE_AMD64) mLevel = 16;
    else mLevel = 14;
  } else if (major == 5 && minor == 1) {
    mLevel = 13;
  } else if (major == 5 && minor == 0) {
    mLevel = 12;
  } else if (major <= 4) {
    mLevel = 10;
  }
  if (mLevel) mDisplayName = LevelName(mLevel);

  if (!extended) {
    char16_t productType[kMaxProductTypeBytes / 2 + 1] = {};
    uint32_t size = kMaxProductTypeBytes;
    if (!RegistryQueryValue(MBString(kProductOptionsKey), MBString("ProductType"), 1, productType, size, false,
                            false))
      return;
    const MBString product(productType);
    if (product.IsEqual(MBString("WINNT"), true)) mDisplayName += "Workstation ";
    else if (product.IsEqual(MBString("LANMANNT"), true)) mDisplayName += "Server ";
    else if (product.IsEqual(MBString("SERVERNT"), true)) mDisplayName += "Advanced Server ";
    mDisplayName += FormatStdString("%d.%d ", int(major), int(minor));
  } else if (workstation) {
    if (major == 4) {
      mLevel = 11;
      mDisplayName += "Workstation 4.0 ";
    } else if (info.wSuiteMask & os::VER_SUITE_PERSONAL) {
      mDisplayName += "Home ";
      mProfessional = false;
    } else {
      mDisplayName += "Professional ";
      mProfessional = true;
    }
  } else if (info.wProductType == os::VER_NT_SERVER || info.wProductType == os::VER_NT_DOMAIN_CONTROLLER) {
    const uint16_t suites = info.wSuiteMask;
    if (major == 5 && minor == 2) {
      if (suites & os::VER_SUITE_DATACENTER) mDisplayName += "Datacenter Edition ";
      else if (suites & os::VER_SUITE_ENTERPRISE) mDisplayName += "Enterprise ";
      else if (suites == os::VER_SUITE_BLADE) mDisplayName += "Web Edition ";
      else mDisplayName += "Standard Edition ";
    } else if (major == 5 && minor == 0) {
      if (suites & os::VER_SUITE_DATACENTER) mDisplayName += "Datacenter Server ";
      else if (suites & os::VER_SUITE_ENTERPRISE) mDisplayName += "Advanced Server ";
      else mDisplayName += "Server ";
    } else {
      mDisplayName += suites & os::VER_SUITE_ENTERPRISE ? "Server 4.0, Enterprise Edition " : "Server 4.0 ";
    }
  }

  if (major > 5) {
    if (workstation) mLevel = minor == 0 ? 17 : minor == 1 ? 19 : minor == 2 ? 20 : 21;
    else mLevel = 18;
    mDisplayName = LevelName(mLevel);
    if (const os::GetProductInfoFunction productInfo = os::LookupGetProductInfo()) {
      os::DWORD type = 0;
      if (productInfo(major, minor, info.wServicePackMajor, info.wServicePackMinor, &type)) {
        mProductType = type;
        mDisplayName += EditionText(type);
      }
    }
  }

  const std::string servicePackText = servicePack.ToUTF8();
  const int build = int(info.dwBuildNumber & 0xFFFF);
  if (major == 4 && servicePack.IsEqual(MBString("Service Pack 6"), true) &&
      RegistryKeyExists(1, MBString(kHotfixKey))) {
    mDisplayName += FormatStdString("Service Pack 6a (Build %d)", build);
  } else {
    mDisplayName += FormatStdString("%s (Build %d)", servicePackText.c_str(), build);
  }
}

}  // namespace vek
