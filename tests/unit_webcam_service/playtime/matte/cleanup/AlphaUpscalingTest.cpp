#include "unit_webcam_service/playtime/matte/cleanup/AlphaUpscaling.h"
#include "unit_webcam_service/playtime/matte/cleanup/ThreadedAlphaResize.h"

#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "tests/unit_webcam_service/playtime/matte/MattePhotos.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

// The guided up-scaling written pixel by pixel from its definition: marks from the class changes,
// distance weights in 32-bit reals, colour weights against the mean distance plus 32, then the
// optional box mean of the stretched result over marked cells.
Image NaiveUpscale(const Image& inGuide, const Image& inColour, const Image& inMatte, int inN, int inLow, int inHigh,
                   int inSmoothing) {
  const int W = int(inGuide.GetWidth()), H = int(inGuide.GetHeight());
  const int w = int(inMatte.GetWidth()), h = int(inMatte.GetHeight());
  const int R = (inN - 1) / 2;
  const float wf = 1568.0f / float(inN * inN);
  const int wmax = int(wf);
  auto cls = [&](int v) { return v <= inLow ? 0 : v < inHigh ? 1 : 2; };
  // Rows looked up once: an accessor call a pixel cost more under ThreadSanitizer than the
  // up-scaler under test.
  auto rowsOf = [](const Image& inImage) {
    std::vector<const uint8_t*> rows(inImage.GetHeight());
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = inImage.GetRow(int(y));
    return rows;
  };
  const std::vector<const uint8_t*> matteRows = rowsOf(inMatte), colourRows = rowsOf(inColour);
  auto matte = [&](int x, int y) { return int(matteRows[size_t(y)][x]); };
  auto isEdge = [&](int x, int y) {
    const int c = cls(matte(x, y));
    return c == 1 || (x > 0 && c != cls(matte(x - 1, y))) || (y > 0 && c != cls(matte(x, y - 1)));
  };
  auto marked = [&](int x, int y) {
    for (int v = y - R; v <= y + R; ++v)
      for (int u = x - (R - 1); u <= x + R; ++u)
        if (v >= 0 && v < h && u >= 0 && u < w && isEdge(u, v)) return true;
    return false;
  };
  auto start = [](int inFull, int inLow2, int inCell) { return int(int64_t(inFull) * inCell / inLow2); };
  Image out(uint32_t(W), uint32_t(H), PixelFormat_UInt8);
  std::vector<int> cellX(static_cast<size_t>(W)), cellY(static_cast<size_t>(H));
  for (int x = 0; x < w; ++x)
    for (int X = start(W, w, x); X < start(W, w, x + 1); ++X) cellX[size_t(X)] = x;
  for (int y = 0; y < h; ++y)
    for (int Y = start(H, h, y); Y < start(H, h, y + 1); ++Y) cellY[size_t(Y)] = y;
  std::vector<uint8_t> mark(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mark[size_t(y * w + x)] = marked(x, y);
  for (int Y = 0; Y < H; ++Y) {
    uint8_t* outRow = out.GetWritableRow(Y);
    const uint8_t* guideRow = inGuide.GetRow(Y);
    for (int X = 0; X < W; ++X) {
      const int x = cellX[size_t(X)], y = cellY[size_t(Y)];
      if (!mark[size_t(y * w + x)]) {
        outRow[X] = uint8_t(matte(x, y));
        continue;
      }
      const int J = start(W, w, x + 1) - start(W, w, x), K = start(H, h, y + 1) - start(H, h, y);
      const int k = X - start(W, w, x), j = Y - start(H, h, y);
      const uint8_t* g = guideRow + X * 3;
      std::vector<int> q, d, a;
      for (int l = -R; l <= R; ++l)
        for (int m = -R; m <= R; ++m) {
          const float dx = std::fabs(float(k) - (float(m) + 0.5f) * float(J) + 0.5f) * (float(K) / float(J));
          const float dy = std::fabs(float(j) - (float(l) + 0.5f) * float(K) + 0.5f);
          const float dist = std::max(dx, dy);
          q.push_back(float(R * K) > dist ? wmax : int(std::trunc((1.0f - (dist - float(R * K)) / (0.5f * float(K))) * wf)));
          const int u = x + m, v = y + l;
          int c[3] = {255, 0, 255}, alpha = 0;
          if (u >= 0 && u < w && v >= 0 && v < h) {
            for (int b = 0; b < 3; ++b) c[b] = colourRows[size_t(v)][u * 3 + b];
            alpha = matte(u, v);
          }
          d.push_back(std::abs(g[0] - c[0]) + std::abs(g[1] - c[1]) + std::abs(g[2] - c[2]));
          a.push_back(alpha);
        }
      int qd = 0, qs = 0;
      for (size_t i = 0; i < q.size(); ++i) qd += q[i] * d[i], qs += q[i];
      const int ref = qd / qs + 32;
      int sum = 0, total = 0;
      for (size_t i = 0; i < q.size(); ++i) {
        const int v = std::max(ref - d[i], 1) * q[i];
        sum += v * a[i], total += v;
      }
      outRow[X] = uint8_t(total == 0 ? 0 : sum / total);
    }
  }
  if (inSmoothing == 0) return out;
  const int S = W > 640 ? int(std::trunc(double(float(W) * float(inSmoothing) / 640.0f) + 0.5)) : inSmoothing;
  Image smooth = out;
  smooth.GetWritablePixels();
  const std::vector<const uint8_t*> outRows = rowsOf(out);
  for (int Y = 0; Y < H; ++Y) {
    uint8_t* smoothRow = smooth.GetWritableRow(Y);
    for (int X = 0; X < W; ++X) {
      if (!mark[size_t(cellY[size_t(Y)] * w + cellX[size_t(X)])]) continue;
      int64_t sum = 0, count = 0;
      for (int v = std::max(0, Y - S); v < std::min(H, Y + S + 1); ++v)
        for (int u = std::max(0, X - S); u < std::min(W, X + S + 1); ++u)
          sum += std::clamp(2 * int(outRows[size_t(v)][u]) - 128, 0, 255), ++count;
      smoothRow[X] = uint8_t(sum / count);
    }
  }
  return smooth;
}

// The picture shrunk by whole-block means (the block edges from the cell starts).
Image Shrunk(const Image& inRGB, uint32_t inWidth, uint32_t inHeight) {
  Image small(inWidth, inHeight, PixelFormat_RGB);
  const uint32_t W = inRGB.GetWidth(), H = inRGB.GetHeight();
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        uint32_t sum = 0, count = 0;
        for (uint32_t Y = H * y / inHeight; Y < H * (y + 1) / inHeight; ++Y)
          for (uint32_t X = W * x / inWidth; X < W * (x + 1) / inWidth; ++X) sum += inRGB.GetRow(int(Y))[X * 3 + c], ++count;
        small.GetWritableRow(int(y))[x * 3 + c] = uint8_t(sum / count);
      }
  return small;
}

