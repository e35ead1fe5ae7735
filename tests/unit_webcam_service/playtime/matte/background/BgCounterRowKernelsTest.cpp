// The counter model's row kernels: the AVX2 match and level rows followed by the plain rest give
// the plain rows' planes and bytes bit for bit on odd widths, from states the model meets (first
// frame, empty codewords, weights at the thresholds and caps, spreads at the match boundary,
// unsorted and tied codewords), observing and learning.
#include "unit_webcam_service/playtime/matte/background/BgCounterPlanes.h"
#include "unit_webcam_service/playtime/matte/background/BgPlaneMemory.h"

#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

// Bit for bit, any two not-a-numbers alike.
bool SameFloat(float inA, float inB) {
  return std::memcmp(&inA, &inB, sizeof inA) == 0 || (std::isnan(inA) && std::isnan(inB));
}

bool SameRecord(const BgCounter& inA, const BgCounter& inB) {
  if (inA.mMatched != inB.mMatched) return false;
  for (int i = 0; i < 4; ++i) {
    const BgCodeword &a = inA.mCodewords[i], &b = inB.mCodewords[i];
    for (int k = 0; k < 3; ++k) {
      if (!SameFloat(a.mMean[k], b.mMean[k]) || a.mColour[k] != b.mColour[k]) return false;
    }
    if (!SameFloat(a.mMaskLevel, b.mMaskLevel) || !SameFloat(a.mSmoothedGuide, b.mSmoothedGuide) ||
        !SameFloat(a.mGuideLevel, b.mGuideLevel) || !SameFloat(a.mTolerance, b.mTolerance) ||
        !SameFloat(a.mWeight, b.mWeight))
      return false;
  }
  return true;
}

// A codeword the model could hold, often at a value where a rule branches.
BgCodeword SampleCodeword(std::mt19937& ioRandom) {
  BgCodeword c;
  const int kind = int(ioRandom() % 12);
  if (kind == 0) return c;  // never used
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int k = 0; k < 3; ++k) {
    c.mMean[k] = 255.0f * unit(ioRandom);
    c.mColour[k] = uint8_t(c.mMean[k]);
  }
  const float weights[] = {0.0f,  0.5f,   std::nextafter(1.0f, 0.0f), 1.0f,   5.0f,   45.0f,  std::nextafter(50.0f, 0.0f),
                           50.0f, 245.0f, 250.0f,                     255.0f, 3745.0f, 3750.0f, 10.0f};
  const float tolerances[] = {0.0f, 4.0f, 31.5f, 31.4f, 62.9f, 63.0f, 0.25f, 140.0f};
  const float levels[] = {0.0f, 1.0f, 99.99f, 100.0f, 127.9f, 128.0f, 200.0f, 255.0f, 254.5f};
  c.mWeight = ioRandom() % 3 == 0 ? 300.0f * unit(ioRandom) : weights[ioRandom() % std::size(weights)];
  c.mTolerance = ioRandom() % 3 == 0 ? 70.0f * unit(ioRandom) : tolerances[ioRandom() % std::size(tolerances)];
  c.mGuideLevel = ioRandom() % 3 == 0 ? 255.0f * unit(ioRandom) : levels[ioRandom() % std::size(levels)];
  c.mMaskLevel = ioRandom() % 3 == 0 ? 255.0f * unit(ioRandom) : levels[ioRandom() % std::size(levels)];
  c.mSmoothedGuide = 255.0f * unit(ioRandom);
  if (kind == 1) c.mMean[0] = 255.0f;  // the clamp's top
  return c;
}

// A row of records with their pixels (on a codeword, at the edge of its reach, or anywhere), mask
// and guide.
struct Case {
  std::vector<BgCounter> mRecords;
  std::vector<uint8_t> mPixels, mMask, mGuide;
};

Case SampleCase(std::mt19937& ioRandom, int inWidth, bool inFirstFrame) {
  Case c;
  c.mRecords.resize(size_t(inWidth));
  c.mPixels.resize(size_t(3 * inWidth));
  c.mMask.resize(size_t(inWidth));
  c.mGuide.resize(size_t(inWidth));
  const uint8_t bytes[] = {0, 1, 99, 100, 127, 128, 254, 255};
  for (int x = 0; x < inWidth; ++x) {
    BgCounter& r = c.mRecords[size_t(x)];
    if (!inFirstFrame) {
      for (BgCodeword& codeword : r.mCodewords) codeword = SampleCodeword(ioRandom);
      if (ioRandom() % 5 == 0) {
        // Ties: equal weights and keys, so the later codeword wins the match and nothing moves.
        r.mCodewords[2] = r.mCodewords[1];
      } else if (ioRandom() % 4 == 0) {
        // Lightest first: the sort walks a codeword all the way to the front.
        std::sort(std::begin(r.mCodewords), std::end(r.mCodewords),
                  [](const BgCodeword& a, const BgCodeword& b) { return a.mWeight < b.mWeight; });
      }
      r.mMatched = int32_t(ioRandom() % 4);
    }
    const BgCodeword& near = r.mCodewords[ioRandom() % 4];
    const int how = int(ioRandom() % 3);
    // At the edge of the reach: L1 distance 8 + trunc(2 x tolerance), or one less.
    const int reach = 7 + int(ioRandom() % 2) + int(2.0f * near.mTolerance);
    for (int k = 0; k < 3; ++k) {
      int value = int(ioRandom() % 256);
      if (how == 0) value = near.mColour[k];
      if (how == 1) value = near.mColour[k] + (k == 0 ? std::min(reach, 255 - near.mColour[k]) : 0);
      c.mPixels[size_t(3 * x + k)] = uint8_t(std::clamp(value, 0, 255));
    }
    c.mMask[size_t(x)] = ioRandom() % 2 ? bytes[ioRandom() % 8] : uint8_t(ioRandom());
    c.mGuide[size_t(x)] = ioRandom() % 2 ? bytes[ioRandom() % 8] : uint8_t(ioRandom());
  }
  return c;
}

