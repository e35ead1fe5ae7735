// The first Haar face detector on models made here, against an evaluator of the cascade's rules
// written below that sums frame pixels directly (no integral image): the block reader and its
// refusals, the scales' geometry, scan steps and phases, the re-check with its memory, the best
// pick, the prepared grey image, the colour tables, and a planted pattern in a real photo.
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"
#include "unit_webcam_service/playtime/torso/faces/HaarFaceModel.h"

#include "tests/support/HeldPool.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedDebugOutputFile.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace vek::gfx {
namespace {

using fdetector::FaceDetectorHaarImpl;
using fdetector::HaarModelFault;
using vek::testing::Bytes;

constexpr int kFlagIncremental = 1, kFlagWide = 2, kFlagBest = 4;

// One stored record, in the block's field order.
struct Rec {
  int kind, cw, ch, x, y, threshold, polarity, weight, reject;
};

// Cells across and down of each kind.
constexpr int kCells[7][2] = {{1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 2}, {1, 1}, {3, 3}};

void Put32(Bytes& ioBytes, int32_t inValue) {
  for (int i = 0; i < 4; ++i) ioBytes.push_back(uint8_t(uint32_t(inValue) >> (8 * i)));
}

Bytes Header(int32_t inVersion) {
  Bytes bytes = {'V', 'E', 'K', 'H', 'F', 'D'};
  Put32(bytes, inVersion);
  return bytes;
}

void PutRecord(Bytes& ioBytes, const Rec& inRec) {
  ioBytes.push_back(uint8_t(inRec.kind));
  for (int32_t v : {inRec.cw, inRec.ch, inRec.x, inRec.y, inRec.threshold, inRec.polarity, inRec.weight, inRec.reject})
    Put32(ioBytes, v);
}

// A block of the records; version 1 carries the table.
Bytes Block(const std::vector<Rec>& inRecs, int32_t inVersion = 0, const std::vector<uint8_t>& inTable = {}) {
  Bytes bytes = Header(inVersion);
  if (inVersion == 1) bytes.insert(bytes.end(), inTable.begin(), inTable.end());
  Put32(bytes, int32_t(inRecs.size()));
  for (const Rec& r : inRecs) PutRecord(bytes, r);
  return bytes;
}

std::unique_ptr<FaceDetectorHaarImpl> Detector(const Bytes& inBlock) {
  return std::make_unique<FaceDetectorHaarImpl>(inBlock.data(), inBlock.size());
}

// Every window passes: a full-window mean above -1. K = 2^20 and T = -2^20 give confidence 128.
const std::vector<Rec> kAcceptAll = {{5, 20, 20, 0, 0, -1, 0, 1 << 20, -(1 << 20)}};

// ---- The evaluator -------------------------------------------------------------------------

struct Level {
  float scale = 1.0f;
  std::vector<Rec> features;
  int minX = 1024, minY = 1024, maxX = 0, maxY = 0, stride = 1;
};

// The scales: s(k) = s(k - 1) x 2^(1/7) in double, kept in single precision; cells rounded from
// the single-precision product; origins from the centre of the cell grid.
std::vector<Level> Levels(const std::vector<Rec>& inModel) {
  std::vector<Level> levels(32);
  levels[0] = {1.0f, inModel, 0, 0, 20, 20, 1};
  float s = 1.0f;
  for (int k = 1; k < 32; ++k) {
    s = float(double(s) * 1.1040895136738123);
    Level& level = levels[size_t(k)];
    level.scale = s;
    level.stride = std::max(2, int(double(s) + 0.75));
    for (Rec f : inModel) {
      const int nx = kCells[f.kind][0], ny = kCells[f.kind][1];
      const float productX = float(f.cw) * s, productY = float(f.ch) * s;
      const int cw = int(double(productX) + 0.5), ch = int(double(productY) + 0.5);
      const float cx = float((f.cw * nx / 2.0 + f.x) * double(s));
      const float cy = float((f.ch * ny / 2.0 + f.y) * double(s));
      f.x = int(double(cx) - cw * nx / 2.0 + 0.5);
      f.y = int(double(cy) - ch * ny / 2.0 + 0.5);
      f.cw = cw;
      f.ch = ch;
      level.minX = std::min(level.minX, f.x);
      level.minY = std::min(level.minY, f.y);
      level.maxX = std::max(level.maxX, f.x + nx * cw);
      level.maxY = std::max(level.maxY, f.y + ny * ch);
      level.features.push_back(f);
    }
  }
  return levels;
}

struct Grey {
  int w = 0, h = 0;
  std::vector<int> v;
  int64_t Sum(int inX, int inY, int inW, int inH) const {
    int64_t sum = 0;
    for (int y = inY; y < inY + inH; ++y)
      for (int x = inX; x < inX + inW; ++x) sum += v[size_t(y * w + x)];
    return sum;
  }
};

// Y for "YUV", the truncated mean of the three bytes otherwise.
Grey GreyOf(const Image& inImage) {
  Grey grey{int(inImage.GetWidth()), int(inImage.GetHeight()), {}};
  const bool yuv = inImage.GetFormat() == PixelFormat_YUV;
  for (int y = 0; y < grey.h; ++y)
    for (int x = 0; x < grey.w; ++x) {
      const uint8_t* p = inImage.GetRow(y) + 3 * x;
      grey.v.push_back(yuv ? p[0] : (p[0] + p[1] + p[2]) / 3);
    }
  return grey;
}

// The window of origin (x, y) covers the frame from (x + 1, y + 1).
bool Window(const std::vector<Level>& inLevels, int inLevel, const Grey& inGrey, int inX, int inY,
            FaceCandidate& outCandidate) {
  const Level& level = inLevels[size_t(inLevel)];
  int64_t k = 0;
  for (const Rec& f : level.features) {
    auto cell = [&](int inI, int inJ) {
      return inGrey.Sum(inX + 1 + f.x + inI * f.cw, inY + 1 + f.y + inJ * f.ch, f.cw, f.ch);
    };
    const int64_t area = int64_t(f.cw) * f.ch;
    int64_t value = 0;
    switch (f.kind) {
      case 0: value = (cell(0, 0) - cell(0, 1)) / area; break;
      case 1: value = (cell(0, 0) - cell(1, 0)) / area; break;
      case 2: value = ((cell(0, 0) + cell(0, 2)) / 2 - cell(0, 1)) / area; break;
      case 3: value = ((cell(0, 0) + cell(2, 0)) / 2 - cell(1, 0)) / area; break;
      case 4: value = (cell(0, 0) + cell(1, 1) - cell(1, 0) - cell(0, 1)) / (2 * area); break;
      case 5: value = cell(0, 0) / area; break;
      case 6: {
        int64_t whole = 0;
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i) whole += cell(i, j);
        value = (whole - 9 * cell(1, 1)) / (9 * area);
        break;
      }
    }
    const int64_t shifted = std::clamp<int64_t>(value + 256, 0, 511);
    const bool plus = f.polarity == 1 ? shifted < f.threshold : shifted > f.threshold;
    k += plus ? f.weight : -int64_t(f.weight);
    if (k < f.reject) return false;
  }
  const int64_t t = inLevels[0].features.back().reject;
  outCandidate = {inX, inY, inX + level.maxX - level.minX, inY + level.maxY - level.minY,
                  int32_t(std::min<int64_t>(255, (k - t) / 16384)), 0.0f, 0.0f, inLevel,
                  float(double(k) / 1048576.0), 0};
  return true;
}

