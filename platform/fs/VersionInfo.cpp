#include "platform/fs/VersionInfo.h"

#include "platform/fs/FileSystem.h"
#include "platform/fs/PathMapping.h"
#include "platform/machine/MachineRoot.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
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

char VersionLowerAscii(char inChar) {
  return (inChar >= 'A' && inChar <= 'Z') ? static_cast<char>(inChar - 'A' + 'a') : inChar;
}

bool SameIgnoringCase(std::string_view inFirst, std::string_view inSecond) {
  if (inFirst.size() != inSecond.size()) return false;
  for (size_t i = 0; i < inFirst.size(); ++i)
    if (VersionLowerAscii(inFirst[i]) != VersionLowerAscii(inSecond[i])) return false;
  return true;
}

// "a.b.c.d", each number a decimal of at most 65535; nothing else.
bool ParseFourNumbers(std::string_view inText, uint32_t& outMS, uint32_t& outLS) {
  uint32_t numbers[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (int n = 0; n < 4; ++n) {
    if (n > 0) {
      if (at >= inText.size() || inText[at] != '.') return false;
      ++at;
    }
    const size_t start = at;
    while (at < inText.size() && inText[at] >= '0' && inText[at] <= '9' && at - start < 6)
      numbers[n] = numbers[n] * 10 + uint32_t(inText[at++] - '0');
    if (at == start || numbers[n] > 0xFFFF) return false;
  }
  if (at != inText.size()) return false;
  outMS = (numbers[0] << 16) | numbers[1];
  outLS = (numbers[2] << 16) | numbers[3];
  return true;
}

std::vector<std::string_view> SplitTabs(std::string_view inLine) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t tab = inLine.find('\t', start);
    fields.push_back(inLine.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// The row of the machine's version table for a file, by its native path (letters compared without
// case, as Windows names are). Lines that do not parse are passed over.
bool ReadMachineTable(const std::string& inNativePath, VersionInfo& outInfo) {
  const std::string table = platform::machine::SubPath(kMachineVersionTable);
  if (table.empty()) return false;
  std::ifstream in(table);
  std::string line;
  for (size_t lines = 0; lines < kMaxMachineVersionRows && std::getline(in, line); ++lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string_view> fields = SplitTabs(line);
    if (fields.size() < 2) continue;
    const std::string native = ToNativePath(fields[0]);
    if (native.empty() || !SameIgnoringCase(native, inNativePath)) continue;
    VersionInfo result;
    if (!ParseFourNumbers(fields[1], result.fileVersionMS, result.fileVersionLS)) continue;
    result.hasFixedInfo = true;
    result.productVersionMS = result.fileVersionMS;
    result.productVersionLS = result.fileVersionLS;
    result.translations.push_back({kLanguage, kCodePage});
    const std::string prefix = std::string(kStringTable) + "\\";
    bool hasFileVersion = false;
    for (size_t i = 2; i < fields.size(); ++i) {
      const size_t equals = fields[i].find('=');
      if (equals == 0 || equals == std::string_view::npos) continue;
      const std::string_view name = fields[i].substr(0, equals);
      hasFileVersion = hasFileVersion || SameIgnoringCase(name, "FileVersion");
      result.strings.emplace_back(prefix + std::string(name), std::string(fields[i].substr(equals + 1)));
    }
    if (!hasFileVersion) result.strings.emplace_back(prefix + "FileVersion", std::string(fields[1]));
    outInfo = std::move(result);
    return true;
  }
  return false;
}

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
  if (!row && S_ISREG(info.st_mode) && ReadMachineTable(path, outInfo)) return true;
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
    if (VersionLowerAscii(inSubBlock[i]) != VersionLowerAscii(kPrefix[i])) return false;
  std::string key(inSubBlock.substr(kPrefix.size()));
  const size_t cut = key.find('\\');
  if (cut == std::string::npos) return false;
  for (size_t i = 0; i < cut; ++i) key[i] = VersionLowerAscii(key[i]);
  for (const auto& [name, value] : inInfo.strings) {
    if (name.size() != key.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) same = VersionLowerAscii(name[i]) == VersionLowerAscii(key[i]);
    if (same) {
      outValue = value;
      return true;
    }
  }
  return false;
}

}  // namespace platform::fs