BgCounterPlanes Fill(const std::vector<BgCounter>& inRecords) {
  BgCounterPlanes planes;
  EXPECT_TRUE(planes.Allocate(int(inRecords.size()), 1));
  for (size_t x = 0; x < inRecords.size(); ++x) StoreCounterRecord(planes.Row(0), int(x), inRecords[x]);
  return planes;
}

std::vector<BgCounter> Records(const BgCounterPlanes& inPlanes, int inWidth) {
  std::vector<BgCounter> records;
  for (int x = 0; x < inWidth; ++x) records.push_back(inPlanes.Get(x, 0));
  return records;
}

TEST(BgCounterRowKernels, VectorTwinsMatchThePlainRows) {
#if defined(__x86_64__)
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(141);
  const int widths[] = {1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 63, 65, 127, 301};
  for (int width : widths) {
    for (int variant = 0; variant < 6; ++variant) {
      // 0: first frame, learning; 1, 3: observing; 2, 4: learning; 5: learn set without a guide.
      const bool firstFrame = variant == 0, learn = variant % 2 == 0 || variant == 5, noGuide = variant == 5;
      SCOPED_TRACE(::testing::Message() << "width " << width << " variant " << variant);
      const Case c = SampleCase(random, width, firstFrame);
      const uint8_t* guide = noGuide ? nullptr : c.mGuide.data();
      // Three frames in a row, so the twin also starts from states it made itself.
      BgCounterPlanes plain = Fill(c.mRecords), twin = Fill(c.mRecords);
      for (int frame = 0; frame < 3; ++frame) {
        CounterMatchPlain(plain.Row(0), 0, width, c.mPixels.data(), c.mMask.data(), guide, learn);
        const int done = CounterMatchAVX2(twin.Row(0), width, c.mPixels.data(), c.mMask.data(), guide, learn);
        EXPECT_EQ(done, width / 8 * 8);
        CounterMatchPlain(twin.Row(0), done, width, c.mPixels.data(), c.mMask.data(), guide, learn);
        const std::vector<BgCounter> expected = Records(plain, width), got = Records(twin, width);
        for (int x = 0; x < width; ++x) ASSERT_TRUE(SameRecord(expected[size_t(x)], got[size_t(x)])) << "x " << x;
      }

      // The levels of both rules, from the states before and after the updates.
      for (const std::vector<BgCounter>& state : {c.mRecords, Records(plain, width)}) {
        const BgCounterPlanes planes = Fill(state);
        for (bool alternative : {false, true}) {
          std::vector<uint8_t> a(size_t(width), 7), b(size_t(width), 9);
          CounterLevelsPlain(planes.Row(0), 0, width, alternative, a.data());
          const int levels = CounterLevelsAVX2(planes.Row(0), width, alternative, b.data());
          CounterLevelsPlain(planes.Row(0), levels, width, alternative, b.data());
          EXPECT_EQ(a, b) << "alternative " << alternative;
        }
      }
    }
  }
#else
  GTEST_SKIP() << "no vector twins on this processor";
#endif
}

// Plane memory for a model: an empty or negative size, or one whose planes would not fit in memory's
// address range, gives nothing (and drops what was held); a small one gives all three planes.
TEST(BgCounterRowKernels, PlaneMemoryRefusesEmptyAndOversizedModels) {
  std::unique_ptr<float[]> floats;
  std::unique_ptr<uint8_t[]> bytes;
  std::unique_ptr<int32_t[]> matched;
  ASSERT_TRUE(AllocateBgPlaneMemory(3, 2, 32, 8, floats, bytes, matched));
  EXPECT_TRUE(floats && bytes && matched);
  const struct {
    int width, height;
  } refused[] = {{0, 5}, {5, 0}, {-1, 4}, {4, -1}, {INT_MAX, INT_MAX}};
  for (const auto& size : refused) {
    EXPECT_FALSE(AllocateBgPlaneMemory(size.width, size.height, 32, 8, floats, bytes, matched))
        << size.width << "x" << size.height;
    EXPECT_TRUE(!floats && !bytes && !matched);
  }
}

}  // namespace
}  // namespace vek::gfx
