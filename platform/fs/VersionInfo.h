// Version resources. ELF files carry none, so the caller hands over a table of the files that have
// them (the system's build generates its own): a file has version information when it exists and
// its name is in that table. Other files (the simulated machine's own, such as its system
// libraries) take theirs from the machine's version table, a text file under the machine root with
// one file a line: its path (Windows or POSIX form), a tab, its four numbers "a.b.c.d", and then
// any number of tab-separated "Name=value" strings; the "FileVersion" string is the four numbers
// unless the line gives one. Lines that are empty, start with "#" or do not parse are passed over.
// Everything else reads as a file without version information.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

// The machine's version table, relative to the machine root, and how many lines of it are read.
inline constexpr const char* kMachineVersionTable = "version-table.txt";
inline constexpr size_t kMaxMachineVersionRows = 100000;

struct VersionInfo {
  struct Translation {
    uint16_t language;
    uint16_t codePage;
  };
  // The fixed version information ("\" of the block): most and least significant version words.
  bool hasFixedInfo = false;
  uint32_t fileVersionMS = 0;
  uint32_t fileVersionLS = 0;
  uint32_t productVersionMS = 0;
  uint32_t productVersionLS = 0;
  // "\VarFileInfo\Translation".
  std::vector<Translation> translations;
  // "\StringFileInfo\<language><code page>\<name>" pairs, keys as "040904e4\FileVersion".
  std::vector<std::pair<std::string, std::string>> strings;
};

struct VersionTableRow {
  const char* name;  // bare module name, as BareModuleName gives it
  const char* fileDescription;
};

// The files that have version information, all of one product and version ("a.b.c.d").
struct VersionTable {
  const VersionTableRow* rows;
  size_t count;
  const char* productVersion;
  const char* companyName;
  const char* productName;
};

// GetFileVersionInfoSize and GetFileVersionInfo in one: false (ERROR_RESOURCE_TYPE_NOT_FOUND,
// or the file's own error) when the file has no version information. The strings are in the
// table language 0409 with code page 04e4.
bool ReadVersionInfo(std::string_view inPath, const VersionTable& inTable, VersionInfo& outInfo);

// VerQueryValue of a string: inSubBlock is "\StringFileInfo\<language><code page>\<name>" (hex
// digits in any case). False when the block holds no such value.
bool QueryVersionString(const VersionInfo& inInfo, std::string_view inSubBlock, std::string& outValue);

}  // namespace platform::fs
