// The model files beside the executable. Each file is read once per process and never again, so
// every scenario runs in a child process of its own, with the model folder pointed at a
// temporary folder.
#include "unit_webcam_service/playtime/depth/estimation/ColourDepthTable.h"
#include "unit_webcam_service/playtime/depth/estimation/DepthEstimators.h"
#include "unit_webcam_service/playtime/depth/estimation/DepthModelFiles.h"
#include "unit_webcam_service/playtime/depth/estimation/EigenDepth.h"

#include "tests/unit_webcam_service/playtime/depth/DepthModelFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/playtime/learning/StreamFile.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

namespace vek::gfx {
namespace {

using testing::AsText;
using testing::EigenModelFile;
using vek::testing::ChildProcess;
using vek::testing::RecordBuilder;
using vek::testing::ScopedTempFolder;

#define CHILD_CHECK(condition)                                                        \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "child check failed, line %d: %s\n", __LINE__, #condition); \
      return 1;                                                                       \
    }                                                                                 \
  } while (false)

// Runs the body in a child process whose model folder is the given one, with a pool of the given
// size; its exit code.
int InChild(const ScopedTempFolder& inFolder, const std::function<int()>& inBody, unsigned inWorkers = 4) {
  ChildProcess child([&] {
    SetDepthModelFolderForTesting(inFolder.Path());
    WorkerPool::InitialiseWithCount(Thread::kLowest, inWorkers);
    return inBody();
  });
  return child.Wait(120000);
}

Image RandomRGB(int inWidth, int inHeight, int32_t inFormat = PixelFormat_RGB) {
  std::mt19937 generator(3);
  Image frame(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y)
    for (int i = 0; i < 3 * inWidth; ++i) frame.GetWritableRow(y)[i] = uint8_t(generator());
  return frame;
}

Image Filled(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) std::fill_n(image.GetWritableRow(y), inWidth, inValue);
  return image;
}

bool AllEqual(const Image& inImage, uint8_t inValue) {
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y)
    for (uint32_t x = 0; x < inImage.GetWidth(); ++x)
      if (inImage.GetRow(int(y))[x] != inValue) return false;
  return true;
}

bool SamePixels(const Image& inA, const Image& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight() || inA.GetFormat() != inB.GetFormat())
    return false;
  for (uint32_t y = 0; y < inA.GetHeight(); ++y)
    if (!std::equal(inA.GetRow(int(y)), inA.GetRow(int(y)) + inA.GetWidth(), inB.GetRow(int(y)))) return false;
  return true;
}

EigenModelFile SmallFloatModel() {
  EigenModelFile model;
  model.kind = '1';
  model.width = 4;
  model.height = 3;
  model.count = 8;
  std::mt19937 generator(9);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int p = 0; p < 12; ++p) model.mean.push_back(100 * value(generator));
  for (int i = 0; i < 8 * 36; ++i) model.colour.push_back(value(generator));
  for (int i = 0; i < 8 * 12; ++i) model.depth.push_back(200 * value(generator));
  return model;
}

// The eigen model as read directly, for comparison with what the entry point gives.
bool ReadModel(const EigenModelFile& inFile, EigenDepthModel& outModel) {
  vek::testing::StreamFile stream(inFile.Bytes());
  return ReadEigenDepthModel(stream.Get(), outModel);
}

TEST(DepthModelFiles, WithoutFilesNothingIsEstimated) {
  ScopedTempFolder folder;
  EXPECT_EQ(InChild(folder, [] {
              Image out = Filled(8, 8, 7);
              CHILD_CHECK(!EstimateDepthImage(RandomRGB(16, 16), out, 250));
              CHILD_CHECK(AllEqual(out, 7));  // the caller clears it
              CHILD_CHECK(!DepthFromColourY(RandomRGB(16, 16), out));
              CHILD_CHECK(AllEqual(out, 0));
              Image none;
              CHILD_CHECK(!DepthFromColourY(RandomRGB(16, 16), none));
              CHILD_CHECK(!none.IsValid());
              return 0;
            }),
            0);
}

