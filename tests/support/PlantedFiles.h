// Fixture trees for tests of programs that remove or list files.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vek::testing {

// Makes files (holding "x") and folders (a name ending in "/") below inFolder, with their parents.
inline void PlantFiles(const std::string& inFolder, const std::vector<std::string>& inNames) {
  for (const std::string& name : inNames) {
    const std::filesystem::path path = std::filesystem::path(inFolder) / name;
    if (!name.empty() && name.back() == '/') {
      std::filesystem::create_directories(path);
    } else {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << "x";
    }
  }
}

}  // namespace vek::testing
