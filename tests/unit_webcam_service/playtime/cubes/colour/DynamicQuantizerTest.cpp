#include "unit_webcam_service/playtime/cubes/colour/DynamicQuantizer.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestImages.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/BlurHelpers.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vek::gfx;
using vek::testing::Crop;
using vek::testing::FlatImage;
using vek::testing::MakeImage;

namespace {

// The quantizer as the text states it.
struct ReferenceQuantizer {
  int levels[4] = {1, 1, 1, 1};
  int strides[4] = {1, 1, 1, 1};
  long long tables[4][256] = {};
  int bins = 1, mask = 0xffff;
  bool fixed, weighted;

  ReferenceQuantizer(int type, int inLevels, int maxBins, int mode) : fixed(mode == 2), weighted(mode == 1) {
    const int l = inLevels >= 2 ? inLevels : 1;
    levels[0] = type == 5 || type == 6 ? 1 : l;
    levels[1] = type == 4 || type == 6 ? 1 : l;
    levels[2] = type == 4 || type == 5 ? 1 : l;
    levels[3] = type == 3 ? 4 : 1;
    const long long all = 1LL * levels[0] * levels[1] * levels[2] * levels[3];
    if (std::max(maxBins, 1) < all) {
      bins = std::max(maxBins, 1);
      mask = maxBins > 0 ? maxBins - 1 : 0;
      const int hashed[4] = {1, 37, 1031, 5923};
      std::copy(hashed, hashed + 4, strides);
    } else {
      bins = int(all);
      strides[1] = levels[0];
      strides[2] = levels[0] * levels[1];
      strides[3] = levels[0] * levels[1] * levels[2];
    }
    for (int a = 0; a < 4; ++a)
      for (int v = 0; v < 256; ++v) tables[a][v] = strides[a] * (levels[a] * v / 256);
  }

  static Image Attribute(const Image& colour) {
    const int w = int(colour.GetWidth()), h = int(colour.GetHeight());
    auto green = [&](int x, int y) { return int(colour.GetRow(y)[3 * x + 1]); };
    const Image raw = MakeImage(w, h, PixelFormat_UInt8, [&](int x, int y, int) {
      if (w == 1) return uint8_t(0);
      const int p = green(x, y);
      const int up = y > 0 ? green(x, y - 1) : p, down = y < h - 1 ? green(x, y + 1) : p;
      const int left = x > 0 ? green(x - 1, y) : p, right = x < w - 1 ? green(x + 1, y) : p;
      const int a = std::max({std::abs(left - p), std::abs(down - p), 20 * std::abs(up - p), 20 * std::abs(right - p)});
      return uint8_t(std::min(a, 255));
    });
    return BlurImage(raw, 4, nullptr);
  }

  void Build(const Image& colour, const Image* weights) {
    if (fixed && levels[3] == 1) return;
    const int w = int(colour.GetWidth()), h = int(colour.GetHeight());
    const Image attribute = levels[3] > 1 ? Attribute(colour) : Image();
    long long histograms[4][256] = {};
    long long total = weighted && weights ? 0 : 1LL * w * h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const long long weight = weighted && weights ? weights->GetRow(y)[x] : 1;
        for (int a = 0; a < 3 && !fixed; ++a) histograms[a][colour.GetRow(y)[3 * x + a]] += weight;
        if (!fixed && weighted && weights) total += weight;
        if (levels[3] > 1) histograms[3][attribute.GetRow(y)[x]] += weight;
      }
    total += 1;
    for (int a = 0; a < 4; ++a) {
      if ((a < 3 && fixed) || (a == 3 && levels[3] == 1)) continue;
      long long below = 0;
      for (int v = 0; v < 256; ++v) {
        tables[a][v] = strides[a] * (levels[a] * below / total);
        below += histograms[a][v];
      }
    }
  }

  std::vector<int> Indices(const Image& colour) const {
    const Image attribute = levels[3] > 1 ? Attribute(colour) : Image();
    std::vector<int> indices;
    for (int y = 0; y < int(colour.GetHeight()); ++y)
      for (int x = 0; x < int(colour.GetWidth()); ++x) {
        const uint8_t* p = colour.GetRow(y) + 3 * x;
        long long bin = tables[0][p[0]] + tables[1][p[1]] + tables[2][p[2]];
        if (levels[3] > 1) bin += tables[3][attribute.GetRow(y)[x]];
        indices.push_back(int(bin & mask));
      }
    return indices;
  }
};