TEST(DepthModelFiles, EigenModelIsReadOnceAndKept) {
  ScopedTempFolder folder;
  const EigenModelFile file = SmallFloatModel();
  folder.Write("Depth.zen", AsText(file.Bytes()));
  EXPECT_EQ(InChild(folder, [&] {
              EigenDepthModel model;
              CHILD_CHECK(ReadModel(file, model));
              const Image frame = RandomRGB(64, 48);
              Image expected, out;
              CHILD_CHECK(EstimateEigenDepth(model, frame, expected, 250));
              CHILD_CHECK(EstimateDepthImage(frame, out, 250));
              CHILD_CHECK(out.GetWidth() == 4 && out.GetHeight() == 3);
              CHILD_CHECK(SamePixels(expected, out));
              // A file changed afterwards is not read again.
              std::remove(folder.File("Depth.zen").c_str());
              Image again;
              CHILD_CHECK(EstimateDepthImage(frame, again, 250));
              CHILD_CHECK(SamePixels(expected, again));
              return 0;
            }),
            0);
}

TEST(DepthModelFiles, MissingEigenModelIsNotRetried) {
  ScopedTempFolder folder;
  const EigenModelFile file = SmallFloatModel();
  EXPECT_EQ(InChild(folder, [&] {
              Image out;
              CHILD_CHECK(!EstimateDepthImage(RandomRGB(16, 16), out, 250));
              folder.Write("Depth.zen", AsText(file.Bytes()));
              CHILD_CHECK(!EstimateDepthImage(RandomRGB(16, 16), out, 250));
              CHILD_CHECK(!out.IsValid());
              return 0;
            }),
            0);
  // A malformed file counts as missing.
  std::vector<uint8_t> bytes = file.Bytes();
  bytes.resize(bytes.size() - 1);
  folder.Write("Depth.zen", AsText(bytes));
  EXPECT_EQ(InChild(folder, [&] {
              Image out;
              CHILD_CHECK(!EstimateDepthImage(RandomRGB(16, 16), out, 250));
              return 0;
            }),
            0);
}

std::vector<uint8_t> LinearModelFile() {
  std::vector<float> offset;
  for (int j = 0; j < 384; ++j) offset.push_back(float(j));
  return testing::LinearModel("z24x16", 384, 384, std::vector<float>(384, 0.0f), offset, 384, 384,
                              std::vector<float>(384 * 384, 0.0f));
}

TEST(DepthModelFiles, LearnedModelIsPreferredWhenItLoads) {
  ScopedTempFolder folder;
  folder.Write("Depth.zen", AsText(SmallFloatModel().Bytes()));
  folder.Write("Depth.zengen", AsText(LinearModelFile()));
  EXPECT_EQ(InChild(folder, [] {
              Image out;
              CHILD_CHECK(EstimateDepthImage(RandomRGB(64, 48), out, 250));
              CHILD_CHECK(out.GetWidth() == 24 && out.GetHeight() == 16);
              CHILD_CHECK(out.GetRow(0)[0] == 0 && out.GetRow(15)[23] == 255);  // the offsets rise
              return 0;
            }),
            0);
  // Not a learned model: the eigen model answers.
  folder.Write("Depth.zengen", "ZENGLz24x16");
  EXPECT_EQ(InChild(folder, [] {
              Image out;
              CHILD_CHECK(EstimateDepthImage(RandomRGB(64, 48), out, 250));
              CHILD_CHECK(out.GetWidth() == 4 && out.GetHeight() == 3);
              return 0;
            }),
            0);
}

// Key table k holds 10 k + 5 plus the red cell (the first byte's high 4 bits) at every index.
std::vector<uint8_t> ColourTableFile() {
  RecordBuilder record;
  record.Byte(0x43).Byte(0x4F).Byte(0x4C).Byte(0x59);
  for (int k = 0; k < 16; ++k)
    for (int i = 0; i < 4096; ++i) record.Byte(uint8_t(10 * k + 5 + (i >> 8)));
  return record.Get();
}

