// The cascade block reader and the feature kinds: round trips through every version with the
// defaults of missing fields, the byte layout of each version, the refusal of damaged blocks, and
// every kind against pixel sums taken directly from a small image (no integral image), with the
// kinds' weights written out as the table states them.
#include "unit_webcam_service/playtime/torso/faces/HaarCascade.h"

#include "tests/support/JPEGBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vek::gfx::fdetector2 {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> Table() {
  std::vector<uint8_t> table(kCascadeColourTableSize);
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 7 + (i >> 9));
  return table;
}

HaarFeature Feature(int inKind, int inW, int inH, int inX, int inY, float inSeed) {
  HaarFeature f;
  f.mKind = uint8_t(inKind);
  f.mCellWidth = inW;
  f.mCellHeight = inH;
  f.mX = inX;
  f.mY = inY;
  f.mThreshold = 100 + inKind;
  f.mPolarity = uint8_t(inKind & 1);
  f.mVote = inSeed;
  f.mRejectThreshold = -inSeed;
  f.mTrackingRejectThreshold = inSeed * 3;
  f.mSecondThreshold = inSeed * 5;
  f.mReserved = inSeed * 7;
  f.mAngleAVote = inSeed * 11;
  f.mAngleBVote = -inSeed * 13;
  f.mFlags = 1;
  return f;
}

std::vector<HaarCascade> TwoCascades() {
  std::vector<HaarCascade> cascades(2);
  cascades[0].mFlags = kGateCascade;
  cascades[0].mAngleAMin = -10.0f;
  cascades[0].mAngleAMax = 20.0f;
  cascades[0].mAngleBMin = -30.0f;
  cascades[0].mAngleBMax = 40.0f;
  cascades[0].mFeatures = {Feature(0, 2, 3, 1, 2, 0.5f), Feature(9, 3, 3, 2, 1, 0.25f)};
  cascades[1].mParent = 0;
  cascades[1].mFeatures = {Feature(24, 2, 2, 0, 0, 1.5f)};
  return cascades;
}

int32_t Int32At(const Bytes& inBytes, size_t inOffset) {
  int32_t v;
  std::memcpy(&v, inBytes.data() + inOffset, 4);
  return v;
}

TEST(HaarCascadeReader, RoundTripsEveryVersionWithTheDefaultsOfMissingFields) {
  const std::vector<uint8_t> table = Table();
  const std::vector<HaarCascade> written = TwoCascades();
  for (int32_t version = 2; version <= 10; ++version) {
    SCOPED_TRACE(version);
    const Bytes block = WriteCascades(version, 17, 19, written, table.data());
    const size_t header = version >= 3 ? 32790 : 32782;
    const size_t cascadeFields = version >= 9 ? 28 : version >= 7 ? 20 : 8;
    const size_t record = version >= 10 ? 54 : version >= 8 ? 50 : version >= 6 ? 46 : version == 5 ? 42
                          : version == 4 ? 34 : 30;
    ASSERT_EQ(block.size(), header + 2 * cascadeFields + 3 * record);
    EXPECT_EQ(Int32At(block, header - 4), 2);  // the count: at 32778 without window fields
    int32_t window[2] = {0, 0};
    std::vector<HaarCascade> read;
    std::vector<uint8_t> readTable(kCascadeColourTableSize, 0);
    ASSERT_TRUE(ReadCascades(block.data(), block.size(), window, read, readTable.data()));
    EXPECT_EQ(readTable, table);
    EXPECT_EQ(window[0], version >= 3 ? 17 : 20);
    EXPECT_EQ(window[1], version >= 3 ? 19 : 20);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].mFlags, version >= 9 ? 1 : 0);
    EXPECT_EQ(read[1].mParent, version >= 9 ? 0 : -1);
    EXPECT_EQ(read[0].mAngleAMin, version >= 7 ? -10.0f : -90.0f);
    EXPECT_EQ(read[0].mAngleBMax, version >= 7 ? 40.0f : 90.0f);
    EXPECT_EQ(read[1].mAngleAMax, 90.0f);
    for (size_t c = 0; c < 2; ++c) {
      ASSERT_EQ(read[c].mFeatures.size(), written[c].mFeatures.size());
      for (size_t i = 0; i < read[c].mFeatures.size(); ++i) {
        const HaarFeature& w = written[c].mFeatures[i];
        const HaarFeature& r = read[c].mFeatures[i];
        EXPECT_EQ(r.mKind, w.mKind);
        EXPECT_EQ(r.mCellWidth, w.mCellWidth);
        EXPECT_EQ(r.mCellHeight, w.mCellHeight);
        EXPECT_EQ(r.mX, w.mX);
        EXPECT_EQ(r.mY, w.mY);
        EXPECT_EQ(r.mThreshold, w.mThreshold);
        EXPECT_EQ(r.mPolarity, w.mPolarity);
        EXPECT_EQ(r.mVote, w.mVote);
        EXPECT_EQ(r.mRejectThreshold, w.mRejectThreshold);
        const float second = version >= 8 ? w.mSecondThreshold : w.mRejectThreshold;
        EXPECT_EQ(r.mSecondThreshold, second);
        EXPECT_EQ(r.mTrackingRejectThreshold, version >= 10 ? w.mTrackingRejectThreshold : second);
        EXPECT_EQ(r.mReserved, version >= 4 ? w.mReserved : 10000.0f);
        EXPECT_EQ(r.mAngleAVote, version >= 5 ? w.mAngleAVote : 0.0f);
        EXPECT_EQ(r.mAngleBVote, version >= 5 ? w.mAngleBVote : 0.0f);
        EXPECT_EQ(r.mFlags, version >= 6 ? 1 : 0);
      }
    }
    if (version == 2 || version == 9) vek::testing::AddFuzzSeed("vekhfd2", "v" + std::to_string(version), block);
  }
}

