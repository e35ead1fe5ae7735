// The histogram tracker: the banded path search and the window-peak mapping, the change figure of
// both modes, the averaged picture of mode 1, and Apply.
#include "unit_webcam_service/playtime/matte/background/MyHistoTracker.h"

#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using Table = std::array<uint8_t, 256>;

// A 3-byte picture whose bytes come from inByte(x, y, k).
Image Picture(uint32_t inWidth, uint32_t inHeight, const std::function<int(int, int, int)>& inByte) {
  Image image(inWidth, inHeight, PixelFormat_RGB);
  for (int y = 0; y < int(inHeight); ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < int(inWidth); ++x)
      for (int k = 0; k < 3; ++k) row[3 * x + k] = uint8_t(std::clamp(inByte(x, y, k), 0, 255));
  }
  return image;
}

// Every value 0..255 in every byte, sixteen times over, the bytes out of step with each other.
int Ramp(int inX, int inY, int inByte) { return (inX + 85 * inByte + 7 * inY) % 256; }

Table TableOf(const uint8_t* inTable) {
  Table table;
  std::copy(inTable, inTable + 256, table.begin());
  return table;
}

Table Identity() {
  Table table;
  for (int i = 0; i < 256; ++i) table[size_t(i)] = uint8_t(i);
  return table;
}

// Identity peaks through the seven-tap kernel in single precision: these entries come out one low.
Table SmoothedIdentity() {
  Table table = Identity();
  for (int i : {7, 14, 28, 33, 49, 56, 66, 87, 98, 112, 115, 123, 132, 174, 196, 199, 221, 224, 230, 246, 249, 253})
    table[size_t(i)] = uint8_t(i - 1);
  table[254] = 253;
  table[255] = 254;
  return table;
}

void Track(HistoTracker& ioTracker, const Image& inPrevious, const Image& inCurrent, bool inPerChannel, int inMode) {
  ioTracker.Track(ImageView<vekBGR>(inPrevious), ImageView<vekBGR>(inCurrent), inPerChannel, inMode);
}

TEST(HistoTracker, StartsAsTheIdentity) {
  const std::unique_ptr<HistoTracker> tracker = CreateHistoTracker();
  ASSERT_TRUE(tracker);
  EXPECT_EQ(tracker->GetChange(), 0.0);
  EXPECT_EQ(TableOf(tracker->GetTable0()), Identity());
  EXPECT_EQ(TableOf(tracker->GetTable2()), Identity());
}

// Two equal frames: the diagonal earns every unit-step point, in the shared and the per-channel form.
TEST(HistoTracker, IdenticalFramesGiveTheIdentity) {
  const Image frame = Picture(256, 16, Ramp);
  const Image grey = Picture(40, 30, [](int, int, int) { return 100; });
  for (bool perChannel : {false, true}) {
    for (const Image* picture : {&frame, &grey}) {
      const std::unique_ptr<HistoTracker> tracker = CreateHistoTracker();
      Track(*tracker, *picture, *picture, perChannel, 0);
      EXPECT_EQ(tracker->GetChange(), 0.0);
      EXPECT_EQ(TableOf(tracker->GetTable0()), Identity()) << perChannel;
      EXPECT_EQ(TableOf(tracker->GetTable1()), Identity()) << perChannel;
      EXPECT_EQ(TableOf(tracker->GetTable2()), Identity()) << perChannel;
    }
  }
}

// Every value brightened by 3: i + 3 up to 252, then 255; the sum of i - table[i] over 0..254 is
// -3 x 253 - 2 - 1 = -762 per table, so the figure is 3 x -762 / 768 in both forms.
TEST(HistoTracker, FollowsAUniformShift) {
  const Image previous = Picture(256, 16, Ramp);
  const Image current = Picture(256, 16, [](int x, int y, int k) { return Ramp(x, y, k) + 3; });
  Table expected;
  for (int i = 0; i < 256; ++i) expected[size_t(i)] = uint8_t(std::min(i + 3, 255));
  for (bool perChannel : {false, true}) {
    const std::unique_ptr<HistoTracker> tracker = CreateHistoTracker();
    Track(*tracker, previous, current, perChannel, 0);
    EXPECT_DOUBLE_EQ(tracker->GetChange(), -2286.0 / 768.0) << perChannel;
    EXPECT_EQ(TableOf(tracker->GetTable0()), expected) << perChannel;
    EXPECT_EQ(TableOf(tracker->GetTable1()), expected) << perChannel;
    EXPECT_EQ(TableOf(tracker->GetTable2()), expected) << perChannel;
  }
}

