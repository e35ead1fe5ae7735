// Runs the face model converter on Debian's XML cascades into a fresh folder and reads the
// converted files back, for the tests and benchmarks that need the installed models.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace vek::tools {

inline constexpr const char* kFrontalCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";
inline constexpr const char* kProfileCascade = "/usr/share/opencv4/haarcascades/haarcascade_profileface.xml";

// The named files as the converter wrote them, in order (a file the converter did not write is
// empty); no files at all when the XML cascades are not installed.
inline std::vector<std::vector<uint8_t>> ConvertFaceModels(const char* inConverter,
                                                          const std::vector<std::string>& inNames) {
  if (!std::filesystem::exists(kFrontalCascade) || !std::filesystem::exists(kProfileCascade)) return {};
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("haar-convert-" + std::to_string(getpid()));
  std::filesystem::create_directories(out);
  const std::string command = std::string(inConverter) + " '" + kFrontalCascade + "' '" + kProfileCascade + "' '" +
                              out.string() + "' >/dev/null 2>&1";
  std::vector<std::vector<uint8_t>> files;
  const bool converted = std::system(command.c_str()) == 0;
  for (const std::string& name : inNames) {
    std::ifstream in(out / name, std::ios::binary);
    files.emplace_back();
    if (converted) files.back().assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(out);
  return files;
}

}  // namespace vek::tools
