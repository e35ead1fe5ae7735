// The probability model's row kernels: the AVX2 update and level rows followed by the plain rest
// give the plain rows' planes bit for bit on odd widths, from states the model meets (first frame,
// empty and nearly forgotten modes, zero and tiny variances, saturated weights and shares, far and
// exact colours, close modes that merge, settled single-mode backgrounds), with and without guide
// and learning; and the shared exp stays within a few units in the last place of the library's.
#include "unit_webcam_service/playtime/matte/background/BgProbRowKernels.h"

#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

// The planes of one row, owned.
struct Planes {
  explicit Planes(int inWidth)
      : mWidth(inWidth), mFloats(size_t(12 * inWidth)), mBytes(size_t(6 * inWidth)), mMatched(size_t(inWidth)) {}

  BgProbRow Row() {
    BgProbRow row;
    for (int i = 0; i < 2; ++i) {
      for (int k = 0; k < 3; ++k) {
        row.mMean[i][k] = &mFloats[size_t((6 * i + k) * mWidth)];
        row.mColour[i][k] = &mBytes[size_t((3 * i + k) * mWidth)];
      }
      row.mVariance[i] = &mFloats[size_t((6 * i + 3) * mWidth)];
      row.mBackgroundness[i] = &mFloats[size_t((6 * i + 4) * mWidth)];
      row.mWeight[i] = &mFloats[size_t((6 * i + 5) * mWidth)];
    }
    row.mMatched = mMatched.data();
    return row;
  }

  // Bit for bit, any two not-a-numbers alike.
  bool operator==(const Planes& inOther) const {
    for (size_t i = 0; i < mFloats.size(); ++i) {
      const float a = mFloats[i], b = inOther.mFloats[i];
      if (std::memcmp(&a, &b, sizeof a) != 0 && !(std::isnan(a) && std::isnan(b))) return false;
    }
    return mBytes == inOther.mBytes && mMatched == inOther.mMatched;
  }

  int mWidth;
  std::vector<float> mFloats;
  std::vector<uint8_t> mBytes;
  std::vector<int32_t> mMatched;
};

// A mode the model could hold, now and then at a value where a rule branches.
BgMode SampleMode(std::mt19937& ioRandom) {
  BgMode m;
  const int kind = int(ioRandom() % 10);
  if (kind == 0) return m;  // empty
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int k = 0; k < 3; ++k) {
    m.mMean[k] = 255.0f * unit(ioRandom);
    m.mColour[k] = uint8_t(m.mMean[k]);
  }
  m.mVariance = 200.0f * unit(ioRandom);
  m.mBackgroundness = unit(ioRandom);
  m.mWeight = 0.05f + 0.9f * unit(ioRandom);
  switch (kind) {
  case 1: m.mWeight = ioRandom() % 2 ? 0.04f : std::nextafter(0.05f, 0.0f); break;  // about to be forgotten
  case 2: m.mVariance = ioRandom() % 2 ? 0.0f : std::numeric_limits<float>::denorm_min(); break;
  case 3: m.mVariance = 1e-3f; break;
  case 4: m.mWeight = 1.0f; m.mBackgroundness = ioRandom() % 2 ? 0.0f : 1.0f; break;
  case 5: m.mVariance = 1e6f; break;
  default: break;
  }
  return m;
}

// A row of records, their pixels (near the first mode, on it, or anywhere), mask and guide.
struct Case {
  std::vector<BgProb> mRecords;
  std::vector<uint8_t> mPixels, mMask, mGuide;
};

// inOneMode: mostly a settled background, mode 1 empty (at times -0 or with decayed fields) and the
// pixel on or near mode 0, so whole groups of four hold one mode that matches.
Case SampleCase(std::mt19937& ioRandom, int inWidth, bool inFirstFrame, bool inOneMode = false) {
  Case c;
  c.mRecords.resize(size_t(inWidth));
  c.mPixels.resize(size_t(3 * inWidth));
  c.mMask.resize(size_t(inWidth));
  c.mGuide.resize(size_t(inWidth));
  const uint8_t levels[] = {0, 1, 127, 128, 225, 254, 255};
  for (int x = 0; x < inWidth; ++x) {
    BgProb& r = c.mRecords[size_t(x)];
    if (!inFirstFrame) {
      r.mModes[0] = SampleMode(ioRandom);
      r.mModes[1] = SampleMode(ioRandom);
      if (ioRandom() % 6 == 0) {
        // A second mode a few steps from the first: the two may merge, at times with the
        // squared distance exactly half the variance.
        const int step = int(ioRandom() % 8);
        r.mModes[1] = r.mModes[0];
        r.mModes[0].mColour[0] = uint8_t(std::min<int>(r.mModes[0].mColour[0], 247));
        r.mModes[1].mColour[0] = uint8_t(r.mModes[0].mColour[0] + step);
        r.mModes[1].mWeight = 0.3f;
        if (step > 0 && ioRandom() % 2) r.mModes[0].mVariance = r.mModes[1].mVariance = float(2 * step * step);
      }
      r.mMatched = int32_t(ioRandom() % 3) - 1;
      if (inOneMode && ioRandom() % 8 != 0) {
        r.mModes[1] = BgMode();
        const int kind = int(ioRandom() % 4);
        if (kind == 1) r.mModes[1].mWeight = -0.0f;
        if (kind == 2) {
          r.mModes[1].mVariance = 49.5f;
          r.mModes[1].mBackgroundness = 0.75f;
        }
      }
    }
    const int near = inOneMode ? int(ioRandom() % 16 == 0 ? 2 : ioRandom() % 2) : int(ioRandom() % 3);
    for (int k = 0; k < 3; ++k) {
      const int base = r.mModes[0].mColour[k];
      const int value = near == 0 ? base : near == 1 ? base + int(ioRandom() % 9) - 4 : int(ioRandom() % 256);
      c.mPixels[size_t(3 * x + k)] = uint8_t(std::clamp(value, 0, 255));
    }
    c.mMask[size_t(x)] = ioRandom() % 3 == 0 ? levels[ioRandom() % 7] : uint8_t(ioRandom());
    c.mGuide[size_t(x)] = ioRandom() % 3 == 0 ? levels[ioRandom() % 7] : uint8_t(ioRandom());
  }
  return c;
}