std::vector<int> Quantized(DynamicQuantizer& quantizer, const Image& colour, std::vector<int32_t>& histogram) {
  Image indices(colour.GetWidth(), colour.GetHeight(), PixelFormat_UInt16);
  histogram.assign(size_t(quantizer.GetBinCount()), -1);
  quantizer.Quantize(ImageView<vekBGR>(colour), ImageView<uint16_t>::Writable(indices), histogram.data());
  std::vector<int> out;
  for (int y = 0; y < int(colour.GetHeight()); ++y)
    for (int x = 0; x < int(colour.GetWidth()); ++x)
      out.push_back(reinterpret_cast<const uint16_t*>(indices.GetRow(y))[x]);
  return out;
}

TEST(DynamicQuantizer, BinsStridesAndHashing) {
  struct Case {
    int type, levels, maxBins;
    int bins;
    bool hashed;
    int strides[4];
    int mask;
  } cases[] = {
      {1, 1, 4096, 1, false, {1, 1, 1, 1}, 0xffff},
      {1, -3, 4096, 1, false, {1, 1, 1, 1}, 0xffff},
      {1, 8, 512, 512, false, {1, 8, 64, 512}, 0xffff},
      {2, 8, 4096, 512, false, {1, 8, 64, 512}, 0xffff},
      {1, 64, 4096, 4096, true, {1, 37, 1031, 5923}, 4095},
      {1, 16, 4096, 4096, false, {1, 16, 256, 4096}, 0xffff},
      {3, 4, 65536, 256, false, {1, 4, 16, 64}, 0xffff},
      {4, 8, 16, 8, false, {1, 8, 8, 8}, 0xffff},
      {5, 8, 16, 8, false, {1, 1, 8, 8}, 0xffff},
      {6, 8, 16, 8, false, {1, 1, 1, 8}, 0xffff},
      {1, 8, 0, 1, true, {1, 37, 1031, 5923}, 0},
      // 4 x 1000^3 bins pass 2^31: hashed into the allowed number.
      {3, 1000, 65536, 65536, true, {1, 37, 1031, 5923}, 65535},
  };
  for (const Case& c : cases) {
    auto quantizer = CreateDynamicQuantizer(c.type, c.levels, c.maxBins, 0);
    const std::string what = std::to_string(c.type) + "/" + std::to_string(c.levels) + "/" + std::to_string(c.maxBins);
    EXPECT_EQ(quantizer->GetBinCount(), c.bins) << what;
    EXPECT_EQ(quantizer->IsHashed(), c.hashed) << what;
    EXPECT_EQ(quantizer->GetIndexMask(), c.mask) << what;
    for (int a = 0; a < 4; ++a) EXPECT_EQ(quantizer->GetStride(a), c.strides[a]) << what << " axis " << a;
    EXPECT_FALSE(quantizer->IsValid());
  }
  // Uniform tables of 4 levels: 0..63, 64..127, 128..191, 192..255.
  auto four = CreateDynamicQuantizer(1, 4, 64, 0);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(four->GetTable(1)[v], 4 * (v / 64)) << v;
}

TEST(DynamicQuantizer, EqualisationZeroTemplateAndInvalidation) {
  // R 200 everywhere, 4 levels: cum is 0 up to 200 and 12 above it, total 13: level 4 x 12 / 13 = 3.
  const Image colour = MakeImage(4, 3, PixelFormat_RGB, [](int x, int y, int c) { return c == 0 ? uint8_t(200) : uint8_t(x * 60 + y); });
  auto quantizer = CreateDynamicQuantizer(1, 4, 64, 0);
  quantizer->Build(ImageView<vekBGR>(colour), ImageView<vekA>());
  EXPECT_TRUE(quantizer->IsValid());
  for (int v = 0; v < 256; ++v) EXPECT_EQ(quantizer->GetTable(0)[v], v <= 200 ? 0 : 3) << v;

  // A weighted build with an all-zero template: every table 0, every pixel in bin 0.
  auto weighted = CreateDynamicQuantizer(3, 4, 4096, 1);
  const Image zero = FlatImage(4, 3, PixelFormat_UInt8, 0);
  weighted->Build(ImageView<vekBGR>(colour), ImageView<vekA>(zero));
  std::vector<int32_t> histogram;
  const std::vector<int> indices = Quantized(*weighted, colour, histogram);
  EXPECT_EQ(indices, std::vector<int>(12, 0));
  EXPECT_EQ(histogram[0], 12);
  EXPECT_EQ(std::count(histogram.begin(), histogram.end(), 0), weighted->GetBinCount() - 1);

  // Bin colours: nothing before a build or after invalidation; then the means, other bins kept.
  auto fixedQuantizer = CreateDynamicQuantizer(1, 2, 8, 2);
  std::vector<uint8_t> colours(24, 9);
  fixedQuantizer->GetBinColours(ImageView<vekBGR>(colour), colours.data());
  EXPECT_EQ(colours, std::vector<uint8_t>(24, 9));
  fixedQuantizer->Build(ImageView<vekBGR>(colour), ImageView<vekA>());
  fixedQuantizer->Invalidate();
  fixedQuantizer->GetBinColours(ImageView<vekBGR>(colour), colours.data());
  EXPECT_EQ(colours, std::vector<uint8_t>(24, 9));
  fixedQuantizer->Build(ImageView<vekBGR>(colour), ImageView<vekA>());
  fixedQuantizer->GetBinColours(ImageView<vekBGR>(colour), colours.data());
  // R 200 is level 1 (stride 1); G x * 60 + y is level 0 for x < 3 (G < 128) and 1 for x = 3
  // (G 180..182, stride 2); B likewise (stride 4): bins 1 (x 0..2) and 7 (x 3).
  const std::vector<uint8_t> expected = {9, 9, 9, 200, 61, 61, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 200, 181, 181};
  EXPECT_EQ(colours, expected);
  // An image of another size than the build's is not read.
  std::vector<uint8_t> untouched(24, 5);
  fixedQuantizer->GetBinColours(ImageView<vekBGR>(FlatImage(5, 3, PixelFormat_RGB, 0)), untouched.data());
  EXPECT_EQ(untouched, std::vector<uint8_t>(24, 5));
}

