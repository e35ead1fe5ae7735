// The family libraries built for the loader and resource-table tests, and their registration.
#pragma once

#include "vek/Registry.h"

#include <fstream>
#include <string>

namespace vek::testing {

// Ten table exports; records its own path when loaded.
inline const std::string kFakeResourcePath = FAKE_RESOURCE_PATH;
// The ten exports alone (it leaves the process when freed).
inline const std::string kFakeTablesPath = FAKE_TABLES_PATH;
// The same without VekGetErrorDetailsCode.
inline const std::string kFakePartialPath = FAKE_PARTIAL_PATH;
// No exports, no recording.
inline const std::string kFakePlainPath = FAKE_PLAIN_PATH;

// Records a library under HKEY_LOCAL_MACHINE\Software\Vek\Dlls in the 32-bit view, as the
// installation does.
inline bool RecordLibrary(const std::string& inName, const std::string& inPath) {
  return RegistryWriteString(1, MBString("Software\\Vek\\Dlls\\") + MBString(inName), MBString(inPath), 1);
}

// Lines equal to inLine in a log written by the fake libraries.
inline int CountLines(const std::string& inPath, const std::string& inLine) {
  std::ifstream file(inPath);
  int lines = 0;
  std::string line;
  while (std::getline(file, line)) lines += line == inLine;
  return lines;
}

}  // namespace vek::testing