TEST(HaarCascadeReader, TakesTheTrackingThresholdBeforeTheSecondInVersion10) {
  const std::vector<uint8_t> table = Table();
  const Bytes block = WriteCascades(10, 20, 20, {TwoCascades()[1]}, table.data());
  // The record starts after the header, the cascade's 28 bytes; threshold pair at 30 and 34.
  const size_t record = 32790 + 28;
  float tracking, second;
  std::memcpy(&tracking, block.data() + record + 30, 4);
  std::memcpy(&second, block.data() + record + 34, 4);
  EXPECT_EQ(tracking, 4.5f);
  EXPECT_EQ(second, 7.5f);
  HaarFeature f;
  EXPECT_EQ(ReadCascadeFeature(f, block.data() + record, 54, 10), 54u);
  EXPECT_EQ(f.mTrackingRejectThreshold, 4.5f);
  EXPECT_EQ(ReadCascadeFeature(f, block.data() + record, 53, 10), 0u);
}

TEST(HaarCascadeReader, RefusesDamagedBlocksAndLeavesItsOutputs) {
  const std::vector<uint8_t> table = Table();
  const Bytes good = WriteCascades(9, 15, 15, TwoCascades(), table.data());
  auto with = [&](size_t inOffset, int32_t inValue) {
    Bytes b = good;
    std::memcpy(b.data() + inOffset, &inValue, 4);
    return b;
  };
  const size_t count = 32786, cascade0 = 32790, features0 = cascade0 + 24, record0 = cascade0 + 28;
  const size_t cascade1 = record0 + 2 * 50;
  Bytes truncated = good;
  truncated.pop_back();
  Bytes magic = good;
  magic[5] = 'E';
  struct Case {
    const char* name;
    Bytes block;
  } cases[] = {
      {"short", Bytes(good.begin(), good.begin() + 9)},
      {"magic", magic},
      {"version1", with(6, 1)},
      {"version0", with(6, 0)},
      {"noColourTable", Bytes(good.begin(), good.begin() + 1000)},
      {"truncated", truncated},
      {"countPastEnd", with(count, 3)},
      {"hugeCount", with(count, 0x7fffffff)},
      {"negativeCount", with(count, -1)},
      {"featuresPastEnd", with(features0, 3)},
      {"windowZero", with(32778, 0)},
      {"windowWide", with(32782, 257)},
      {"cellZero", with(record0 + 1, 0)},
      {"cellsLeaveWindow", with(record0 + 9, 12)},  // kind 0 with 2-pixel cells at x = 12: 16 > 15
      {"negativeY", with(record0 + 13, -1)},
      {"parentSelf", with(cascade1 + 4, 1)},
      {"parentLater", with(cascade0 + 4, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t window[2] = {7, 8};
    std::vector<HaarCascade> cascades(3);
    std::vector<uint8_t> out(kCascadeColourTableSize, 9);
    EXPECT_FALSE(ReadCascades(c.block.data(), c.block.size(), window, cascades, out.data()));
    EXPECT_EQ(window[0], 7);
    EXPECT_EQ(cascades.size(), 3u);
    EXPECT_EQ(out[0], 9);
    vek::testing::AddFuzzSeed("vekhfd2", c.name, c.block);
  }
  // A block cut anywhere is refused.
  for (size_t length = 0; length < good.size(); length += (length < 32800 ? 4099 : 7)) {
    int32_t window[2];
    std::vector<HaarCascade> cascades;
    std::vector<uint8_t> out(kCascadeColourTableSize);
    EXPECT_FALSE(ReadCascades(good.data(), length, window, cascades, out.data())) << length;
  }
  // A negative parent of any value means none; a feature of an unknown kind is a 1 x 1 grid.
  Bytes fine = with(cascade0 + 4, -7);
  fine[record0] = 200;
  int32_t window[2];
  std::vector<HaarCascade> cascades;
  std::vector<uint8_t> out(kCascadeColourTableSize);
  ASSERT_TRUE(ReadCascades(fine.data(), fine.size(), window, cascades, out.data()));
  EXPECT_EQ(cascades[0].mParent, -1);
}

// The weights of each kind as the table writes them, rows split by '/'.
const char* const kWeightText[kCascadeKindCount] = {
    "-1 +1", "-1 / +1", "+1 -2 +1", "+1 / -2 / +1", "+1 -1 / -1 +1", "+1 +1 +1 / +1 -8 +1 / +1 +1 +1", "+1",
    "+1 -1 -1 +1", "+1 / -1 / -1 / +1", "-4 -4 -4 / +5 +5 -4 / +5 +5 -4", "-4 -4 -4 / -4 +5 +5 / -4 +5 +5",
    "+5 +5 -4 / +5 +5 -4 / -4 -4 -4", "-4 +5 +5 / -4 +5 +5 / -4 -4 -4", "+5 -4 +5 / -4 -4 -4 / +5 -4 +5",
    "+1 -1 -1 +1 / -1 +1 +1 -1", "+5 -4 -4 / -4 -4 +5 / -4 +5 +5", "-4 -4 +5 / +5 -4 -4 / +5 +5 -4",
    "+1 +1 -1 / +1 -1 -1", "-1 +1 +1 / -1 -1 +1", "+1 +1 / +1 -1 / -1 -1", "+1 +1 / -1 +1 / -1 -1",
    "0 +1 / -1 0", "+1 0 / 0 -1", "-5 +4 -5 / -5 +4 -5 / +4 +4 +4", "+4 +4 +4 / -5 +4 -5 / -5 +4 -5"};
const int kMultiplier[kCascadeKindCount] = {1, 1, 2, 2, 2, 8, 1, 2, 2, 20, 20, 20, 20, 20, 4, 20, 20, 3, 3, 3, 3, 1, 1,
                                            20, 20};
const int kMirror[kCascadeKindCount] = {-1, 1, 2, 3, -1, 5, 6, 7, 8, 10, 9, 12, 11, 13, 14, 16, 15, 18, 17, 20, 19,
                                        22, 21, 23, 24};  // -1: polarity flip

std::vector<std::vector<int>> Weights(int inKind) {
  std::vector<std::vector<int>> rows(1);
  std::istringstream in(kWeightText[inKind]);
  std::string word;
  while (in >> word) {
    if (word == "/")
      rows.emplace_back();
    else
      rows.back().push_back(std::stoi(word));
  }
  return rows;
}

struct Plane {
  int w, h;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[size_t(y * w + x)]; }
  // Integral with a zero first row and column, row length w + 1.
  std::vector<uint32_t> Integral() const {
    std::vector<uint32_t> out(size_t((w + 1) * (h + 1)), 0);
    for (int y = 1; y <= h; ++y)
      for (int x = 1; x <= w; ++x)
        out[size_t(y * (w + 1) + x)] = At(x - 1, y - 1) + out[size_t((y - 1) * (w + 1) + x)] +
                                       out[size_t(y * (w + 1) + x - 1)] - out[size_t((y - 1) * (w + 1) + x - 1)];
    return out;
  }
  Plane Mirrored() const {
    Plane m{w, h, pixels};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) m.pixels[size_t(y * w + x)] = At(w - 1 - x, y);
    return m;
  }
};