TEST(DynamicQuantizer, PhotosQuantizeAsStated) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image photo = vek::testing::Photo(coffee);
  const Image person = vek::testing::Photo(astronaut);
  ASSERT_TRUE(photo.IsValid() && person.IsValid());
  const Image build = Crop(photo, 100, 80, 260, 200);
  const Image other = Crop(person, 200, 100, 360, 220);
  const Image weights = vek::testing::GreyRendering(other);
  // A one-pixel-high and a one-pixel-wide strip: the attribute's border rules.
  const Image line = Crop(photo, 0, 200, 160, 201);
  const Image column = Crop(photo, 300, 0, 301, 120);
  struct Case {
    int type, levels, maxBins, mode;
  } cases[] = {{1, 6, 65536, 0}, {1, 64, 4096, 0}, {2, 4, 4096, 2}, {3, 4, 65536, 0}, {3, 8, 1024, 1},
               {3, 3, 4096, 2},  {4, 16, 256, 1},  {5, 9, 256, 0},  {6, 5, 256, 2}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.type) + "/" + std::to_string(c.levels) + "/" +
                             std::to_string(c.maxBins) + "/" + std::to_string(c.mode);
    auto quantizer = CreateDynamicQuantizer(c.type, c.levels, c.maxBins, c.mode);
    ReferenceQuantizer reference(c.type, c.levels, c.maxBins, c.mode);
    std::vector<int32_t> histogram;
    // Before any build: the uniform tables.
    EXPECT_EQ(Quantized(*quantizer, other, histogram), reference.Indices(other)) << what;
    for (const Image* image : {&build, &line, &column}) {
      const bool sameSize = image == &build;
      quantizer->Build(ImageView<vekBGR>(*image), sameSize ? ImageView<vekA>(weights) : ImageView<vekA>());
      reference.Build(*image, sameSize ? &weights : nullptr);
      for (int a = 0; a < 4; ++a)
        for (int v = 0; v < 256; ++v)
          ASSERT_EQ(quantizer->GetTable(a)[v], reference.tables[a][v]) << what << " axis " << a << " value " << v;
      const std::vector<int> expected = reference.Indices(*image);
      EXPECT_EQ(Quantized(*quantizer, *image, histogram), expected) << what;
      std::vector<int32_t> counts(size_t(reference.bins), 0);
      for (int i : expected) ++counts[size_t(i)];
      EXPECT_EQ(histogram, counts) << what;
      // The bins' mean colours.
      std::vector<uint8_t> colours(size_t(3 * reference.bins), 1);
      quantizer->GetBinColours(ImageView<vekBGR>(*image), colours.data());
      std::vector<long long> sums(size_t(3 * reference.bins), 0);
      for (size_t i = 0; i < expected.size(); ++i)
        for (int ch = 0; ch < 3; ++ch)
          sums[size_t(3 * expected[i] + ch)] +=
              image->GetRow(int(i) / int(image->GetWidth()))[3 * (int(i) % int(image->GetWidth())) + ch];
      for (int bin = 0; bin < reference.bins; ++bin)
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(colours[size_t(3 * bin + ch)], counts[size_t(bin)] ? sums[size_t(3 * bin + ch)] / counts[size_t(bin)] : 1)
              << what << " bin " << bin;
    }
  }
  // One pixel wide: no contrast anywhere.
  const Image attribute = DynamicQuantizer::ComputeAttribute(ImageView<vekBGR>(column));
  for (int y = 0; y < 120; ++y) EXPECT_EQ(attribute.GetRow(y)[0], 0) << y;
}

}  // namespace