struct Scan {
  int step, startX, startY;
};

// Step and first origin of a level for the flags and the call count n.
Scan ScanOf(const Level& inLevel, int inFlags, int inN) {
  const int s = inLevel.stride;
  int step = std::max(1, s / 2), px = 0, py = 0;
  if ((inFlags & kFlagIncremental) && (inFlags & kFlagWide)) {
    step = 4 * s;
    px = s * (inN % 4);
    py = s * ((inN / 4) % 4);
  } else if (inFlags & kFlagIncremental) {
    step = 3 * s;
    px = s * (inN % 3);
    py = s * ((inN / 3) % 3);
  }
  Scan scan{step, px - inLevel.minX, py - inLevel.minY};
  while (scan.startX < 0) scan.startX += step;
  while (scan.startY < 0) scan.startY += step;
  return scan;
}

// The scan of one call, without re-check or best pick, in level, row and column order.
std::vector<FaceCandidate> ExpectedScan(const std::vector<Level>& inLevels, const Grey& inGrey, int inFlags,
                                        int inN, int* outWindows = nullptr) {
  std::vector<FaceCandidate> found;
  int windows = 0;
  for (int k = 0; k < 32; ++k) {
    const Level& level = inLevels[size_t(k)];
    if (level.maxX - level.minX > inGrey.w || level.maxY - level.minY > inGrey.h) break;
    const Scan scan = ScanOf(level, inFlags, inN);
    for (int y = scan.startY; y < inGrey.h - level.maxY; y += scan.step)
      for (int x = scan.startX; x < inGrey.w - level.maxX; x += scan.step) {
        FaceCandidate c;
        ++windows;
        if (Window(inLevels, k, inGrey, x, y, c)) found.push_back(c);
      }
  }
  if (outWindows) *outWindows = windows;
  return found;
}

auto Key(const FaceCandidate& c) {
  return std::make_tuple(c.mLevel, c.mTop, c.mLeft, c.mRight, c.mBottom, c.mConfidence, c.mScore, c.mRoll, c.mYaw,
                         c.mSpare);
}

std::vector<FaceCandidate> Sorted(std::vector<FaceCandidate> inList) {
  std::sort(inList.begin(), inList.end(), [](const FaceCandidate& a, const FaceCandidate& b) { return Key(a) < Key(b); });
  return inList;
}

void ExpectSame(const std::vector<FaceCandidate>& inActual, const std::vector<FaceCandidate>& inExpected) {
  const std::vector<FaceCandidate> actual = Sorted(inActual), expected = Sorted(inExpected);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i)
    ASSERT_EQ(Key(actual[i]), Key(expected[i])) << "candidate " << i << " at level " << expected[i].mLevel << " ("
                                                << expected[i].mLeft << ", " << expected[i].mTop << ")";
}

