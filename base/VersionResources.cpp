#include "vek/VersionResources.h"

#include "base/VersionTable.h"
#include "platform/fs/SpecialFolders.h"
#include "platform/fs/VersionInfo.h"

#include <climits>
#include <cstdio>

namespace vek {

std::string GetVersionInfoString(const MBString& inFile, const MBString& inName) {
  platform::fs::VersionInfo info;
  if (!platform::fs::ReadVersionInfo(inFile.GetUTF8(), ProductVersionTable(), info)) return {};
  const std::string name = inName.ToUTF8();
  std::string value;
  for (const platform::fs::VersionInfo::Translation& translation : info.translations) {
    char block[64];
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation.language, translation.codePage);
    if (platform::fs::QueryVersionString(info, block + name, value)) return value;
    if (platform::fs::QueryVersionString(info, "\\StringFileInfo\\040904e4\\" + name, value)) return value;
  }
  return {};
}

FileVersion GetFileVersion(const MBString& inFile) {
  FileVersion version;
  platform::fs::VersionInfo info;
  if (!platform::fs::ReadVersionInfo(inFile.GetUTF8(), ProductVersionTable(), info) || !info.hasFixedInfo)
    return version;
  version.major = static_cast<int>(info.fileVersionMS >> 16);
  version.minor = static_cast<int>(info.fileVersionMS & 0xFFFF);
  version.build = static_cast<int>(info.fileVersionLS >> 16);
  version.revision = static_cast<int>(info.fileVersionLS & 0xFFFF);
  return version;
}

bool GetNthNumber(const MBString& inText, int inN, int& outValue) {
  const std::u16string& text = inText.GetWide();
  int run = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] < u'0' || text[i] > u'9') {
      ++i;
      continue;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
      value = value >= INT_MAX ? INT_MAX : value * 10 + (text[i] - u'0');
    if (++run == inN) {
      outValue = value > INT_MAX ? INT_MAX : int(value);
      return true;
    }
  }
  return false;
}

bool GetFileVersionNumbers(const MBString& inFile, int& outMajor, int& outMinor, int& outBuild, int& outRevision) {
  outMajor = outMinor = outBuild = outRevision = 0;
  const MBString text(GetVersionInfoString(inFile, MBString("FileVersion")));
  if (text.IsEmpty()) return false;
  int* const numbers[] = {&outMajor, &outMinor, &outBuild, &outRevision};
  for (int n = 0; n < 4; ++n)
    if (!GetNthNumber(text, n + 1, *numbers[n])) return false;
  return true;
}

std::u16string GetSystemFilePath(const MBString& inName) {
  std::string folder = platform::fs::SystemDirectory(260);
  if (folder.empty()) folder = "C:\\Windows\\System32";
  return (MBString(folder) + u"\\" + inName).GetWide();
}

bool IsEarly14393FrameServer() {
  const FileVersion version = GetFileVersion(MBString(GetSystemFilePath(MBString("FrameServer.dll"))));
  return version.major == 10 && version.minor == 0 && version.build == 14393 && version.revision <= 320;
}

}  // namespace vek
