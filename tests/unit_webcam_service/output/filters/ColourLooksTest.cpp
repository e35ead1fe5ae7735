#include "unit_webcam_service/output/filters/ColourLooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vek::gfx::ColourLook;
using vek::gfx::GetColourLook;

// The looks as the effect filter's description gives them: values at inputs 0, 64, 128, 192 and
// 255 for each pair of input and output channel (0 red, 1 green, 2 blue), the largest value and its
// input where that lies between them (-1: none); -2 in the first sample marks an identity curve.
struct Given {
  int mFrom, mTo;
  int mSamples[5];
  int mPeakX = -1, mPeakY = 0;
};
constexpr int I = -2;

struct GivenLook {
  const char* mName;
  std::vector<Given> mCurves;
};

const std::vector<GivenLook>& GivenLooks() {
  static const std::vector<GivenLook> looks = {
      {"Ice Storm",
       {{0, 0, {0, 64, 128, 192, 255}},
        {0, 1, {0, 0, 0, 0, 0}, 1, 1},
        {0, 2, {0, 60, 32, 0, 0}, 75, 65},
        {1, 0, {0, 0, 0, 0, 0}, 3, 3},
        {1, 1, {I}},
        {1, 2, {0, 0, 0, 0, 0}, 3, 3},
        {2, 0, {0, 21, 49, 84, 125}},
        {2, 1, {0, 58, 100, 111, 89}, 183, 113},
        {2, 2, {I}}}},
      {"Gramophone",
       {{0, 0, {0, 0, 1, 29, 57}},
        {0, 1, {0, 0, 0, 9, 18}},
        {0, 2, {0, 0, 0, 9, 18}},
        {1, 0, {0, 33, 139, 247, 255}},
        {1, 1, {0, 26, 139, 255, 255}},
        {1, 2, {0, 5, 120, 235, 255}},
        {2, 0, {0, 0, 0, 1, 68}},
        {2, 1, {0, 0, 0, 0, 49}},
        {2, 2, {0, 0, 0, 2, 38}}}},
      {"Bear",
       {{0, 0, {26, 109, 184, 241, 255}},
        {0, 1, {0, 10, 21, 32, 42}},
        {1, 0, {0, 16, 0, 41, 229}},
        {1, 1, {0, 81, 157, 220, 255}},
        {2, 0, {0, 10, 23, 38, 80}},
        {2, 1, {0, 0, 0, 0, 157}},
        {2, 2, {0, 51, 123, 188, 221}}}},
      {"Sunset",
       {{0, 0, {0, 67, 144, 210, 255}},
        {1, 0, {0, 0, 4, 32, 216}},
        {1, 1, {0, 61, 132, 191, 223}},
        {2, 0, {0, 14, 43, 105, 229}},
        {2, 1, {0, 0, 4, 33, 91}, 254, 92},
        {2, 2, {0, 75, 151, 205, 163}, 220, 208}}},
      {"Hawaii",
       {{0, 0, {67, 99, 164, 221, 246}},
        {0, 1, {0, 0, 0, 0, 0}, 24, 22},
        {0, 2, {0, 0, 41, 41, 0}, 149, 58},
        {1, 0, {0, 0, 0, 0, 6}},
        {1, 1, {0, 27, 128, 191, 255}},
        {1, 2, {0, 0, 0, 0, 23}},
        {2, 0, {0, 20, 30, 21, 0}},
        {2, 1, {0, 16, 64, 52, 0}, 137, 67},
        {2, 2, {39, 50, 161, 236, 255}}}},
      {"Amethyst", {{0, 0, {63, 112, 160, 208, 255}}, {1, 1, {0, 53, 114, 199, 254}, 232, 255}, {2, 2, {43, 81, 119, 157, 192}}}},
      {"Rose", {{0, 0, {0, 84, 155, 210, 255}}, {1, 1, {0, 49, 105, 177, 255}}, {2, 2, {63, 96, 128, 161, 192}}}},
      {"Deep Blue Sea",
       {{0, 0, {0, 13, 116, 228, 255}},
        {0, 1, {0, 9, 48, 62, 68}},
        {1, 0, {0, 9, 24, 54, 124}},
        {1, 1, {I}},
        {2, 2, {31, 69, 131, 172, 162}, 198, 173}}},
  };
  return looks;
}

TEST(ColourLooksTest, TablesReproduceEveryGivenPoint) {
  ASSERT_EQ(int(GivenLooks().size()), vek::gfx::kColourLookCount);
  const int xs[5] = {0, 64, 128, 192, 255};
  for (int l = 0; l < vek::gfx::kColourLookCount; ++l) {
    const GivenLook& given = GivenLooks()[size_t(l)];
    const ColourLook& look = GetColourLook(l);
    ASSERT_EQ(std::string(look.mName), given.mName);
    uint8_t table[2304];
    vek::gfx::FillColourLookTable(look, table);
    const auto entry = [&](int inFrom, int inTo, int inV) { return int(table[inFrom * 768 + inV * 3 + inTo]); };

    bool listed[3][3] = {};
    for (const Given& curve : given.mCurves) {
      listed[curve.mFrom][curve.mTo] = true;
      const std::string what = std::string(given.mName) + " " + std::to_string(curve.mFrom) + " to " +
                               std::to_string(curve.mTo);
      if (curve.mSamples[0] == I) {
        for (int v = 0; v < 256; ++v) ASSERT_EQ(entry(curve.mFrom, curve.mTo, v), v) << what;
        continue;
      }
      std::vector<std::pair<int, int>> knots;
      for (int i = 0; i < 5; ++i) knots.push_back({xs[i], curve.mSamples[i]});
      if (curve.mPeakX >= 0) knots.push_back({curve.mPeakX, curve.mPeakY});
      std::sort(knots.begin(), knots.end());
      for (const auto& [x, y] : knots) EXPECT_EQ(entry(curve.mFrom, curve.mTo, x), y) << what << " at " << x;
      // No overshoot: between two given points the curve stays within their values, so the
      // largest value is the one given and nowhere else higher.
      for (size_t k = 0; k + 1 < knots.size(); ++k) {
        const int lo = std::min(knots[k].second, knots[k + 1].second);
        const int hi = std::max(knots[k].second, knots[k + 1].second);
        for (int v = knots[k].first; v <= knots[k + 1].first; ++v) {
          EXPECT_GE(entry(curve.mFrom, curve.mTo, v), lo) << what << " at " << v;
          EXPECT_LE(entry(curve.mFrom, curve.mTo, v), hi) << what << " at " << v;
        }
      }
      if (curve.mPeakX >= 0) {
        int best = 0;
        for (int v = 0; v < 256; ++v) best = std::max(best, entry(curve.mFrom, curve.mTo, v));
        EXPECT_EQ(best, curve.mPeakY) << what;
      }
    }
    for (int from = 0; from < 3; ++from)
      for (int to = 0; to < 3; ++to)
        if (!listed[from][to]) {
          for (int v = 0; v < 256; ++v) ASSERT_EQ(entry(from, to, v), 0) << given.mName << " " << from << to;
        }
  }
}

}  // namespace