// Blobs of light and dark with noise, so that cells of every size differ.
Image Textured(int inWidth, int inHeight, int32_t inFormat, uint32_t inSeed) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  std::mt19937 random(inSeed);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const double base = 128 + 100 * std::sin(x * 0.37 + inSeed) * std::cos(y * 0.29 - inSeed);
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] = uint8_t(std::clamp(int(base) + int(random() % 61) - 30 + 40 * c - 40, 0, 255));
    }
  }
  return image;
}

// Every kind, cells of several shapes, thresholds near the middle so that votes split, and
// rejection thresholds that end about half of the windows early.
const std::vector<Rec> kMixed = {
    {0, 8, 5, 2, 3, 262, 0, 900000, -900000},  {1, 4, 9, 6, 1, 250, 1, 700000, -700000},
    {2, 12, 4, 4, 2, 258, 0, 500000, -600000}, {3, 5, 14, 2, 4, 252, 1, 400000, -500000},
    {4, 6, 7, 3, 2, 256, 0, 300000, -400000},  {5, 3, 3, 11, 9, 380, 1, 250000, -300000},
    {6, 4, 5, 4, 1, 255, 0, 1300000, -200000}, {5, 18, 2, 1, 17, 390, 0, 200000, -2000000},
};

// ---- Loading ------------------------------------------------------------------------------

TEST(HaarModelBlock, RefusesEveryFaultAndAnswersTrueWithoutCandidates) {
  const Rec good = {4, 5, 5, 2, 3, 260, 1, 500000, -500000};
  Bytes shortRecord = Block({good});
  shortRecord.pop_back();
  Bytes countOverRecords = Header(0);
  Put32(countOverRecords, 3);
  PutRecord(countOverRecords, good);
  Bytes hugeCount = Header(0);
  Put32(hugeCount, 0x7FFFFFFF);
  PutRecord(hugeCount, good);
  Bytes shortTable = Header(1);
  shortTable.resize(shortTable.size() + 32767);
  Bytes otherMagic = Block({good});
  otherMagic[5] = 'E';
  Bytes withTrailer = Block({good});
  withTrailer.resize(withTrailer.size() + 7, 0xEE);
  const struct {
    const char* name;
    Bytes block;
    HaarModelFault fault;
  } cases[] = {
      {"empty", {}, HaarModelFault::kMissing},
      {"nine bytes", [] { Bytes b = Header(0); b.pop_back(); return b; }(), HaarModelFault::kShort},
      {"header only", Header(0), HaarModelFault::kShort},
      {"other magic", otherMagic, HaarModelFault::kMagic},
      {"version 2", Block({good}, 2), HaarModelFault::kVersion},
      {"version -1", Block({good}, -1), HaarModelFault::kVersion},
      {"short colour table", shortTable, HaarModelFault::kShort},
      {"count 0", Block({}), HaarModelFault::kNoFeature},
      {"negative count", [] { Bytes b = Header(0); Put32(b, -4); return b; }(), HaarModelFault::kNoFeature},
      {"count over the records", countOverRecords, HaarModelFault::kShort},
      {"count near 2^31", hugeCount, HaarModelFault::kShort},
      {"record of 32 bytes", shortRecord, HaarModelFault::kShort},
      {"kind 7", Block({{7, 2, 2, 0, 0, 256, 0, 1, -1}}), HaarModelFault::kKind},
      {"cell width 0", Block({good, {0, 0, 3, 0, 0, 256, 0, 1, -1}}), HaarModelFault::kCellSize},
      {"cell height -1", Block({{5, 3, -1, 0, 0, 256, 0, 1, -1}}), HaarModelFault::kCellSize},
      {"x -1", Block({{5, 3, 3, -1, 0, 256, 0, 1, -1}}), HaarModelFault::kOutside},
      {"three rows past the window", Block({{2, 4, 7, 0, 0, 256, 0, 1, -1}}), HaarModelFault::kOutside},
      {"three columns past the window", Block({{3, 6, 2, 3, 0, 256, 0, 1, -1}}), HaarModelFault::kOutside},
      {"3 x 3 cells past the window", Block({{6, 7, 6, 0, 2, 256, 0, 1, -1}}), HaarModelFault::kOutside},
      {"width near 2^31", Block({{1, 0x7FFFFFFF, 2, 0, 0, 256, 0, 1, -1}}), HaarModelFault::kOutside},
      {"version 0", Block({good}), HaarModelFault::kNone},
      {"version 1", Block({good}, 1, std::vector<uint8_t>(32768, 3)), HaarModelFault::kNone},
      {"bytes after the records", withTrailer, HaarModelFault::kNone},
      {"every kind filling the window",
       Block({{0, 20, 10, 0, 0, 1, 0, 1, -9}, {1, 10, 20, 0, 0, 1, 0, 1, -9}, {2, 20, 6, 0, 2, 1, 0, 1, -9},
              {3, 6, 20, 2, 0, 1, 0, 1, -9}, {4, 10, 10, 0, 0, 1, 0, 1, -9}, {5, 20, 20, 0, 0, 1, 0, 1, -9},
              {6, 6, 6, 1, 2, 1, 0, 1, -9}}),
       HaarModelFault::kNone},
  };
  const Image frame = Textured(48, 40, PixelFormat_RGB, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vek::testing::AddFuzzSeed("vekhfd", std::string("block-") + c.name, c.block);
    fdetector::HaarFaceModel model;
    EXPECT_EQ(fdetector::ReadHaarFaceModel(c.block.data(), c.block.size(), model), c.fault);
    auto detector = Detector(c.block);
    EXPECT_EQ(detector->GetLoadFault(), c.fault);
    if (c.fault == HaarModelFault::kNone) continue;
    std::vector<FaceCandidate> found(3);
    EXPECT_TRUE(detector->GetFaceCandidates(frame, found, kFlagIncremental, 0.0f));
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(detector->GetRemembered().empty());
  }
}