Planes Fill(const Case& inCase) {
  Planes planes(int(inCase.mRecords.size()));
  const BgProbRow row = planes.Row();
  for (size_t x = 0; x < inCase.mRecords.size(); ++x) StoreProbRecord(row, int(x), inCase.mRecords[x]);
  return planes;
}

TEST(BgProbRowKernels, VectorTwinsMatchThePlainRows) {
#if defined(__x86_64__)
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(142);
  // Every odd width up to 301 (so every tail after whole groups and whole likelihood chunks of 32),
  // and whole chunks.
  std::vector<int> widths = {4, 32, 64, 128};
  int singleGroups = 0;  // groups of four whose mode 1 is empty throughout
  for (int width = 1; width <= 301; width += 2) widths.push_back(width);
  for (int width : widths) {
    for (int variant = 0; variant < 8; ++variant) {
      const bool firstFrame = variant == 0, learn = variant % 2 == 1, noGuide = variant == 4, oneMode = variant >= 6;
      SCOPED_TRACE(::testing::Message() << "width " << width << " variant " << variant);
      const Case c = SampleCase(random, width, firstFrame, oneMode);
      for (int x = 0; x + 4 <= width; x += 4) {
        bool single = true;
        for (int k = x; k < x + 4; ++k) single = single && c.mRecords[size_t(k)].mModes[1].mWeight == 0.0f;
        singleGroups += single;
      }
      const uint8_t* guide = noGuide ? nullptr : c.mGuide.data();
      Planes plain = Fill(c), twin = Fill(c);
      ProbUpdatePlain(plain.Row(), 0, width, c.mPixels.data(), c.mMask.data(), guide, learn);
      const int done = ProbUpdateAVX2(twin.Row(), width, c.mPixels.data(), c.mMask.data(), guide, learn);
      EXPECT_EQ(done, width / 4 * 4);
      ProbUpdatePlain(twin.Row(), done, width, c.mPixels.data(), c.mMask.data(), guide, learn);
      EXPECT_TRUE(plain == twin);

      // The levels, from the states before (matched -1 among them) and after the update.
      for (const Planes& state : {Fill(c), plain}) {
        Planes copy = state;
        std::vector<uint8_t> a(size_t(width), 7), b(size_t(width), 9);
        ProbLevelsPlain(copy.Row(), 0, width, a.data());
        const int levels = ProbLevelsAVX2(copy.Row(), width, b.data());
        ProbLevelsPlain(copy.Row(), levels, width, b.data());
        EXPECT_EQ(a, b);
      }
    }
  }
  EXPECT_GT(singleGroups, 1000);
#else
  GTEST_SKIP() << "no vector twins on this processor";
#endif
}

TEST(BgProbRowKernels, ExpIsCloseToTheLibrarys) {
  std::mt19937 random(3);
  std::vector<double> points = {0.0, -0.0, -1e-300, -0.5, -0.6931471805599453, -1.0, -20.0, -700.0, -708.0};
  std::uniform_real_distribution<double> anywhere(-708.0, 0.0), near(-2.0, 0.0);
  for (int i = 0; i < 2000; ++i) points.push_back(i % 2 ? anywhere(random) : near(random));
  for (double x : points) {
    const double expected = std::exp(x);
    EXPECT_LE(std::fabs(LikelihoodExp(x) - expected), 4.0 * std::numeric_limits<double>::epsilon() * expected) << x;
  }
  EXPECT_EQ(LikelihoodExp(0.0), 1.0);
  EXPECT_TRUE(std::isnan(LikelihoodExp(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace vek::gfx
