// Pictures and settings the superpixel suites make in code, and the checks every segmentation must
// pass whatever its input.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/Segmentation.h"
#include "vek/PixelFormat.h"
#include "vek/Variant.h"
#include "tests/support/HeldPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vek::gfx::superpixeltest {

using Colour = std::array<uint8_t, 3>;

inline Image MakeRGB(int inWidth, int inHeight, const std::function<Colour(int, int)>& inColour) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) std::memcpy(row + 3 * x, inColour(x, y).data(), 3);
  }
  return image;
}

inline Variant Settings(std::initializer_list<std::pair<const char*, Variant>> inEntries) {
  Variant settings(Variant::kStringMap);
  for (const auto& entry : inEntries) settings[entry.first] = entry.second;
  return settings;
}

// A 16-bit label image from rows of labels.
inline Image MakeLabels(const std::vector<std::vector<int>>& inRows) {
  const int h = int(inRows.size());
  const int w = int(inRows[0].size());
  Image labels(uint32_t(w), uint32_t(h), PixelFormat_UInt16);
  for (int y = 0; y < h; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(labels.GetWritableRow(y));
    for (int x = 0; x < w; ++x) row[x] = uint16_t(inRows[size_t(y)][size_t(x)]);
  }
  return labels;
}

inline std::vector<std::vector<int>> ReadLabels(const Image& inLabels) {
  std::vector<std::vector<int>> rows(inLabels.GetHeight());
  for (uint32_t y = 0; y < inLabels.GetHeight(); ++y) {
    const uint16_t* row = reinterpret_cast<const uint16_t*>(inLabels.GetRow(int(y)));
    rows[y].assign(row, row + inLabels.GetWidth());
  }
  return rows;
}

inline std::vector<int> LabelsOf(Segmentation& inSegmentation) {
  LabelView view;
  inSegmentation.GetLabelView(view);
  std::vector<int> labels;
  for (int y = 0; y < view.GetHeight(); ++y) {
    const uint16_t* row = reinterpret_cast<const uint16_t*>(view.GetRow(y));
    labels.insert(labels.end(), row, row + view.GetWidth());
  }
  return labels;
}

// Labels below the count, every pixel counted once, every centre inside, and with inExact the
// records equal to the means the label image gives (a rounded division).
inline void ExpectConsistent(Segmentation& inSegmentation, const Image& inImage, bool inExact) {
  const int count = inSegmentation.GetSegmentCount();
  ASSERT_GT(count, 0);
  SegmentRecord** records = inSegmentation.GetSegments();
  ASSERT_NE(records, nullptr);
  const int w = int(inImage.GetWidth()), h = int(inImage.GetHeight());
  LabelView view;
  inSegmentation.GetLabelView(view);
  ASSERT_EQ(view.GetWidth(), w);
  ASSERT_EQ(view.GetHeight(), h);
  std::vector<std::array<int64_t, 6>> sums(size_t(count), std::array<int64_t, 6>{});
  for (int y = 0; y < h; ++y) {
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(view.GetRow(y));
    const uint8_t* pixels = inImage.GetRow(y);
    for (int x = 0; x < w; ++x) {
      ASSERT_LT(int(labels[x]), count) << "at " << x << "," << y;
      auto& s = sums[labels[x]];
      s[0] += 1;
      s[1] += x;
      s[2] += y;
      for (int k = 0; k < 3; ++k) s[size_t(3 + k)] += pixels[3 * x + k];
    }
  }
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    const SegmentRecord& record = *records[i];
    total += record.mPixelCount;
    EXPECT_TRUE(record.mX >= 0 && record.mX < w && record.mY >= 0 && record.mY < h) << "segment " << i;
    if (!inExact) continue;
    const auto& s = sums[size_t(i)];
    ASSERT_EQ(record.mPixelCount, s[0]) << "segment " << i;
    if (s[0] == 0) continue;
    EXPECT_EQ(record.mX, (s[0] / 2 + s[1]) / s[0]) << "segment " << i;
    EXPECT_EQ(record.mY, (s[0] / 2 + s[2]) / s[0]) << "segment " << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(record.mColour[k], (s[0] / 2 + s[size_t(3 + k)]) / s[0]) << "segment " << i;
  }
  EXPECT_EQ(total, int64_t(w) * h);
}

// Runs the work with the pool held by the test, so the segmentation's own request gets no workers.
using vek::testing::OnCallingThreadOnly;

}  // namespace vek::gfx::superpixeltest