TEST(HaarModelBlock, ColourTablesForRGBAndYUVFrames) {
  std::vector<uint8_t> table(32768);
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t((i * 37 + (i >> 9)) & 255);
  auto detector = Detector(Block(kAcceptAll, 1, table));
  ASSERT_TRUE(detector->IsUsable());
  EXPECT_EQ(detector->ColourTableForInput(PixelFormat_RGB), table);
  const std::vector<uint8_t>& yuv = detector->ColourTableForInput(PixelFormat_YUV);
  ASSERT_EQ(yuv.size(), 64u * 64u * 64u);
  auto rgbIndex = [](double y, double u, double v) {
    auto c = [](double inValue) { return int(std::min(255.0, std::max(0.0, inValue))); };
    const int r = c(1.164 * (y - 16) + 1.596 * (v - 128));
    const int g = c(1.164 * (y - 16) - 0.391 * (u - 128) - 0.813 * (v - 128));
    const int b = c(1.164 * (y - 16) + 2.018 * (u - 128));
    return size_t((r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3));
  };
  for (int a = 0; a < 64; ++a)
    for (int b = 0; b < 64; ++b)
      for (int c = 0; c < 64; ++c) {
        int sum = 0;
        for (int y : {4 * a, 4 * a + 3})
          for (int u : {4 * b, 4 * b + 3})
            for (int v : {4 * c, 4 * c + 3}) sum += table[rgbIndex(y, u, v)];
        ASSERT_EQ(yuv[size_t(a * 4096 + b * 64 + c)], (sum + 4) / 8) << a << "," << b << "," << c;
      }
  // Version 0 carries no table: zeros.
  auto plain = Detector(Block(kAcceptAll));
  EXPECT_EQ(plain->ColourTableForInput(PixelFormat_RGB), std::vector<uint8_t>(32768, 0));
}

TEST(HaarModelBlock, WithoutAnInstalledModelTheDetectorFindsNothingAndSaysSoOnce) {
  // Nothing named like the model lies beside the test program.
  vek::testing::ScopedDebugOutputFile output;
  std::unique_ptr<FaceDetector> first(CreateFaceDetector()), second(CreateFaceDetector());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::vector<FaceCandidate> found(1);
  EXPECT_TRUE(second->GetFaceCandidates(Textured(64, 48, PixelFormat_RGB, 2), found, 0, 0.0f));
  EXPECT_TRUE(found.empty());
  const std::string log = output.Read();
  EXPECT_NE(log.find(std::string(fdetector::kFaceModelFileName) + " is missing"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// ---- Geometry -----------------------------------------------------------------------------

TEST(HaarLevels, TellingRowsOfTheFullWindowModel) {
  // A full-window cell gives the level boxes the format describes for its own model (level 1 of
  // that model reaches 23 through a feature's rounding; a single cell reaches 22).
  auto detector = Detector(Block(kAcceptAll));
  const struct {
    int level, stride, box;
  } rows[] = {{0, 1, 20}, {1, 2, 22}, {7, 2, 40}, {9, 3, 49}, {12, 4, 66}, {14, 4, 80}, {21, 8, 160}, {31, 22, 431}};
  for (const auto& r : rows) {
    EXPECT_EQ(detector->GetLevelStride(r.level), r.stride) << r.level;
    const auto& box = detector->GetLevelBox(r.level);
    EXPECT_EQ(std::make_tuple(box.mMinX, box.mMinY, box.mMaxX, box.mMaxY), std::make_tuple(0, 0, r.box, r.box))
        << r.level;
  }
  // The scale is kept in single precision: level 7 is just under 2.
  EXPECT_EQ(detector->GetLevelScale(7), 1.99999988f);
  // Each level's scale is the one below times 2^(1/7), multiplied in double and kept in single
  // precision; about 2^(31/7) at the top.
  float scale = 1.0f;
  for (int level = 1; level <= 31; ++level) {
    scale = float(double(scale) * 1.1040895136738123);
    EXPECT_EQ(detector->GetLevelScale(level), scale) << level;
  }
  EXPECT_NEAR(scale, std::pow(2.0, 31.0 / 7.0), 1e-4);
}

TEST(HaarLevels, EveryLevelOfAMixedModelMatchesTheRules) {
  auto detector = Detector(Block(kMixed));
  const std::vector<Level> levels = Levels(kMixed);
  for (int k = 0; k < 32; ++k) {
    SCOPED_TRACE(k);
    const Level& level = levels[size_t(k)];
    EXPECT_EQ(detector->GetLevelScale(k), level.scale);
    EXPECT_EQ(detector->GetLevelStride(k), level.stride);
    const auto& box = detector->GetLevelBox(k);
    EXPECT_EQ(std::make_tuple(box.mMinX, box.mMinY, box.mMaxX, box.mMaxY),
              std::make_tuple(level.minX, level.minY, level.maxX, level.maxY));
    const auto& features = detector->GetLevelFeatures(k);
    ASSERT_EQ(features.size(), level.features.size());
    for (size_t i = 0; i < features.size(); ++i) {
      const Rec& f = level.features[i];
      const auto& g = features[i];
      EXPECT_EQ(std::make_tuple(int(g.mKind), g.mCellWidth, g.mCellHeight, g.mX, g.mY, g.mThreshold, g.mPolarity,
                                g.mWeight, g.mRejectThreshold, g.mArea),
                std::make_tuple(f.kind, f.cw, f.ch, f.x, f.y, f.threshold, f.polarity, f.weight, f.reject, f.cw * f.ch))
          << "feature " << i;
    }
  }
}

// ---- Scanning -----------------------------------------------------------------------------

// Each test is its own process: the pool has the workers the parameter asks for.
struct HaarScan : ::testing::TestWithParam<int> {
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam())); }
};

