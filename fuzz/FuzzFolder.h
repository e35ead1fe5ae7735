// A folder of a fuzzer's own under /tmp, made once at its start and removed when it exits, for the
// parsers that read their input from files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace vek::fuzz {

// inPrefix names the fuzzer ("hive-file-fuzz"); the folder's path is returned.
inline std::string MakeFuzzFolder(const std::string& inPrefix) {
  std::string folder = "/tmp/" + inPrefix + "-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) std::abort();
  static std::string made;
  made = folder;
  std::atexit([] {
    std::error_code error;
    std::filesystem::remove_all(made, error);
  });
  return folder;
}

}  // namespace vek::fuzz