// Each byte its own shift: per channel each table follows its byte; shared, the three tables are
// one and the figure is three times the one sum over 768.
TEST(HistoTracker, PerChannelAgainstSharedTables) {
  const Image previous = Picture(256, 16, Ramp);
  const int shifts[3] = {4, 0, -2};
  const Image current = Picture(256, 16, [&](int x, int y, int k) { return Ramp(x, y, k) + shifts[k]; });
  const std::unique_ptr<HistoTracker> tracker = CreateHistoTracker();
  Track(*tracker, previous, current, true, 0);
  const uint8_t* tables[3] = {tracker->GetTable0(), tracker->GetTable1(), tracker->GetTable2()};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 256; ++i) {
      // The band of a rising shift ends on 255; a falling one starts by climbing from 0.
      const int expected = std::clamp(i + shifts[k], 0, 255);
      ASSERT_EQ(tables[k][i], expected) << "byte " << k << " value " << i;
    }
  }
  // Sums: byte 0: -4 x 252 - 3 - 2 - 1 = -1014; byte 1: 0; byte 2: 0 + 1 + 2 x 253 = 507 (the
  // entries 0, 1 and 2 are 0).
  EXPECT_DOUBLE_EQ(tracker->GetChange(), (-1014.0 + 0.0 + 507.0) / 768.0);

  Track(*tracker, previous, current, false, 0);
  EXPECT_EQ(TableOf(tracker->GetTable0()), TableOf(tracker->GetTable1()));
  EXPECT_EQ(TableOf(tracker->GetTable0()), TableOf(tracker->GetTable2()));
  double sum = 0;
  for (int i = 0; i < 255; ++i) sum += i - tracker->GetTable0()[i];
  EXPECT_DOUBLE_EQ(tracker->GetChange(), double(int(sum * 3.0)) / 768.0);
}

// Mode 1 with no window above 16 pixels keeps the identity peaks, and the single-precision kernel
// moves a few entries one lower; with enough pixels the peaks are the identity too.
TEST(HistoTracker, WindowPeaksAreSmoothedInSinglePrecision) {
  const Image few = Picture(4, 4, [](int x, int y, int k) { return 16 * (x + 4 * y) + k; });
  const Image many = Picture(256, 16, Ramp);
  for (const Image* picture : {&few, &many}) {
    const std::unique_ptr<HistoTracker> tracker = CreateHistoTracker();
    Track(*tracker, *picture, *picture, true, 1);
    EXPECT_EQ(TableOf(tracker->GetTable0()), SmoothedIdentity());
    EXPECT_EQ(TableOf(tracker->GetTable2()), SmoothedIdentity());
    // 24 entries one away: 24 x 256 per table, three tables over 768.
    EXPECT_DOUBLE_EQ(tracker->GetChange(), 24.0);
  }
}

// The peak is the smallest value with the largest window; a window counts only above 16.
TEST(HistoTracker, WindowPeakTies) {
  // Previous value 100 everywhere: 20 pixels at 140, 20 at 150, so windows 137..143 and 147..153
  // tie at 20 and the smallest, 137, wins; the table entry 100 takes the smoothed peak.
  const Image previous = Picture(40, 1, [](int, int, int) { return 100; });
  const Image current = Picture(40, 1, [](int x, int, int) { return x < 20 ? 140 : 150; });
  const std::unique_ptr<HistoTracker> tracker = CreateHistoTracker();
  Track(*tracker, previous, current, true, 1);
  // Peaks: identity but 137 at 100. Entry 100 = (98 + 102) x 0.12 + (97 + 103) x 0.06
  // + (99 + 101) x 0.2 + 137 x 0.24 = 24 + 12 + 40 + 32.88 = 108.88 -> 108; entry 99 has 137 at
  // distance 1: (97 + 101) x 0.12 + (96 + 102) x 0.06 + (98 + 137) x 0.2 + 99 x 0.24 = 106.4 -> 106.
  EXPECT_EQ(tracker->GetTable0()[100], 108);
  EXPECT_EQ(tracker->GetTable0()[99], 106);
  EXPECT_EQ(tracker->GetTable0()[50], 50);
}

// Mode 1 learns from an averaged picture: after the first call it holds (table[previous] +
// current) >> 1, later calls read it and not the previous frame, and a new size restarts it.
TEST(HistoTracker, AveragedPictureRunsAcrossCalls) {
  const Image previous = Picture(256, 16, Ramp);
  const Table smoothed = SmoothedIdentity();
  const std::unique_ptr<MyHistoTracker> tracker(static_cast<MyHistoTracker*>(CreateHistoTracker().release()));
  Track(*tracker, previous, previous, true, 1);
  EXPECT_EQ(tracker->GetMode(), 1);
  const Image& averaged = tracker->GetAveraged();
  ASSERT_TRUE(averaged.GetDescriptor().Matches(256, 16, PixelFormat_RGB));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 256 * 3; ++x) {
      const int p = previous.GetRow(y)[x];
      ASSERT_EQ(averaged.GetRow(y)[x], (smoothed[size_t(p)] + p) >> 1) << x << "," << y;
    }
  }
  // A previous frame 60 levels brighter is not read: the tables still come from the average, which
  // lies within a level of the current frame.
  const Image brighter = Picture(256, 16, [](int x, int y, int k) { return Ramp(x, y, k) + 60; });
  const Image before = mattetest::Copy(averaged);
  Track(*tracker, brighter, previous, true, 1);
  for (int i = 30; i < 220; ++i) EXPECT_LE(std::abs(tracker->GetTable1()[i] - i), 5) << i;
  const uint8_t* tables[3] = {tracker->GetTable0(), tracker->GetTable1(), tracker->GetTable2()};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 256 * 3; ++x) {
      const int a = before.GetRow(y)[x];
      ASSERT_EQ(averaged.GetRow(y)[x], (tables[x % 3][a] + previous.GetRow(y)[x]) >> 1);
    }
  }
  // A new size starts again from the previous frame. All 32 pixels at 9: windows 6..12 tie above
  // 16, so the peak is 6 and entry 9 = 18 x 0.2 + 18 x 0.12 + 18 x 0.06 + 6 x 0.24 = 8.28 -> 8.
  const Image small = Picture(8, 4, [](int, int, int) { return 9; });
  Track(*tracker, small, small, true, 1);
  ASSERT_TRUE(tracker->GetAveraged().GetDescriptor().Matches(8, 4, PixelFormat_RGB));
  EXPECT_EQ(tracker->GetTable0()[9], 8);
  EXPECT_EQ(tracker->GetAveraged().GetRow(3)[23], (8 + 9) >> 1);
}