TEST_P(HaarScan, CandidatesOfEveryKindMatchTheEvaluator) {
  const std::vector<Level> levels = Levels(kMixed);
  for (int32_t format : {PixelFormat_RGB, PixelFormat_YUV}) {
    auto detector = Detector(Block(kMixed));
    const Image frame = Textured(96, 72, format, format == PixelFormat_RGB ? 11u : 12u);
    const Grey grey = GreyOf(frame);
    std::vector<FaceCandidate> found;
    ASSERT_TRUE(detector->GetFaceCandidates(frame, found, 0, 0.0f));
    int windows = 0;
    const std::vector<FaceCandidate> expected = ExpectedScan(levels, grey, 0, 0, &windows);
    // The model must reject most windows but not all, and must reach several levels.
    ASSERT_GT(expected.size(), 50u);
    ASSERT_LT(expected.size(), size_t(windows) / 2);
    ASSERT_GT(expected.back().mLevel, 4);
    const auto saturated = std::count_if(expected.begin(), expected.end(), [](auto& c) { return c.mConfidence == 255; });
    EXPECT_GT(saturated, 0);
    EXPECT_LT(size_t(saturated), expected.size());
    ExpectSame(found, expected);
    EXPECT_TRUE(detector->GetRemembered().empty());
  }
}

// Thresholds at and past the ends of the shifted value's range 0 .. 511 and around its middle, of
// both polarities and every kind, never rejecting: every window's sum shows each vote.
TEST_P(HaarScan, VotesAtTheEndsOfTheShiftedRangeMatchTheEvaluator) {
  std::vector<Rec> model;
  int weight = 1000;
  for (int kind = 0; kind < 7; ++kind)
    for (int threshold : {-3, 0, 1, 255, 256, 257, 511, 512, 900})
      for (int polarity : {0, 1}) model.push_back({kind, 2, 3, 1, 1, threshold, polarity, weight += 977, -2000000000});
  const std::vector<Level> levels = Levels(model);
  auto detector = Detector(Block(model));
  const Image frame = Textured(64, 48, PixelFormat_RGB, 21u);
  std::vector<FaceCandidate> found;
  ASSERT_TRUE(detector->GetFaceCandidates(frame, found, 0, 0.0f));
  int windows = 0;
  const std::vector<FaceCandidate> expected = ExpectedScan(levels, GreyOf(frame), 0, 0, &windows);
  EXPECT_EQ(expected.size(), size_t(windows));
  ExpectSame(found, expected);
}

TEST_P(HaarScan, StepsAndPhasesFollowTheFlagsAndTheCallCount) {
  const std::vector<Level> levels = Levels(kAcceptAll);
  const Image frame = Textured(100, 80, PixelFormat_RGB, 3);
  const Grey grey = GreyOf(frame);
  auto detector = Detector(Block(kAcceptAll));
  auto firstAt = [](const std::vector<FaceCandidate>& inList, int inLevel) {
    for (const FaceCandidate& c : Sorted(inList))
      if (c.mLevel == inLevel) return std::make_pair(c.mLeft, c.mTop);
    return std::make_pair(-1, -1);
  };
  std::vector<FaceCandidate> found;

  // Without flag 1: levels 0 to 11 at step 1, level 12 (stride 4) at step 2, from (0, 0).
  ASSERT_TRUE(detector->GetFaceCandidates(frame, found, 0, 1.0f));
  ExpectSame(found, ExpectedScan(levels, grey, 0, 0));
  std::vector<int> xs;
  for (const FaceCandidate& c : found)
    if (c.mLevel == 12 && c.mTop == 0) xs.push_back(c.mLeft);
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32}));
  // Level 11 (stride 3, box 59) at step 1 too.
  EXPECT_EQ(std::count_if(found.begin(), found.end(), [](auto& c) { return c.mLevel == 11; }), (100 - 59) * (80 - 59));

  // Calls without flag 1 (flag 2 alone among them) leave the count where it was.
  const struct {
    int flags, n;
    std::pair<int, int> level0, level9;
  } calls[] = {
      {kFlagIncremental, 1, {1, 0}, {3, 0}},
      {kFlagWide, 1, {0, 0}, {0, 0}},
      {kFlagIncremental, 2, {2, 0}, {6, 0}},
      {0, 2, {0, 0}, {0, 0}},
      {kFlagIncremental, 3, {0, 1}, {0, 3}},  // rows keep their phase
      {kFlagIncremental, 4, {1, 1}, {3, 3}},
      {kFlagIncremental, 5, {2, 1}, {6, 3}},
      {kFlagIncremental | kFlagWide, 6, {2, 1}, {6, 3}},
      {kFlagIncremental | kFlagWide, 7, {3, 1}, {9, 3}},
      {kFlagIncremental | kFlagWide, 8, {0, 2}, {0, 6}},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(::testing::Message() << "flags " << c.flags << ", call " << c.n);
    ASSERT_TRUE(detector->GetFaceCandidates(frame, found, c.flags, 1.0f));
    ExpectSame(found, ExpectedScan(levels, grey, c.flags, c.flags & kFlagIncremental ? c.n : 0));
    EXPECT_EQ(firstAt(found, 0), c.level0);
    EXPECT_EQ(firstAt(found, 9), c.level9);
  }
}