// A head over shoulders, with a band of in-between values along part of the outline.
Image HeadAndShoulders(uint32_t inWidth, uint32_t inHeight) {
  Image matte = mattetest::Filled(inWidth, inHeight, 0);
  const double cx = inWidth / 2.0, headY = inHeight * 0.35, headR = inWidth * 0.16;
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - headY, r = std::sqrt(dx * dx + dy * dy);
      uint8_t v = 0;
      if (r <= headR) v = 255;
      else if (r <= headR + 1.5 && dx > 0) v = 128;
      if (y >= inHeight * 0.6 && std::abs(dx) <= inWidth * 0.38) v = 255;
      matte.GetWritableRow(int(y))[x] = v;
    }
  return matte;
}

Image RandomRGB(uint32_t inWidth, uint32_t inHeight, uint32_t inSeed) {
  mattetest::Lcg random(inSeed);
  Image image(inWidth, inHeight, PixelFormat_RGB);
  uint8_t* pixels = image.GetWritablePixels();
  for (uint32_t i = 0; i < inWidth * inHeight * 3; ++i) pixels[i] = uint8_t(random.Below(256));
  return image;
}

size_t DifferingPixels(const Image& inA, const Image& inB) {
  size_t differing = 0;
  for (uint32_t y = 0; y < inA.GetHeight(); ++y) {
    const uint8_t *a = inA.GetRow(int(y)), *b = inB.GetRow(int(y));
    for (uint32_t x = 0; x < inA.GetWidth(); ++x) differing += a[x] != b[x];
  }
  return differing;
}

