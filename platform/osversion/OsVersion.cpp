#include "platform/osversion/OsVersion.h"

#include "platform/wintypes/HResult.h"
#include "platform/machine/MachineRoot.h"
#include "platform/registry/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unistd.h>

namespace platform::osversion {

namespace {

std::mutex gFactsMutex;
std::optional<VersionFacts> gFacts;
thread_local DWORD tLastError = com::ERROR_SUCCESS;

std::string Trim(const std::string& inText) {
  const size_t first = inText.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = inText.find_last_not_of(" \t\r");
  return inText.substr(first, last - first + 1);
}

bool ParseNumber(const std::string& inText, unsigned long inMax, unsigned long& outValue) {
  if (inText.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(inText.c_str(), &end, 0);
  if (errno || *end || inText[0] == '-' || value > inMax) return false;
  outValue = value;
  return true;
}

void Apply(VersionFacts& ioFacts, const std::string& inName, const std::string& inValue) {
  if (inName == "service-pack") {
    ioFacts.mServicePack = inValue.substr(0, 127);
    return;
  }
  unsigned long n = 0;
  auto number = [&](auto& outField, unsigned long inMax) {
    if (ParseNumber(inValue, inMax, n)) outField = static_cast<std::remove_reference_t<decltype(outField)>>(n);
  };
  auto flag = [&](bool& outField) {
    if (ParseNumber(inValue, 1, n)) outField = n != 0;
  };
  if (inName == "platform") number(ioFacts.mPlatform, 2);
  else if (inName == "major") number(ioFacts.mMajor, 0xFFFFFFFFul);
  else if (inName == "minor") number(ioFacts.mMinor, 0xFFFFFFFFul);
  else if (inName == "build") number(ioFacts.mBuild, 0xFFFFFFFFul);
  else if (inName == "service-pack-major") number(ioFacts.mServicePackMajor, 0xFFFF);
  else if (inName == "service-pack-minor") number(ioFacts.mServicePackMinor, 0xFFFF);
  else if (inName == "suite-mask") number(ioFacts.mSuiteMask, 0xFFFF);
  else if (inName == "product-type") number(ioFacts.mProductType, 0xFF);
  else if (inName == "edition") number(ioFacts.mEdition, 0xFFFFFFFFul);
  else if (inName == "processor-architecture") number(ioFacts.mProcessorArchitecture, 0xFFFF);
  else if (inName == "server-r2") {
    if (ParseNumber(inValue, 0x7FFFFFFF, n)) ioFacts.mServerR2 = static_cast<int>(n);
  }
  else if (inName == "has-version-ex") flag(ioFacts.mHasVersionEx);
  else if (inName == "has-extended-info") flag(ioFacts.mHasExtendedInfo);
  else if (inName == "has-product-info") flag(ioFacts.mHasProductInfo);
  else if (inName == "has-native-system-info") flag(ioFacts.mHasNativeSystemInfo);
  else if (inName == "has-is-wow64-process") flag(ioFacts.mHasIsWow64Process);
}

// Writes UTF-8 text as UTF-16 into a fixed area, cut to fit with its terminator.
void CopyWide(const std::string& inText, char16_t* outText, size_t inCapacity) {
  size_t out = 0;
  for (size_t i = 0; i < inText.size() && out + 1 < inCapacity;) {
    const auto c = static_cast<unsigned char>(inText[i]);
    uint32_t code = c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) code = c & (0x3F >> extra);
    if (i + extra >= inText.size()) break;  // a cut sequence ends the text
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(inText[i + k]) & 0x3F);
    i += extra + 1;
    if (code >= 0x10000) {
      if (out + 2 >= inCapacity) break;
      code -= 0x10000;
      outText[out++] = static_cast<char16_t>(0xD800 + (code >> 10));
      outText[out++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      outText[out++] = static_cast<char16_t>(code);
    }
  }
  outText[out] = u'\0';
}

bool ProductInfo(DWORD inMajor, DWORD, DWORD, DWORD, DWORD* outProductType) {
  if (!outProductType) return false;
  if (inMajor < 6) {
    *outProductType = 0;
    return false;
  }
  *outProductType = GetVersionFacts().mEdition;
  return true;
}

void NativeSystemInfo(SYSTEM_INFO* outInfo) {
  if (!outInfo) return;
  outInfo->wProcessorArchitecture = GetVersionFacts().mProcessorArchitecture;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  outInfo->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
}

bool IsWow64Process(bool* outWow64) {
  if (!outWow64) {
    tLastError = com::ERROR_INVALID_PARAMETER;
    return false;
  }
  const uint16_t architecture = GetVersionFacts().mProcessorArchitecture;
  const bool wide = architecture == PROCESSOR_ARCHITECTURE_AMD64 || architecture == PROCESSOR_ARCHITECTURE_IA64;
  *outWow64 = wide && registry::DefaultView() == registry::View::Bits32;
  tLastError = com::ERROR_SUCCESS;
  return true;
}

}  // namespace

bool ReadVersionFacts(const std::string& inPath, VersionFacts& outFacts) {
  std::ifstream file(inPath);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    Apply(outFacts, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
  }
  return true;
}

VersionFacts GetVersionFacts() {
  {
    std::lock_guard lock(gFactsMutex);
    if (gFacts) return *gFacts;
  }
  VersionFacts facts;
  const std::string path = machine::SubPath("system/windows-version");
  if (!path.empty()) ReadVersionFacts(path, facts);
  return facts;
}

void SetVersionFacts(const VersionFacts& inFacts) {
  std::lock_guard lock(gFactsMutex);
  gFacts = inFacts;
}

void ResetVersionFacts() {
  std::lock_guard lock(gFactsMutex);
  gFacts.reset();
}

bool GetVersionEx(OSVERSIONINFOEXW* ioInfo) {
  if (!ioInfo || (ioInfo->dwOSVersionInfoSize != kBasicVersionInfoSize &&
                  ioInfo->dwOSVersionInfoSize != kExtendedVersionInfoSize)) {
    tLastError = com::ERROR_INVALID_PARAMETER;
    return false;
  }
  const VersionFacts facts = GetVersionFacts();
  const bool extended = ioInfo->dwOSVersionInfoSize == kExtendedVersionInfoSize;
  if (!facts.mHasVersionEx || (extended && !facts.mHasExtendedInfo)) {
    tLastError = com::ERROR_INVALID_PARAMETER;
    return false;
  }
  ioInfo->dwMajorVersion = facts.mMajor;
  ioInfo->dwMinorVersion = facts.mMinor;
  ioInfo->dwBuildNumber = facts.mBuild;
  ioInfo->dwPlatformId = facts.mPlatform;
  CopyWide(facts.mServicePack, ioInfo->szCSDVersion, 128);
  if (extended) {
    ioInfo->wServicePackMajor = facts.mServicePackMajor;
    ioInfo->wServicePackMinor = facts.mServicePackMinor;
    ioInfo->wSuiteMask = facts.mSuiteMask;
    ioInfo->wProductType = facts.mProductType;
    ioInfo->wReserved = 0;
  }
  tLastError = com::ERROR_SUCCESS;
  return true;
}

bool IsWindowsVersionOrGreater(DWORD inMajor, DWORD inMinor, uint16_t inServicePackMajor) {
  const VersionFacts facts = GetVersionFacts();
  if (facts.mPlatform != VER_PLATFORM_WIN32_NT) return false;
  if (facts.mMajor != inMajor) return facts.mMajor > inMajor;
  if (facts.mMinor != inMinor) return facts.mMinor > inMinor;
  return facts.mServicePackMajor >= inServicePackMajor;
}

bool IsWindows10OrGreater() { return IsWindowsVersionOrGreater(10, 0, 0); }

int GetSystemMetrics(int inIndex) {
  if (inIndex == SM_SERVERR2) return GetVersionFacts().mServerR2;
  return 0;
}

GetProductInfoFunction LookupGetProductInfo() {
  return GetVersionFacts().mHasProductInfo ? &ProductInfo : nullptr;
}

GetNativeSystemInfoFunction LookupGetNativeSystemInfo() {
  return GetVersionFacts().mHasNativeSystemInfo ? &NativeSystemInfo : nullptr;
}

IsWow64ProcessFunction LookupIsWow64Process() {
  return GetVersionFacts().mHasIsWow64Process ? &IsWow64Process : nullptr;
}

DWORD GetLastError() { return tLastError; }

}  // namespace platform::osversion