TEST_P(HaarScan, OneAndEightWorkersFindTheSameCandidates) {
  auto run = [] {
    auto detector = Detector(Block(kMixed));
    std::vector<std::vector<FaceCandidate>> answers;
    for (int call = 0; call < 4; ++call) {
      const Image frame = Textured(160, 120, PixelFormat_RGB, 20u + uint32_t(call % 2));
      std::vector<FaceCandidate> found;
      EXPECT_TRUE(detector->GetFaceCandidates(frame, found, call == 0 ? 0 : kFlagIncremental, 0.0f));
      answers.push_back(Sorted(found));
    }
    return answers;
  };
  std::vector<std::vector<FaceCandidate>> one;
  {
    const vek::testing::HeldPool held;
    ASSERT_EQ(held.Workers(), GetParam() >= 2 ? GetParam() : 0);
    one = run();
  }
  const auto pooled = run();
  ASSERT_EQ(one.size(), pooled.size());
  for (size_t i = 0; i < one.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(one[i].empty());
    ExpectSame(pooled[i], one[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, HaarScan, ::testing::Values(1, 8));

TEST(HaarScanEdges, SmallFramesAndOtherFormats) {
  auto detector = Detector(Block(kAcceptAll));
  std::vector<FaceCandidate> found(2);
  // 20 x 20: level 0 fits, but no origin is below 20 - 20.
  EXPECT_TRUE(detector->GetFaceCandidates(Textured(20, 20, PixelFormat_RGB, 1), found, 0, 0.0f));
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(detector->GetFaceCandidates(Textured(19, 60, PixelFormat_YUV, 1), found, 0, 0.0f));
  EXPECT_TRUE(found.empty());
  ASSERT_TRUE(detector->GetFaceCandidates(Textured(21, 21, PixelFormat_RGB, 1), found, 0, 0.0f));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(std::make_tuple(found[0].mLeft, found[0].mTop, found[0].mRight, found[0].mBottom, found[0].mConfidence,
                            found[0].mLevel, found[0].mScore),
            std::make_tuple(0, 0, 20, 20, 128, 0, 1.0f));
  for (const Image& other : {Image(), Image(40, 40, PixelFormat_UInt8), Image(40, 40, PixelFormat_Int32)}) {
    found.resize(2);
    EXPECT_FALSE(detector->GetFaceCandidates(other, found, 0, 0.0f));
    EXPECT_TRUE(found.empty());
    Image grey(5, 5, PixelFormat_UInt8);
    EXPECT_FALSE(detector->PrepareImages(other, grey));
    EXPECT_EQ(grey.GetWidth(), 5u);
  }
  EXPECT_FALSE(detector->Query());
  EXPECT_EQ(detector->GetCascadeCount(), 1);
  FaceCascadeInfo info;
  info.mKind = 7;
  EXPECT_TRUE(detector->GetCascadeInfo(0, info));
  EXPECT_EQ(std::make_tuple(info.mKind, info.mIdentifier, info.mRollLower, info.mRollUpper, info.mYawLower, info.mYawUpper),
            std::make_tuple(0, -1, -90.0f, 90.0f, -90.0f, 90.0f));
  EXPECT_FALSE(detector->GetCascadeInfo(3, info));
  EXPECT_EQ(info.mIdentifier, -1);
}

TEST(HaarPrepare, GreyReadBackFromTheIntegral) {
  auto detector = Detector(Block(kMixed));
  for (int32_t format : {PixelFormat_RGB, PixelFormat_YUV}) {
    const Image frame = Textured(37, 23, format, 9);
    const Grey expected = GreyOf(frame);
    Image grey;
    ASSERT_TRUE(detector->PrepareImages(frame, grey));
    ASSERT_TRUE(grey.GetDescriptor().Matches(37, 23, PixelFormat_UInt8));
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) ASSERT_EQ(grey.GetRow(y)[x], expected.v[size_t(y * 37 + x)]) << x << "," << y;
  }
}

// ---- Re-check and memory ------------------------------------------------------------------

// Only a window whose upper half is bright and lower half dark passes, and only at level 0.
const std::vector<Rec> kBrightOverDark = {{0, 20, 10, 0, 0, 500, 0, 1 << 20, 0}};

// Mid-grey with the pattern at window origin (x, y), that is from pixel (x + 1, y + 1).
Image PatternFrame(int inX, int inY) {
  Image frame = testing::MakeRGB(80, 60, 128, 128, 128);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint8_t v = y < 10 ? 255 : 0;
      testing::SetPixel(frame, inX + 1 + x, inY + 1 + y, v, v, v);
    }
  return frame;
}

TEST(HaarRecheck, RememberedFacesAreFoundAgainNearWhereTheyWere) {
  auto detector = Detector(Block(kBrightOverDark));
  const struct {
    int x, y, flags;
    float gate;
    std::vector<std::pair<int, int>> found, remembered;
  } calls[] = {
      // n = 1: level 0 scans x = 1 mod 3, y = 0 mod 3; the pattern is on that grid.
      {31, 21, kFlagIncremental, 0.0f, {{31, 21}}, {{31, 21}}},
      // n = 2 scans x = 2 mod 3: only the re-check finds it; the memory keeps one entry.
      {31, 21, kFlagIncremental, 0.0f, {{31, 21}}, {{31, 21}}},
      // n = 3 scans (0 mod 3, 1 mod 3): found by the scan; the re-check does not add it twice.
      {33, 22, kFlagIncremental, 0.0f, {{33, 22}}, {{31, 21}, {33, 22}}},
      // Two strides away: found by the re-check (the scan's phase is (1, 1)).
      {35, 22, kFlagIncremental, 0.0f, {{35, 22}}, {{31, 21}, {33, 22}, {35, 22}}},
      // Three away and off the scan's phase (2, 1): lost; the memory stays.
      {38, 23, kFlagIncremental, 0.0f, {}, {{31, 21}, {33, 22}, {35, 22}}},
      // Back where it was, but the gate is shut: the scan (0, 2) misses it and the memory empties.
      {35, 22, kFlagIncremental, 0.5f, {}, {}},
      // n = 7 scans (1 mod 3, 2 mod 3).
      {34, 23, kFlagIncremental, 0.0f, {{34, 23}}, {{34, 23}}},
      // The wide interleave (n = 8: phase (0, 2), step 4) has no re-check.
      {34, 23, kFlagIncremental | kFlagWide, 0.0f, {}, {}},
  };
  int n = 0;
  for (const auto& c : calls) {
    SCOPED_TRACE(++n);
    std::vector<FaceCandidate> found;
    ASSERT_TRUE(detector->GetFaceCandidates(PatternFrame(c.x, c.y), found, c.flags, c.gate));
    std::vector<std::pair<int, int>> origins, remembered;
    for (const FaceCandidate& f : found) {
      origins.emplace_back(f.mLeft, f.mTop);
      EXPECT_EQ(std::make_tuple(f.mRight - f.mLeft, f.mBottom - f.mTop, f.mLevel, f.mConfidence), std::make_tuple(20, 20, 0, 64));
    }
    for (const FaceCandidate& f : detector->GetRemembered()) remembered.emplace_back(f.mLeft, f.mTop);
    EXPECT_EQ(origins, c.found);
    EXPECT_EQ(remembered, c.remembered);
  }
}

TEST(HaarRecheck, MemoryHoldsTheLastHundredDistinctWindowsInsideTheFrame) {
  auto detector = Detector(Block(kAcceptAll));
  const std::vector<Level> levels = Levels(kAcceptAll);
  const Image frame = Textured(64, 50, PixelFormat_RGB, 4);
  std::vector<FaceCandidate> previous;
  for (int call = 1; call <= 4; ++call) {
    SCOPED_TRACE(call);
    std::vector<FaceCandidate> found;
    ASSERT_TRUE(detector->GetFaceCandidates(frame, found, kFlagIncremental, 0.0f));
    const std::vector<FaceCandidate> scanned = ExpectedScan(levels, GreyOf(frame), kFlagIncremental, call);
    // The scan's own candidates come first; the re-check adds only windows not yet tried.
    ASSERT_GE(found.size(), scanned.size());
    ExpectSame(std::vector<FaceCandidate>(found.begin(), found.begin() + std::ptrdiff_t(scanned.size())), scanned);
    std::vector<std::tuple<int, int, int>> seen;
    for (const FaceCandidate& c : found) {
      const Level& level = levels[size_t(c.mLevel)];
      // Inside the scan's bounds, so inside the integral image.
      EXPECT_TRUE(c.mLeft >= 0 && c.mTop >= 0 && c.mLeft + level.maxX < 64 && c.mTop + level.maxY < 50)
          << c.mLeft << "," << c.mTop << " level " << c.mLevel;
      seen.emplace_back(c.mLevel, c.mLeft, c.mTop);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    if (call > 1) {
      EXPECT_GT(found.size(), scanned.size());
    }
    // The memory is the newest hundred of this call's candidates.
    const auto& remembered = detector->GetRemembered();
    ASSERT_EQ(remembered.size(), std::min<size_t>(100, found.size()));
    ExpectSame(remembered, std::vector<FaceCandidate>(found.end() - std::ptrdiff_t(remembered.size()), found.end()));
    previous = found;
  }
  ASSERT_GT(previous.size(), 100u);
}

// ---- Best pick ----------------------------------------------------------------------------

TEST(HaarBest, KeepsTheFirstOfTheGreatestValue) {
  const Image frame = Textured(100, 80, PixelFormat_RGB, 6);
  // All windows pass with the same confidence: the tallest level wins, its first window in order.
  const std::vector<Rec> zeroConfidence = {{5, 20, 20, 0, 0, -1, 0, 1 << 20, 1 << 20}};
  const struct {
    const std::vector<Rec>* model;
    int flags;
  } cases[] = {{&kAcceptAll, kFlagBest}, {&zeroConfidence, kFlagBest}, {&kMixed, kFlagBest},
               {&kAcceptAll, kFlagBest | kFlagIncremental}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const std::vector<Level> levels = Levels(*c.model);
    auto detector = Detector(Block(*c.model));
    const std::vector<FaceCandidate> all = ExpectedScan(levels, GreyOf(frame), c.flags, c.flags & kFlagIncremental);
    ASSERT_GE(all.size(), 2u);
    // m = min(100, 80); value = (height + m) x confidence / (2 m), compared strictly.
    size_t best = 0;
    double bestValue = -100000.0;
    for (size_t i = 0; i < all.size(); ++i) {
      const double value = (all[i].mBottom - all[i].mTop + 80.0) * all[i].mConfidence / 160.0;
      if (value > bestValue) bestValue = value, best = i;
    }
    std::vector<FaceCandidate> found;
    ASSERT_TRUE(detector->GetFaceCandidates(frame, found, c.flags, 1.0f));
    ASSERT_EQ(found.size(), 1u);
    ExpectSame(found, {all[best]});
  }
  auto accepting = Detector(Block(kAcceptAll));
  std::vector<FaceCandidate> found;
  ASSERT_TRUE(accepting->GetFaceCandidates(frame, found, kFlagBest, 1.0f));
  EXPECT_EQ(found[0].mLevel, 13);  // box 72: the largest with an origin in 80 rows
  EXPECT_EQ(std::make_pair(found[0].mLeft, found[0].mTop), std::make_pair(0, 0));
  // A single candidate stays as it is.
  ASSERT_TRUE(accepting->GetFaceCandidates(Textured(21, 21, PixelFormat_RGB, 2), found, kFlagBest, 1.0f));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].mConfidence, 128);
}