int64_t BruteForce(const Plane& inPlane, int inKind, int inWX, int inWY, const HaarFeature& inF) {
  if (inKind >= kCascadeKindCount) return 128;
  const std::vector<std::vector<int>> rows = Weights(inKind);
  int64_t sum = 0;
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      for (int y = 0; y < inF.mCellHeight; ++y)
        for (int x = 0; x < inF.mCellWidth; ++x)
          sum += rows[r][c] * int64_t(inPlane.At(inWX + inF.mX + int(c) * inF.mCellWidth + x,
                                                  inWY + inF.mY + int(r) * inF.mCellHeight + y));
  const int64_t area = int64_t(inF.mCellWidth) * inF.mCellHeight;
  if (inKind == 6) return sum / area;
  return sum / (area * kMultiplier[inKind] * 2) + 128;
}

TEST(HaarCascadeKinds, EveryKindEqualsDirectPixelSumsAndItsMirror) {
  std::mt19937 random(5);
  const int w = 41, h = 37;
  Plane grey{w, h, std::vector<uint32_t>(size_t(w * h))}, colour = grey;
  for (uint32_t& p : grey.pixels) p = random() % 256;
  for (uint32_t& p : colour.pixels) p = random() % 256;
  // Blocks of one value give the extreme values 0 and 255 for some placements.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) grey.pixels[size_t(y * w + x)] = (x / 4 + y / 4) % 2 ? 255 : 0;
  const std::vector<uint32_t> greyIntegral = grey.Integral(), colourIntegral = colour.Integral();
  const Plane mirrorGrey = grey.Mirrored(), mirrorColour = colour.Mirrored();
  const std::vector<uint32_t> mirrorGreyIntegral = mirrorGrey.Integral(), mirrorColourIntegral = mirrorColour.Integral();
  const int window = 24;
  for (int kind = 0; kind <= 26; ++kind) {
    SCOPED_TRACE(kind);
    const bool known = kind < kCascadeKindCount;
    const int columns = known ? int(Weights(kind)[0].size()) : 1, rows = known ? int(Weights(kind).size()) : 1;
    ASSERT_EQ(KindColumns(kind), columns);
    ASSERT_EQ(KindRows(kind), rows);
    if (known) {
      EXPECT_EQ(kHaarKinds[kind].mMirror, kMirror[kind] < 0 ? kind : kMirror[kind]);
      EXPECT_EQ(kHaarKinds[kind].mFlipsPolarity, kMirror[kind] < 0);
    }
    for (int trial = 0; trial < 40; ++trial) {
      HaarFeature f;
      f.mKind = uint8_t(kind);
      f.mCellWidth = 1 + int(random() % (window / columns));
      f.mCellHeight = 1 + int(random() % (window / rows));
      f.mX = int(random() % (window - columns * f.mCellWidth + 1));
      f.mY = int(random() % (window - rows * f.mCellHeight + 1));
      f.BindToStride(w + 1);
      const int wx = trial < 4 ? 0 : int(random() % (w - window + 1));
      const int wy = trial < 4 ? 0 : int(random() % (h - window + 1));
      const int64_t origin = int64_t(wy) * (w + 1) + wx;
      const int64_t expected = BruteForce(kind == 6 ? colour : grey, kind, wx, wy, f);
      const int32_t value = f.Evaluate(greyIntegral.data(), colourIntegral.data(), origin);
      ASSERT_EQ(value, expected);
      ASSERT_GE(value, 0);
      ASSERT_LE(value, 255);
      if (!known) continue;
      // The mirrored pattern on the mirrored image: the same value, or 256 minus it for the
      // kinds whose mirror image is their negation.
      HaarFeature m = f;
      m.mKind = uint8_t(kMirror[kind] < 0 ? kind : kMirror[kind]);
      m.mX = window - columns * f.mCellWidth - f.mX;
      m.BindToStride(w + 1);
      const int mwx = w - window - wx;
      const int32_t mirrored =
          m.Evaluate(mirrorGreyIntegral.data(), mirrorColourIntegral.data(), int64_t(wy) * (w + 1) + mwx);
      ASSERT_EQ(mirrored, kMirror[kind] < 0 ? 256 - value : value);
    }
  }
}

TEST(HaarCascadeKinds, BoxSumsHoldWhenTheIntegralWraps) {
  // An integral whose corners passed 2^32: unsigned differences still give the box.
  const int stride = 3;
  const uint32_t base = 0xfffffff0u;
  std::vector<uint32_t> integral = {base, base + 10, base + 30, base + 5, base + 5 + 10 + 400, base + 5 + 30 + 900};
  HaarFeature f;
  f.mKind = 0;
  f.mCellWidth = 1;
  f.mCellHeight = 1;
  f.BindToStride(stride);
  // Left cell 400, right cell 500: (500 - 400) / 2 + 128.
  EXPECT_EQ(f.Evaluate(integral.data(), integral.data(), 0), 178);
}

}  // namespace
}  // namespace vek::gfx::fdetector2