class UpscaleAlphaTest : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(0, GetParam()); }
};

TEST_P(UpscaleAlphaTest, AstronautEdgeFollowsTheNaiveWeights) {
  const Image guide = mattetest::Astronaut();
  if (!guide.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kAstronaut);
  const Image colour = Shrunk(guide, 128, 128);
  const Image matte = HeadAndShoulders(128, 128);
  for (int n : {3, 5}) {
    for (int smoothing : {0, 2}) {
      // Under ThreadSanitizer each kind and each smoothing once, paired rather than crossed.
      if (vek::testing::kUnderThreadSanitizer && (n == 3) != (smoothing == 0)) continue;
      SCOPED_TRACE(::testing::Message() << "N " << n << " smoothing " << smoothing);
      Image output(512, 512, PixelFormat_UInt8);
      UpscaleAlpha(guide, colour, matte, n, 115, 141, smoothing, output);
      EXPECT_EQ(DifferingPixels(output, NaiveUpscale(guide, colour, matte, n, 115, 141, smoothing)), 0u);
    }
  }
}

TEST_P(UpscaleAlphaTest, UnevenBlocksAndEveryKind) {
  // 1280 from 600 columns: blocks of 2 and 3 columns; 720 from 250 rows: blocks of 2 and 3 rows.
  // Under ThreadSanitizer 480 from 170 rows: still blocks of 2 and 3, and the widest kind still
  // marks enough pixels for its smoothing to take the pool.
  const uint32_t height = vek::testing::kUnderThreadSanitizer ? 480 : 720;
  const uint32_t matteHeight = vek::testing::kUnderThreadSanitizer ? 170 : 250;
  const Image guide = RandomRGB(1280, height, 3);
  const Image colour = Shrunk(guide, 600, matteHeight);
  const Image matte = HeadAndShoulders(600, matteHeight);
  for (int n : {3, 5, 7, 9}) {
    SCOPED_TRACE(::testing::Message() << "N " << n);
    Image output(1280, height, PixelFormat_UInt8);
    UpscaleAlpha(guide, colour, matte, n, 115, 141, 1, output);
    EXPECT_EQ(DifferingPixels(output, NaiveUpscale(guide, colour, matte, n, 115, 141, 1)), 0u);
  }
}

TEST_P(UpscaleAlphaTest, UniformMattesAreBlockFills) {
  const Image guide = RandomRGB(64, 48, 9);
  const Image colour = Shrunk(guide, 16, 12);
  for (uint8_t value : {uint8_t(0), uint8_t(255), uint8_t(130)}) {
    Image output(64, 48, PixelFormat_UInt8);
    UpscaleAlpha(guide, colour, mattetest::Filled(16, 12, value), 3, 115, 141, 3, output);
    if (value == 130) {
      // Every cell is an edge cell: the result is the guided average everywhere.
      EXPECT_EQ(DifferingPixels(output, NaiveUpscale(guide, colour, mattetest::Filled(16, 12, value), 3, 115, 141, 3)), 0u);
    } else {
      EXPECT_EQ(DifferingPixels(output, mattetest::Filled(64, 48, value)), 0u) << int(value);
    }
  }
}

