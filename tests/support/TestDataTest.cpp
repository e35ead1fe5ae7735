#include "tests/support/TestData.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/ScopedTempFolder.h"

namespace vek::testing {
namespace {

// Points VEK_TEST_DATA at a folder while it lives.
class ScopedTestDataFolder {
public:
  explicit ScopedTestDataFolder(const std::string& inFolder) {
    if (const char* previous = std::getenv(kTestDataVariable)) mPrevious = previous;
    setenv(kTestDataVariable, inFolder.c_str(), 1);
  }
  ~ScopedTestDataFolder() {
    if (mPrevious) setenv(kTestDataVariable, mPrevious->c_str(), 1);
    else unsetenv(kTestDataVariable);
  }

private:
  std::optional<std::string> mPrevious;
};

// A test body that needs a file: records what it got, or is skipped by the macro.
void UseFile(std::string_view inRelative, std::filesystem::path* outPath) {
  VEK_REQUIRE_TEST_DATA(path, inRelative);
  *outPath = path;
}

TEST(TestDataTest, MissingFileSkipsTheTestAndSaysWhatToRun) {
  ScopedTempFolder folder;
  ScopedTestDataFolder data(folder.Path() + "/absent");
  EXPECT_FALSE(FindTestData(data::kAstronaut));

  std::filesystem::path got;
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    UseFile(data::kAstronaut, &got);
  }
  ASSERT_EQ(results.size(), 1);
  EXPECT_TRUE(results.GetTestPartResult(0).skipped());
  const std::string message = results.GetTestPartResult(0).message();
  EXPECT_NE(message.find("skimage/data/astronaut.png"), std::string::npos) << message;
  EXPECT_NE(message.find(folder.Path() + "/absent"), std::string::npos) << message;
  EXPECT_NE(message.find("scripts/install-deps"), std::string::npos) << message;
  EXPECT_NE(message.find("VEK_TEST_DATA"), std::string::npos) << message;
  EXPECT_TRUE(got.empty());
}

TEST(TestDataTest, PresentFileIsFoundByItsPathInThePackage) {
  ScopedTempFolder folder;
  const std::string file = folder.Write("skimage/data/camera.png", "bytes");
  folder.MakeFolder("opencv-doc/examples/data/vtest.avi");  // a folder is not a file
  ScopedTestDataFolder data(folder.Path());

  EXPECT_EQ(FindTestData(data::kCamera), std::filesystem::path(file));
  EXPECT_FALSE(FindTestData(data::kPedestrians));
  EXPECT_FALSE(FindTestData(data::kCoffee));
  // Names that would leave the folder are refused even when the file exists.
  EXPECT_FALSE(FindTestData("skimage/../skimage/data/camera.png"));
  EXPECT_FALSE(FindTestData(file));
  EXPECT_FALSE(FindTestData(""));

  std::filesystem::path got;
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    UseFile(data::kCamera, &got);
  }
  EXPECT_EQ(results.size(), 0);
  EXPECT_EQ(got, std::filesystem::path(file));
}

TEST(TestDataTest, WithoutTheVariableTheDefaultCacheFolderIsUsed) {
  ScopedTestDataFolder data("");
  unsetenv(kTestDataVariable);
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const std::filesystem::path expected =
      (cache && *cache ? std::filesystem::path(cache)
                       : std::filesystem::path(std::getenv("HOME")) / ".cache") / "lumora-vistaro/testdata";
  EXPECT_EQ(TestDataFolder(), expected);
}

// Every name the tests use is a file of the unpacked packages (skipped where none are unpacked).
TEST(TestDataTest, NamedFilesArePresentInTheUnpackedPackages) {
  for (const std::string_view name :
       {data::kAstronaut, data::kCamera, data::kCoffee, data::kChelsea, data::kChessboardGrey16,
        data::kChessboardGrey16BigEndian, data::kMultipage, data::kMultipageRGB, data::kTruncatedJPEG,
        data::kPlayer, data::kBasketball1, data::kBasketball2, data::kAloeLeft, data::kAloeRight,
        data::kAloeDisparity, data::kPlant, data::kPlantTrimap, data::kPlantMatte, data::kPedestrians,
        data::kBoxClip, data::kCupClip}) {
    VEK_REQUIRE_TEST_DATA(path, name);
    EXPECT_GT(std::filesystem::file_size(path), 0u) << name;
  }
}

}  // namespace
}  // namespace vek::testing