// ---- A real photo -------------------------------------------------------------------------

// A diagonal checker of two by two cells, bright against dark, that nothing else in the photo
// resembles.
const std::vector<Rec> kChecker = {{4, 10, 10, 0, 0, 490, 0, 1 << 20, 0}, {1, 10, 20, 0, 0, 300, 1, 1 << 20, 1 << 21}};

TEST(HaarPhoto, PlantedCheckersAreFoundAtTheirLevelsAndOrigins) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kAstronaut);
  Image photo = testing::LoadPhotoRGB(vek::testing::data::kAstronaut);
  ASSERT_TRUE(photo.IsValid()) << path;
  auto detector = Detector(Block(kChecker));
  // Levels 0, 7 and 14 have cells of 10, 20 and 40 pixels; their steps are 1, 1 and 2.
  const struct {
    int level, cell, x, y;
  } planted[] = {{0, 10, 40, 300}, {7, 20, 300, 40}, {14, 40, 380, 360}};
  for (const auto& p : planted) {
    ASSERT_EQ(detector->GetLevelFeatures(p.level)[0].mCellWidth, p.cell);
    for (int y = 0; y < 2 * p.cell; ++y)
      for (int x = 0; x < 2 * p.cell; ++x) {
        const uint8_t v = (x < p.cell) == (y < p.cell) ? 255 : 0;
        testing::SetPixel(photo, p.x + 1 + x, p.y + 1 + y, v, v, v);
      }
  }
  std::vector<FaceCandidate> found;
  ASSERT_TRUE(detector->GetFaceCandidates(photo, found, 0, 0.0f));
  for (const auto& p : planted) {
    const bool exact = std::any_of(found.begin(), found.end(), [&](const FaceCandidate& c) {
      return c.mLevel == p.level && c.mLeft == p.x && c.mTop == p.y && c.mRight == p.x + 2 * p.cell &&
             c.mBottom == p.y + 2 * p.cell;
    });
    EXPECT_TRUE(exact) << "level " << p.level;
  }
  // Nothing away from the planted checkers.
  for (const FaceCandidate& c : found) {
    const bool near = std::any_of(std::begin(planted), std::end(planted), [&](const auto& p) {
      return c.mLeft < p.x + 2 * p.cell && c.mRight > p.x && c.mTop < p.y + 2 * p.cell && c.mBottom > p.y;
    });
    EXPECT_TRUE(near) << c.mLeft << "," << c.mTop << " level " << c.mLevel;
  }
}

}  // namespace
}  // namespace vek::gfx
