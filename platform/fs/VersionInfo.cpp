#include "platform/fs/VersionInfo.h"

#include "platform/fs/FileSystem.h"
#include "platform/fs/PathMapping.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace platform::fs {
namespace {

constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr uint16_t kLanguage = 0x0409;  // English (United States)
constexpr uint16_t kCodePage = 0x04e4;  // the Western code page
constexpr const char* kStringTable = "040904e4";

// "a.b.c.d" into its four 16-bit numbers; missing ones are 0.
void ParseVersion(const char* inText, uint32_t& outMS, uint32_t& outLS) {
  unsigned numbers[4] = {0, 0, 0, 0};
  std::sscanf(inText, "%u.%u.%u.%u", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
  outMS = ((numbers[0] & 0xFFFF) << 16) | (numbers[1] & 0xFFFF);
  outLS = ((numbers[2] & 0xFFFF) << 16) | (numbers[3] & 0xFFFF);
}

char LowerAscii(char inChar) { return (inChar >= 'A' && inChar <= 'Z') ? static_cast<char>(inChar - 'A' + 'a') : inChar; }

}  // namespace

bool ReadVersionInfo(std::string_view inPath, const VersionTable& inTable, VersionInfo& outInfo) {
  const std::string path = ToNativePath(inPath);
  struct stat info{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) {
    SetLastError(Win32ErrorFromErrno(path.empty() ? ENOENT : errno));
    return false;
  }
  const size_t slash = path.find_last_of('/');
  const std::string name = BareModuleName(slash == std::string::npos ? path : path.substr(slash + 1));
  const VersionTableRow* row = nullptr;
  if (S_ISREG(info.st_mode))
    for (size_t i = 0; i < inTable.count && !row; ++i)
      if (inTable.rows[i].name && name == inTable.rows[i].name) row = &inTable.rows[i];
  if (!row) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string version = inTable.productVersion ? inTable.productVersion : "";
  VersionInfo result;
  result.hasFixedInfo = true;
  ParseVersion(version.c_str(), result.fileVersionMS, result.fileVersionLS);
  result.productVersionMS = result.fileVersionMS;
  result.productVersionLS = result.fileVersionLS;
  result.translations.push_back({kLanguage, kCodePage});
  const std::string table = std::string(kStringTable) + "\\";
  result.strings = {
      {table + "CompanyName", inTable.companyName ? inTable.companyName : ""},
      {table + "FileDescription", row->fileDescription ? row->fileDescription : ""},
      {table + "FileVersion", version},
      {table + "InternalName", fileName},
      {table + "OriginalFilename", fileName},
      {table + "ProductName", inTable.productName ? inTable.productName : ""},
      {table + "ProductVersion", version},
  };
  outInfo = std::move(result);
  return true;
}

bool QueryVersionString(const VersionInfo& inInfo, std::string_view inSubBlock, std::string& outValue) {
  constexpr std::string_view kPrefix = "\\StringFileInfo\\";
  if (inSubBlock.size() <= kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i)
    if (LowerAscii(inSubBlock[i]) != LowerAscii(kPrefix[i])) return false;
  std::string key(inSubBlock.substr(kPrefix.size()));
  const size_t cut = key.find('\\');
  if (cut == std::string::npos) return false;
  for (size_t i = 0; i < cut; ++i) key[i] = LowerAscii(key[i]);
  for (const auto& [name, value] : inInfo.strings) {
    if (name.size() != key.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) same = LowerAscii(name[i]) == LowerAscii(key[i]);
    if (same) {
      outValue = value;
      return true;
    }
  }
  return false;
}

}  // namespace platform::fs