TEST_P(UpscaleAlphaTest, OtherShapesAndRefusals) {
  const Image guide = RandomRGB(64, 48, 11);
  const Image colour = Shrunk(guide, 16, 12);
  const Image matte = mattetest::VerticalStep(16, 12, 7);
  // A matte of the output's size is shared.
  {
    Image output(16, 12, PixelFormat_UInt8);
    UpscaleAlpha(guide, colour, matte, 3, 115, 141, 0, output);
    EXPECT_EQ(output.GetPixels(), matte.GetPixels());
  }
  // Larger in one dimension: plain resampling to the output's size.
  {
    Image output(32, 8, PixelFormat_UInt8);
    UpscaleAlpha(guide, colour, matte, 3, 115, 141, 0, output);
    EXPECT_TRUE(output.GetDescriptor().Matches(32, 8, PixelFormat_UInt8));
    EXPECT_EQ(output.GetRow(4)[0], 255);
    EXPECT_EQ(output.GetRow(4)[31], 0);
  }
  // Refused without writing: an unknown kind, a 4-byte guide, a 4-byte colour image, a 3-byte matte.
  struct Case {
    const char* mName;
    Image mGuide, mColour, mMatte;
    int mKind;
  };
  const Case cases[] = {
      {"kind 4", guide, colour, matte, 4},
      {"guide RGBA", Image(64, 48, PixelFormat_RGBA), colour, matte, 3},
      {"colour RGBA", guide, Image(16, 12, PixelFormat_RGBA), matte, 3},
      {"matte RGB", guide, colour, Image(16, 12, PixelFormat_RGB), 3},
      {"colour size", guide, Shrunk(guide, 15, 12), matte, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    Image output = mattetest::Filled(64, 48, 77);
    UpscaleAlpha(c.mGuide, c.mColour, c.mMatte, c.mKind, 115, 141, 0, output);
    EXPECT_EQ(DifferingPixels(output, mattetest::Filled(64, 48, 77)), 0u);
  }
}

// The up-scaler keeps its buffers from call to call: frames that shrink, grow and change their
// matte in turn each get their own result, nothing of the frame before.
TEST_P(UpscaleAlphaTest, FramesOfChangingSizesShareNothing) {
  struct Frame {
    uint32_t mWidth, mHeight, mMatteWidth, mMatteHeight;
    bool mStep;  // a vertical step for a matte, else head and shoulders
    int mSmoothing;
  };
  const Frame frames[] = {
      {640, 360, 200, 90, false, 2}, {64, 48, 16, 12, true, 1}, {320, 180, 100, 60, false, 0},
      {640, 360, 200, 90, true, 2},  {320, 180, 100, 60, false, 1},
  };
  // Under ThreadSanitizer the frames run with one kind: the kinds are the test above's.
  for (int n : {3, 5}) {
    if (vek::testing::kUnderThreadSanitizer && n > 3) break;
    uint32_t seed = 21;
    for (const Frame& frame : frames) {
      SCOPED_TRACE(::testing::Message() << "N " << n << " frame " << frame.mWidth << "x" << frame.mHeight);
      const Image guide = RandomRGB(frame.mWidth, frame.mHeight, ++seed);
      const Image colour = Shrunk(guide, frame.mMatteWidth, frame.mMatteHeight);
      const Image matte = frame.mStep ? mattetest::VerticalStep(frame.mMatteWidth, frame.mMatteHeight, frame.mMatteWidth / 3)
                                      : HeadAndShoulders(frame.mMatteWidth, frame.mMatteHeight);
      Image output(frame.mWidth, frame.mHeight, PixelFormat_UInt8);
      UpscaleAlpha(guide, colour, matte, n, 115, 141, frame.mSmoothing, output);
      EXPECT_EQ(DifferingPixels(output, NaiveUpscale(guide, colour, matte, n, 115, 141, frame.mSmoothing)), 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, UpscaleAlphaTest, ::testing::Values(1u, 2u, 8u));

// The block kernel's AVX2 twin against the plain kernel on random neighbourhoods, weights and
// guides, for every kind and blocks of odd and even sizes, weights up to the full weight.
template <int N>
void CompareBlockKernels() {
  using Resize = ThreadedAlphaResize<N>;
  std::mt19937 random(N);
  for (int round = 0; round < 40; ++round) {
    typename Resize::Cells cells{};
    for (int i = 0; i < N * N; ++i) {
      for (int c = 0; c < 3; ++c) cells.mColour[c][i] = int32_t(random() % 256);
      cells.mAlpha[i] = int32_t(random() % 256);
    }
    const int32_t J = 1 + int32_t(random() % 7), K = 1 + int32_t(random() % 7);
    std::vector<typename Resize::ShapeEntry> shape(size_t(J * K));
    for (auto& entry : shape) {
      entry = {};
      entry.mWeightSum = 0;
      for (int i = 0; i < N * N; ++i) {
        entry.mWeights[i] = round % 4 == 0 ? Resize::kFullWeight : int32_t(random() % (Resize::kFullWeight + 1));
        entry.mWeightSum += entry.mWeights[i];
      }
      if (entry.mWeightSum == 0) entry.mWeights[0] = entry.mWeightSum = 1;
    }
    const int64_t guideStride = 3 * J + 5, outStride = J + 3;
    std::vector<uint8_t> guide(size_t(guideStride * K));
    for (uint8_t& byte : guide) byte = uint8_t(random());
    std::vector<uint8_t> plain(size_t(outStride * K), 7), wide(size_t(outStride * K), 7);
    Resize::GuidedBlock(cells, shape.data(), J, K, guide.data(), guideStride, plain.data(), outStride);
    Resize::GuidedBlockAVX2(cells, shape.data(), J, K, guide.data(), guideStride, wide.data(), outStride);
    ASSERT_EQ(plain, wide) << "N " << N << " round " << round << " block " << J << " x " << K;
  }
}

TEST(GuidedBlockKernels, TheAVX2TwinGivesThePlainBytes) {
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  CompareBlockKernels<3>();
  CompareBlockKernels<5>();
  CompareBlockKernels<7>();
  CompareBlockKernels<9>();
}

// The smoothing table's row, AVX2 twin then plain tail, against a running sum written here, on
// odd widths, every byte value and sums above near the top of 32 bits (they wrap as unsigned).
TEST(StretchedSumRowKernels, TheAVX2TwinAndThePlainTailGiveTheRunningSums) {
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(11);
  for (int32_t width : {1, 7, 8, 9, 15, 17, 256, 1283}) {
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) row[size_t(x)] = x < 256 ? uint8_t(x) : uint8_t(random());
    std::vector<uint32_t> above(static_cast<size_t>(width));
    for (uint32_t& value : above) value = 0xFFFFF000u + uint32_t(random() % 0x2000);
    std::vector<uint32_t> expected(static_cast<size_t>(width));
    uint32_t sum = 7;
    for (int32_t x = 0; x < width; ++x) {
      const int stretched = 2 * int(row[size_t(x)]) - 128;
      sum += uint32_t(stretched < 0 ? 0 : stretched > 255 ? 255 : stretched);
      expected[size_t(x)] = above[size_t(x)] + sum;
    }
    std::vector<uint32_t> sums(static_cast<size_t>(width), 1);
    uint32_t running = 7;
    const int32_t done = StretchedSumRowAVX2(row.data(), above.data(), width, running, sums.data());
    EXPECT_EQ(done, width / 8 * 8);
    StretchedSumRow(row.data(), above.data(), done, width, running, sums.data());
    EXPECT_EQ(sums, expected) << "width " << width;
    EXPECT_EQ(running, sum) << "width " << width;
  }
}

// The edge-mark rows, AVX2 twin then plain tail, against classes and changes worked out here, on
// odd widths, with and without a row above, for thresholds apart, equal and crossed.
TEST(MatteEdgeRowKernels, TheAVX2TwinsAndThePlainTailsGiveThePlainMarks) {
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(5);
  for (auto [low, high] : {std::pair{115, 141}, {0, 255}, {100, 100}, {200, 50}, {254, 255}}) {
    for (int32_t width : {1, 2, 31, 32, 33, 65, 97, 321}) {
      // Runs of values near and at the thresholds, so neighbours often share a class.
      std::vector<uint8_t> row(static_cast<size_t>(width)), above(static_cast<size_t>(width));
      const int picks[] = {0, low, low + 1, high - 1, high, 255};
      for (int32_t x = 0; x < width; ++x) {
        row[size_t(x)] = random() % 4 == 0 ? uint8_t(random()) : uint8_t(std::clamp(picks[random() % 6], 0, 255));
        if (x > 0 && random() % 3 == 0) row[size_t(x)] = row[size_t(x - 1)];
        above[size_t(x)] = uint8_t(random() % 3);
      }
      for (const uint8_t* up : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(above.data())}) {
        std::vector<uint8_t> classes(static_cast<size_t>(width), 9), edge(static_cast<size_t>(width), 9);
        MatteEdgeRow(row.data(), up, uint8_t(low), uint8_t(high), 0, std::min(width, 1), classes.data(), edge.data());
        const int32_t done = MatteEdgeRowAVX2(row.data(), up, uint8_t(low), uint8_t(high), std::min(width, 1), width,
                                              classes.data(), edge.data());
        EXPECT_EQ(done, width < 1 ? 0 : 1 + (width - 1) / 32 * 32);
        MatteEdgeRow(row.data(), up, uint8_t(low), uint8_t(high), done, width, classes.data(), edge.data());
        for (int32_t x = 0; x < width; ++x) {
          auto cls = [&](int v) { return v <= low ? 0 : v < high ? 1 : 2; };
          const int c = cls(row[size_t(x)]);
          const bool isEdge = c == 1 || (x > 0 && c != cls(row[size_t(x - 1)])) || (up && c != up[x]);
          ASSERT_EQ(classes[size_t(x)], c) << low << "/" << high << " width " << width << " x " << x;
          ASSERT_EQ(edge[size_t(x)], isEdge ? 1 : 0) << low << "/" << high << " width " << width << " x " << x;
        }
      }
      std::vector<uint8_t> ored = above;
      OrRowInto(row.data(), ored.data(), width);
      for (int32_t x = 0; x < width; ++x) ASSERT_EQ(ored[size_t(x)], above[size_t(x)] | row[size_t(x)]) << "x " << x;
    }
  }
}

// The padded cells of a matte row, AVX2 twin then plain tail, on odd widths: colour bytes then the
// matte byte, nothing written past the row's cells.
TEST(PadCellsRowKernels, TheAVX2TwinAndThePlainTailGiveColourThenMatte) {
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(3);
  for (int32_t width : {1, 9, 10, 11, 17, 18, 33, 321}) {
    std::vector<uint8_t> colour(size_t(3 * width)), matte(static_cast<size_t>(width));
    for (uint8_t& b : colour) b = uint8_t(random());
    for (uint8_t& b : matte) b = uint8_t(random());
    std::vector<uint8_t> cells(size_t(4 * width + 4), 0xCD);
    const int32_t done = PadCellsRowAVX2(colour.data(), matte.data(), width, cells.data());
    EXPECT_EQ(done % 8, 0);
    PadCellsRow(colour.data(), matte.data(), done, width, cells.data());
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t expected[4] = {colour[size_t(3 * x)], colour[size_t(3 * x + 1)], colour[size_t(3 * x + 2)],
                                   matte[size_t(x)]};
      for (int b = 0; b < 4; ++b) ASSERT_EQ(cells[size_t(4 * x + b)], expected[b]) << "width " << width << " x " << x;
    }
    for (size_t i = size_t(4 * width); i < cells.size(); ++i) ASSERT_EQ(cells[i], 0xCD) << "width " << width;
  }
}

}  // namespace
}  // namespace vek::gfx
