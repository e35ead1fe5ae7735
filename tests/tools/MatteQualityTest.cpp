// The matte quality tool: the program on made pictures and a made movie (a matte PNG per input of
// the input's size, a refused preset), how it finds the person network or says why not, its scoring
// against truth masks and the truths it refuses, the held picture's walk, and the scores against
// masks worked out by hand.
#include "tests/support/TestMovies.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"
#include "tools/matte-quality/MatteRun.h"
#include "tools/matte-quality/MatteScore.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vek::gfx::Image;

struct ToolRun {
  int mExitCode = -1;
  std::string mOutput;
};

ToolRun RunTool(const std::string& inArguments, const std::string& inEnvironment = std::string()) {
  ToolRun run;
  const std::string command =
      inEnvironment + " timeout 120 " + std::string(MATTE_QUALITY_PATH) + " " + inArguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.mOutput.append(buffer, got);
  const int status = ::pclose(pipe);
  run.mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A grey image from rows of text, one character a pixel: '#' 255, anything else 0.
Image Mask(const std::vector<std::string>& inRows) {
  Image mask(uint32_t(inRows[0].size()), uint32_t(inRows.size()), vek::gfx::PixelFormat_UInt8);
  for (size_t y = 0; y < inRows.size(); ++y)
    for (size_t x = 0; x < inRows[y].size(); ++x) mask.GetWritableRow(int(y))[x] = inRows[y][x] == '#' ? 255 : 0;
  return mask;
}

Image Load(const std::string& inPath) {
  Image image;
  vek::gfx::LoadImage(image, vek::Path(vek::MBString(inPath.c_str())));
  return image;
}

class MatteQualityToolTest : public ::testing::Test {
protected:
  // A small colour picture: a bright disc on a darker ground.
  std::string WritePicture(const std::string& inName, int inWidth, int inHeight) {
    Image picture(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
    for (int y = 0; y < inHeight; ++y) {
      uint8_t* row = picture.GetWritableRow(y);
      for (int x = 0; x < inWidth; ++x) {
        const int dx = x - inWidth / 2, dy = y - inHeight / 2;
        const uint8_t v = dx * dx + dy * dy < inHeight * inHeight / 9 ? 220 : uint8_t(40 + x);
        row[x * 3] = v;
        row[x * 3 + 1] = uint8_t(v / 2);
        row[x * 3 + 2] = uint8_t(255 - v);
      }
    }
    const std::string path = mFolder.File(inName);
    EXPECT_TRUE(vek::gfx::SaveImage(picture, vek::Path(vek::MBString(path.c_str())), nullptr));
    return path;
  }

  // A grey truth mask of the given size; a person (255) in the middle third when inPerson.
  std::string WriteTruth(const std::string& inName, int inWidth, int inHeight, bool inPerson) {
    Image truth(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
    for (int y = 0; y < inHeight; ++y)
      for (int x = 0; x < inWidth; ++x)
        truth.GetWritableRow(y)[x] = inPerson && x >= inWidth / 3 && x < 2 * inWidth / 3 ? 255 : 0;
    std::filesystem::create_directories(mFolder.Path() + "/truth");
    const std::string path = mFolder.Path() + "/truth/" + inName;
    EXPECT_TRUE(vek::gfx::SaveImage(truth, vek::Path(vek::MBString(path.c_str())), nullptr));
    return path;
  }

  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(MatteQualityToolTest, APictureHeldAFewFramesGivesAGreyMatteOfItsSize) {
  const std::string picture = WritePicture("made.png", 64, 48);
  const std::string out = mFolder.Path() + "/out";
  for (const char* mode : {"", "--replace --move 2"}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove_all(out);
    const ToolRun run = RunTool(std::string(mode) + " --frames 3 --quality 50 --out " + out + " " + picture);
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    const Image matte = Load(out + "/made.png");
    ASSERT_TRUE(matte.IsValid()) << run.mOutput;
    EXPECT_EQ(matte.GetFormat(), vek::gfx::PixelFormat_UInt8);
    EXPECT_EQ(matte.GetWidth(), 64u);
    EXPECT_EQ(matte.GetHeight(), 48u);
  }
}

TEST_F(MatteQualityToolTest, AMovieGivesAMatteForEveryFrameAndTheLastUnderItsName) {
  const std::string movie = mFolder.File("made.avi");
  if (!vek::test::WriteGreyMovie(movie, 48, 32, 7, 10, [](int inFrame) { return uint8_t(60 + 20 * inFrame); }))
    GTEST_SKIP() << "GStreamer cannot write the movie here";
  const std::string out = mFolder.Path() + "/out";
  const ToolRun run = RunTool("--time --out " + out + " " + movie);
  ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
  for (const char* name : {"made-0001.png", "made-0004.png", "made-0007.png", "made.png"}) {
    const Image matte = Load(out + "/" + name);
    ASSERT_TRUE(matte.IsValid()) << name << "\n" << run.mOutput;
    EXPECT_EQ(matte.GetFormat(), vek::gfx::PixelFormat_UInt8) << name;
    EXPECT_EQ(matte.GetWidth(), 48u) << name;
    EXPECT_EQ(matte.GetHeight(), 32u) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(out + "/made-0008.png"));
  // The timing names every frame and, after the first five, the engine's scopes.
  EXPECT_NE(run.mOutput.find("made frame 7:"), std::string::npos) << run.mOutput;
  EXPECT_NE(run.mOutput.find("AutoConvert"), std::string::npos) << run.mOutput;
}

TEST_F(MatteQualityToolTest, RefusesWhatItCannotRunWithAMessage) {
  const std::string picture = WritePicture("made.png", 32, 24);
  const struct {
    std::string mArguments;
    std::string mSaid;
  } cases[] = {
      {"--preset NoSuchPreset " + picture, "NoSuchPreset"},
      {"--quality 101 " + picture, "--quality"},
      {"--frames 0 " + picture, "--frames"},
      {"--set NoEquals " + picture, "KEY=VALUE"},
      {"--bogus " + picture, "--bogus"},
      {"", "usage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mArguments);
    const ToolRun run = RunTool("--out " + mFolder.Path() + "/out " + c.mArguments);
    EXPECT_NE(run.mExitCode, 0);
    EXPECT_NE(run.mOutput.find(c.mSaid), std::string::npos) << run.mOutput;
  }
  EXPECT_FALSE(std::filesystem::exists(mFolder.Path() + "/out/made.png"));

  // A preset named for timing whose person network cannot run here (a machine root without the
  // library or its model) is refused before anything is timed.
  const std::string root = mFolder.Path() + "/root";
  const ToolRun untimed = RunTool("--time --preset WebCam --frames 2 --out " + mFolder.Path() + "/out " + picture,
                                  "VEK_MACHINE_ROOT=" + root);
  EXPECT_EQ(untimed.mExitCode, 1) << untimed.mOutput;
  EXPECT_NE(untimed.mOutput.find("the preset \"WebCam\" needs the person network, which cannot run"),
            std::string::npos)
      << untimed.mOutput;
  EXPECT_EQ(untimed.mOutput.find("ms wall"), std::string::npos) << untimed.mOutput;
  EXPECT_FALSE(std::filesystem::exists(mFolder.Path() + "/out/made.png"));

  const ToolRun missing = RunTool("--out " + mFolder.Path() + "/out " + mFolder.File("absent.png"));
  EXPECT_EQ(missing.mExitCode, 2) << missing.mOutput;
  EXPECT_NE(missing.mOutput.find("absent.png"), std::string::npos) << missing.mOutput;
}

TEST_F(MatteQualityToolTest, ANamedNetworkPresetRunsOnlyWhereItsNetworkCan) {
  // A machine root of its own records no library or model: the network cannot run, and a matte of
  // it would be empty, so the preset is refused with the reason and nothing is written.
  vek::testing::ScopedMachineRoot root;
  const std::string picture = WritePicture("made.png", 64, 36);
  const std::string out = mFolder.Path() + "/out";
  const std::string library = LUMORA_AI_TF_LIBRARY;
  const struct {
    std::string mArguments;
    std::string mSaid;
  } refused[] = {
      {"", "LumoraAiTf is not installed"},
      {"--tensor-library " + library + " --model " + mFolder.File("absent.au"), "absent.au is not a file"},
      {"--tensor-library " + mFolder.File("absent.so"), "absent.so is not a file"},
      // A library is loaded by its name from a folder, so its file must be named as one.
      {"--tensor-library " + picture, "is not named lib<name>.so"},
      // The library loads, but a model it cannot read leaves the network unable to run.
      {"--tensor-library " + library + " --model " + picture, "was refused"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.mArguments);
    const ToolRun run = RunTool("--preset WebCam --frames 2 --out " + out + " " + c.mArguments + " " + picture);
    EXPECT_EQ(run.mExitCode, 1) << run.mOutput;
    EXPECT_NE(run.mOutput.find(c.mSaid), std::string::npos) << run.mOutput;
    EXPECT_FALSE(std::filesystem::exists(out + "/made.png"));
  }

  // Given the library and the model, the network finds the person of a real photo.
  const auto model = vek::testing::FindTestData(vek::testing::data::kPersonModel);
  const auto photo = vek::testing::FindTestData(vek::testing::data::kAstronaut);
  if (!model || !photo) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kPersonModel);
  const ToolRun run = RunTool("--preset WebCam --frames 3 --tensor-library " + library + " --model " + model->string() +
                              " --out " + out + " " + photo->string());
  ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
  const Image matte = Load(out + "/astronaut.png");
  ASSERT_TRUE(matte.IsValid()) << run.mOutput;
  size_t person = 0;
  for (uint32_t y = 0; y < matte.GetHeight(); ++y)
    for (uint32_t x = 0; x < matte.GetWidth(); ++x) person += matte.GetRow(int(y))[x] >= 128 ? 1 : 0;
  // The astronaut fills about half of her photo.
  EXPECT_GT(person, size_t(matte.GetWidth() * matte.GetHeight() / 5)) << run.mOutput;
}

TEST_F(MatteQualityToolTest, ScoresAgainstATruthAndRefusesATruthItCannotScore) {
  const std::string picture = WritePicture("made.png", 64, 36);
  const std::string out = mFolder.Path() + "/out";
  const std::string truth = mFolder.Path() + "/truth";
  const struct {
    int mWidth, mHeight;
    bool mPerson;
    int mExitCode;
    std::string mSaid;
  } cases[] = {
      {64, 36, true, 0, "made 64x36: IoU "},
      {32, 36, true, 2, "made.png is 32x36, its frame 64x36"},
      {64, 36, false, 2, "made.png shows no person"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mSaid);
    std::filesystem::remove_all(out);
    WriteTruth("made.png", c.mWidth, c.mHeight, c.mPerson);
    const ToolRun run = RunTool("--frames 2 --truth " + truth + " --out " + out + " " + picture);
    EXPECT_EQ(run.mExitCode, c.mExitCode) << run.mOutput;
    EXPECT_NE(run.mOutput.find(c.mSaid), std::string::npos) << run.mOutput;
    // A truth that cannot be scored leaves nothing written as if it had been.
    EXPECT_EQ(std::filesystem::exists(out + "/made.png"), c.mExitCode == 0);
    EXPECT_EQ(run.mOutput.find("mean of") != std::string::npos, c.mExitCode == 0) << run.mOutput;
  }
}

TEST_F(MatteQualityToolTest, AFolderOfPicturesIsAMovieScoredFrameByFrame) {
  const std::string folder = mFolder.Path() + "/scene";
  std::filesystem::create_directories(folder);
  for (const char* name : {"0001.png", "0002.png", "0003.png"}) {
    const std::string made = WritePicture(name, 48, 32);
    std::filesystem::rename(made, folder + "/" + name);
  }
  for (const char* name : {"scene-0001.png", "scene-0002.png", "scene-0003.png"}) WriteTruth(name, 48, 32, true);
  const std::string out = mFolder.Path() + "/out";
  const ToolRun run = RunTool("--truth " + mFolder.Path() + "/truth --out " + out + " " + folder);
  ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
  EXPECT_TRUE(std::filesystem::exists(out + "/scene-0003.png"));
  EXPECT_NE(run.mOutput.find("scene 48x32, 3 frames"), std::string::npos) << run.mOutput;
  EXPECT_NE(run.mOutput.find("edge-band change"), std::string::npos) << run.mOutput;
}

TEST(MatteQualityRun, AHeldPictureWalksFourStepsEachWayAndEndsWhereItStarted) {
  // Counted back from the last frame: 0, 1, 2, 3, 4, 3, 2, 1, 0, -1, ..., -4, ..., -1, then again.
  const int walk[16] = {0, 1, 2, 3, 4, 3, 2, 1, 0, -1, -2, -3, -4, -3, -2, -1};
  for (int fromLast = 0; fromLast < 40; ++fromLast)
    EXPECT_EQ(vek::tools::HeldPictureOffset(59 - fromLast, 60, 3), 3 * walk[fromLast % 16]) << fromLast;
  EXPECT_EQ(vek::tools::HeldPictureOffset(9, 10, 0), 0);

  const Image row = Mask({"#..#."});
  const Image right = vek::tools::ShiftedPicture(row, 2);
  const Image left = vek::tools::ShiftedPicture(row, -1);
  const uint8_t wantRight[5] = {255, 255, 255, 0, 0};  // the first column repeats into the gap
  const uint8_t wantLeft[5] = {0, 0, 255, 0, 0};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(right.GetRow(0)[x], wantRight[x]) << x;
    EXPECT_EQ(left.GetRow(0)[x], wantLeft[x]) << x;
  }
}

TEST(MatteQualityScore, CountsOverlapDifferenceAndOutlineAsTheReferenceToolDoes) {
  // A 4 x 4 square and the same square one column to the right, on 10 x 8.
  const Image reference = Mask({"..........", "..####....", "..####....", "..####....", "..####....", "..........",
                                "..........", ".........."});
  const Image shifted = Mask({"..........", "...####...", "...####...", "...####...", "...####...", "..........",
                              "..........", ".........."});
  vek::tools::MatteScore score;
  ASSERT_TRUE(vek::tools::ScoreMatte(reference, shifted, score));
  EXPECT_DOUBLE_EQ(score.mIoU, 12.0 / 20.0);
  EXPECT_DOUBLE_EQ(score.mMad, 8.0 / 80.0);  // 8 pixels differ by 255 of 80
  // Every outline pixel of one lies within 3 pixels of the other's outline.
  EXPECT_DOUBLE_EQ(score.mBoundaryPrecision, 1.0);
  EXPECT_DOUBLE_EQ(score.mBoundaryRecall, 1.0);
  EXPECT_DOUBLE_EQ(score.mBoundaryF, 1.0);
  EXPECT_DOUBLE_EQ(score.mReferenceShare, 16.0 / 80.0);

  // A single pixel 5 columns away from a 2 x 2 square: no overlap, no outline within reach.
  const Image square = Mask({"##......", "##......", "........"});
  const Image far = Mask({"........", "......#.", "........"});
  ASSERT_TRUE(vek::tools::ScoreMatte(square, far, score));
  EXPECT_DOUBLE_EQ(score.mIoU, 0.0);
  EXPECT_DOUBLE_EQ(score.mBoundaryF, 0.0);

  // The frame's edge is no outline: a mask filling the top rows has only its last row as outline
  // (8 pixels); the candidate's outline is its own last row, 2 rows lower and so within reach.
  const Image top = Mask({"########", "########", "........", "........", "........", "........"});
  const Image lower = Mask({"########", "########", "########", "########", "........", "........"});
  ASSERT_TRUE(vek::tools::ScoreMatte(top, lower, score));
  EXPECT_DOUBLE_EQ(score.mIoU, 0.5);
  EXPECT_DOUBLE_EQ(score.mBoundaryF, 1.0);

  // Neither has an outline: both empty agree, empty against full does not.
  const Image empty = Mask({"....", "...."});
  const Image full = Mask({"####", "####"});
  ASSERT_TRUE(vek::tools::ScoreMatte(empty, empty, score));
  EXPECT_DOUBLE_EQ(score.mBoundaryF, 1.0);
  EXPECT_DOUBLE_EQ(score.mIoU, 1.0);
  ASSERT_TRUE(vek::tools::ScoreMatte(empty, full, score));
  EXPECT_DOUBLE_EQ(score.mBoundaryF, 0.0);

  // Only grey images are scored.
  EXPECT_FALSE(vek::tools::ScoreMatte(Image(4, 2, vek::gfx::PixelFormat_RGB), full, score));
}

// A grey image of inWidth x inHeight, 255 in the columns [inLeft, inRight), every row.
Image Stripe(int inWidth, int inHeight, int inLeft, int inRight) {
  Image stripe(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) stripe.GetWritableRow(y)[x] = x >= inLeft && x < inRight ? 255 : 0;
  return stripe;
}

TEST(MatteQualityScore, TheOutlineToleranceGrowsWithTheFrame) {
  // 3 pixels per 360 rows, rounded, never below 1.
  const struct {
    int mHeight, mTolerance;
  } tolerances[] = {{360, 3}, {720, 6}, {1080, 9}, {480, 4}, {100, 1}, {30, 1}};
  for (const auto& c : tolerances) EXPECT_EQ(vek::tools::ScaledTolerance(c.mHeight), c.mTolerance) << c.mHeight;

  // Stripes over the full height (its top and bottom are the frame's edge, no outline): the
  // candidate's outline columns 15 and 24 lie 4 and 5 pixels from the reference's (10 and 19), out
  // of reach at 3 pixels but within the 6 of a 720-row frame.
  const Image reference = Stripe(40, 720, 10, 20);
  const Image candidate = Stripe(40, 720, 15, 25);
  vek::tools::MatteScore score;
  ASSERT_TRUE(vek::tools::ScoreMatte(reference, candidate, score));
  EXPECT_EQ(score.mScaledTolerance, 6);
  EXPECT_DOUBLE_EQ(score.mBoundaryF, 0.0);
  EXPECT_DOUBLE_EQ(score.mBoundaryFScaled, 1.0);
  EXPECT_DOUBLE_EQ(score.mIoU, 5.0 / 15.0);
}

TEST(MatteQualityScore, MeasuresTheChangeBetweenFramesOverTheFrameAndNearTheTrueOutline) {
  // The truth's outline: columns 20 and 29 of 60; the band reaches 5 pixels either side of them.
  const Image truth = Stripe(60, 10, 20, 30);
  const Image before = Stripe(60, 10, 0, 0);
  struct Case {
    const char* mWhat;
    int mLeft, mRight;  // the columns that change by 255
    double mFrame, mBand;
  };
  const Case cases[] = {
      // Far from the outline (columns 50 to 59): the frame changes, the band does not.
      {"far", 50, 60, 10.0 / 60.0, 0.0},
      // Every pixel: both by the whole range.
      {"all", 0, 60, 1.0, 1.0},
      {"none", 0, 0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    double frame = -1.0, band = -1.0;
    ASSERT_TRUE(vek::tools::MatteChange(truth, before, Stripe(60, 10, c.mLeft, c.mRight), frame, band)) << c.mWhat;
    EXPECT_DOUBLE_EQ(frame, c.mFrame) << c.mWhat;
    EXPECT_DOUBLE_EQ(band, c.mBand) << c.mWhat;
  }
  // Columns 15 to 34 are the band exactly (5 either side of 20 and 29 over the full height): a change
  // in columns 10 to 14 lies outside it, one in 15 to 19 inside.
  double frame = 0.0, band = 0.0;
  ASSERT_TRUE(vek::tools::MatteChange(truth, before, Stripe(60, 10, 10, 15), frame, band));
  EXPECT_DOUBLE_EQ(band, 0.0);
  ASSERT_TRUE(vek::tools::MatteChange(truth, before, Stripe(60, 10, 15, 20), frame, band));
  EXPECT_DOUBLE_EQ(band, 5.0 / 20.0);
  // Images of another size are not compared.
  EXPECT_FALSE(vek::tools::MatteChange(truth, before, Stripe(59, 10, 0, 0), frame, band));
}

}  // namespace
