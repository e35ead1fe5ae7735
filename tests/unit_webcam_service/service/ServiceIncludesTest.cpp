// The service reaches the per-frame engine through its interface alone; everything else of the
// engine (its networks, their counts, its stages) goes through the output library, so the engine
// can change inside without the service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(ServiceSources, IncludeNothingOfTheEngineButItsInterface) {
  const std::string kEngine = "#include \"unit_webcam_service/playtime/";
  const std::string kInterface = kEngine + "engine/PlayTime.h\"";
  int files = 0;
  std::string found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(LUMORA_SERVICE_SOURCE_DIR)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".h" && extension != ".cpp") continue;
    ++files;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, kEngine.size(), kEngine) == 0 && line.compare(0, kInterface.size(), kInterface) != 0)
        found += entry.path().filename().string() + ": " + line + "\n";
    }
  }
  EXPECT_GT(files, 0) << "no sources under " << LUMORA_SERVICE_SOURCE_DIR;
  EXPECT_EQ(found, "");
}

}  // namespace