// The table row's value for red cell 0: key k blended with key k + 1 at c = 256 f / 17.
int RowBase(int inRow) {
  const int k = inRow / 17, f = inRow % 17;
  if (f == 0) return 10 * k + 5;
  const int c = 256 * f / 17;
  return ((10 * k + 5) * (256 - c) + (10 * k + 15) * c) >> 8;
}

TEST(DepthModelFiles, ColourTableRowsAreBlendedFromItsKeys) {
  // Row 100: key 5 (55) and key 6 (65) at c = 225: (55 x 31 + 65 x 225) >> 8 = 63.
  EXPECT_EQ(RowBase(100), 63);
  EXPECT_EQ(RowBase(254), 154);
  testing::AddDepthModelSeed(3, "table", ColourTableFile());
  ColourDepthTable table;
  vek::testing::StreamFile stream(ColourTableFile());
  ASSERT_TRUE(ReadColourDepthTable(stream.Get(), table));
  for (int row : {0, 1, 16, 17, 100, 254, 255})
    for (int red : {0, 7, 15}) EXPECT_EQ(table.Row(row)[red * 256 + 37], RowBase(row) + red) << row << " " << red;
  std::vector<uint8_t> other = ColourTableFile();
  other[3] = 'y';
  vek::testing::StreamFile wrong(other);
  EXPECT_FALSE(ReadColourDepthTable(wrong.Get(), table));
  other = ColourTableFile();
  other.pop_back();
  vek::testing::StreamFile cut(other);
  EXPECT_FALSE(ReadColourDepthTable(cut.Get(), table));
}

// A frame whose red is an exact cell (16 x cell) and whose other bytes vary.
Image RedCells(int inWidth, int inHeight, int32_t inFormat = PixelFormat_RGB) {
  Image frame = RandomRGB(inWidth, inHeight, inFormat);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) frame.GetWritableRow(y)[3 * x] = uint8_t(16 * ((x + y) % 16));
  return frame;
}

// Rows are claimed a few at a time: 40 x 256 and 40 x 100 take the pool, 40 x 60 and 40 x 1 are
// left to the calling thread; each gives the table's depth on 1, 2 and 8 workers.
TEST(DepthModelFiles, ColourTableDepthByRow) {
  ScopedTempFolder folder;
  folder.Write("Depth.coly", AsText(ColourTableFile()));
  const auto depthByRow = [] {
    for (int height : {256, 100, 60, 1}) {
      const Image frame = RedCells(40, height);
      Image out;
      CHILD_CHECK(DepthFromColourY(frame, out));
      CHILD_CHECK(out.GetFormat() == PixelFormat_UInt8 && out.GetWidth() == 40);
      CHILD_CHECK(int(out.GetHeight()) == height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < 40; ++x) CHILD_CHECK(out.GetRow(y)[x] == RowBase(256 * y / height) + (x + y) % 16);
    }
    // Other pixel types give false and a cleared output.
    Image out = Filled(40, 20, 9);
    CHILD_CHECK(!DepthFromColourY(RedCells(40, 20, PixelFormat_BGR), out));
    CHILD_CHECK(out.GetWidth() == 40 && AllEqual(out, 0));
    return 0;
  };
  for (unsigned workers : {1u, 2u, 8u}) EXPECT_EQ(InChild(folder, depthByRow, workers), 0) << workers << " workers";
  std::vector<uint8_t> wrong = ColourTableFile();
  wrong[0] = 'c';
  folder.Write("Depth.coly", AsText(wrong));
  EXPECT_EQ(InChild(folder, [] {
              Image out = Filled(8, 8, 9);
              CHILD_CHECK(!DepthFromColourY(RedCells(8, 8), out));
              CHILD_CHECK(AllEqual(out, 0));
              return 0;
            }),
            0);
}

}  // namespace
}  // namespace vek::gfx
