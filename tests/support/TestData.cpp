#include "tests/support/TestData.h"

#include <cstdlib>
#include <system_error>

namespace vek::testing {

std::filesystem::path TestDataFolder() {
  const char* named = std::getenv(kTestDataVariable);
  if (named && *named) return named;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::filesystem::path base;
  if (cache && *cache) {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/") / ".cache";
  }
  return base / "lumora-vistaro" / "testdata";
}

std::optional<std::filesystem::path> FindTestData(std::string_view inRelative) {
  const std::filesystem::path relative(inRelative);
  if (relative.empty() || relative.is_absolute()) return std::nullopt;
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  const std::filesystem::path path = TestDataFolder() / relative;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path;
}

std::string MissingTestDataMessage(std::string_view inRelative) {
  return "test data " + std::string(inRelative) + " is missing from " + TestDataFolder().string() +
         ": run scripts/install-deps, which unpacks it there (" + kTestDataVariable + " names the folder)";
}

}  // namespace vek::testing