TEST(HistoTracker, ApplyMapsEveryByteThroughItsTable) {
  const Image previous = Picture(256, 16, Ramp);
  const int shifts[3] = {5, -3, 0};
  const Image current = Picture(256, 16, [&](int x, int y, int k) { return Ramp(x, y, k) + shifts[k]; });
  const std::unique_ptr<HistoTracker> tracker = CreateHistoTracker();
  Track(*tracker, previous, current, true, 0);
  // Padded rows: the view's stride is honoured.
  ImageDescriptor padded(3, 2, PixelFormat_RGB);
  padded.mStride = 16;
  Image wide(padded);
  ASSERT_TRUE(wide.IsValid());
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 16; ++i) wide.GetWritableRow(y)[i] = uint8_t(40 * y + 2 * i);
  tracker->Apply(ImageView<vekBGR>::Writable(wide));
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 16; ++i) {
      const int v = 40 * y + 2 * i;
      const int expected = i < 9 ? std::clamp(v + shifts[i % 3], 0, 255) : v;
      EXPECT_EQ(wide.GetRow(y)[i], expected) << y << "," << i;
    }
  }
}

TEST(HistoTracker, RefusesASmallerCurrentFrame) {
  const Image previous = Picture(256, 16, Ramp);
  const Image current = Picture(255, 16, [](int x, int y, int k) { return Ramp(x, y, k) + 3; });
  const std::unique_ptr<HistoTracker> tracker = CreateHistoTracker();
  Track(*tracker, previous, current, true, 0);
  Track(*tracker, previous, Image(), true, 1);
  EXPECT_EQ(tracker->GetChange(), 0.0);
  EXPECT_EQ(TableOf(tracker->GetTable0()), Identity());
  // A larger current frame is read only where the previous one lies.
  const Image larger = Picture(300, 20, [](int x, int y, int k) { return x < 256 && y < 16 ? Ramp(x, y, k) + 3 : 0; });
  Track(*tracker, previous, larger, false, 0);
  EXPECT_DOUBLE_EQ(tracker->GetChange(), -2286.0 / 768.0);
}

class HistoTrackerWorkers : public ::testing::TestWithParam<unsigned> {};

// The averaged picture is blended in rows claimed a few at a time on the pool: the bytes do not
// depend on the workers, on a picture large enough for the pool and on one left to the caller.
TEST_P(HistoTrackerWorkers, AveragedPictureForAnyWorkerCount) {
  WorkerPool::InitialiseWithCount(0, GetParam());
  ASSERT_EQ(WorkerPool::GetWorkerCount(), int(GetParam()));
  for (const auto& [width, height] : {std::pair<int, int>{331, 211}, {97, 61}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    mattetest::Lcg random(3);
    std::vector<Image> frames;
    for (int f = 0; f < 4; ++f) {
      auto byte = [&](int x, int y, int k) { return (x * 3 + y * 5 + k * 40) % 256 + 2 * f + random.Below(3); };
      frames.push_back(Picture(uint32_t(width), uint32_t(height), byte));
    }
    const std::unique_ptr<MyHistoTracker> tracker(static_cast<MyHistoTracker*>(CreateHistoTracker().release()));
    Image expected = mattetest::Copy(frames[0]);
    for (int f = 1; f < 4; ++f) {
      Track(*tracker, frames[size_t(f - 1)], frames[size_t(f)], f % 2 == 0, 1);
      for (int y = 0; y < height; ++y) {
        uint8_t* row = expected.GetWritableRow(y);
        const uint8_t* tables[3] = {tracker->GetTable0(), tracker->GetTable1(), tracker->GetTable2()};
        const uint8_t* current = frames[size_t(f)].GetRow(y);
        for (int x = 0; x < width * 3; ++x) row[x] = uint8_t((tables[x % 3][row[x]] + current[x]) >> 1);
      }
      ASSERT_TRUE(mattetest::SameBytes(tracker->GetAveraged(), expected)) << "frame " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, HistoTrackerWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
