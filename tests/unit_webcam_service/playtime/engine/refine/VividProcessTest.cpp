// The colour-class component stage: cut points from hand-worked histograms, labels and means
// against a flood fill and a threshold model written here from the rules, the small cases (one
// colour, diagonal touches, a checkerboard, the 5-6-5 boundary), frames it must not touch, and the
// component count on photos against OpenCV's labelling of the same class image.
#include "unit_webcam_service/playtime/engine/refine/VividProcess.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/cubes/SmoothingTestImages.h"
#include "tests/unit_webcam_service/playtime/engine/StageFrames.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#ifdef VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <cstring>
#include <queue>
#include <random>
#include <vector>

namespace lumora {
namespace {

using vek::gfx::Image;
using testing::Filled;

PlayTimeParams VividParams() {
  PlayTimeParams params;
  params.mAlgorithm = 0;
  return params;
}

VividProcess MakeStage(int inWidth, int inHeight) {
  return VividProcess(VividParams(), inWidth, inHeight, vek::gfx::ImageDescriptor(uint32_t(inWidth), uint32_t(inHeight), 2),
                      GetRefinementNeighbours());
}

std::vector<uint8_t> MatteBytes(const Image& inMatte) {
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < inMatte.GetHeight(); ++y) {
    const uint8_t* row = inMatte.GetRow(int(y));
    bytes.insert(bytes.end(), row, row + inMatte.GetWidth());
  }
  return bytes;
}

void SetMatte(Image& ioMatte, const std::vector<uint8_t>& inBytes) {
  const uint32_t w = ioMatte.GetWidth();
  for (uint32_t y = 0; y < ioMatte.GetHeight(); ++y) std::memcpy(ioMatte.GetWritableRow(int(y)), &inBytes[y * w], w);
}

// Runs one frame through the stage with the given matte; the matte after it.
std::vector<uint8_t> RunFrame(VividProcess& ioStage, PlayTimeContext& ioContext, const Image& inFrame,
                              const std::vector<uint8_t>& inMatte, bool inPreviousValid) {
  ioContext.NewInput(inFrame, Image(), 0);
  ioContext.mMatte = Image(inFrame.GetWidth(), inFrame.GetHeight(), vek::gfx::PixelFormat_UInt8);
  SetMatte(ioContext.mMatte, inMatte);
  ioContext.mPreviousMatteValid = inPreviousValid;
  ioStage.Process(ioContext);
  return MatteBytes(ioContext.mMatte);
}

// A 10 x 10 "RGB" frame: byte 0 is 40 on the left and 200 on the right (bins 5 and 25), byte 1 is
// 100 everywhere (one bin), byte 2 is 10 on the top and 250 on the bottom (bins 1 and 31). By the
// rules, N = 100 and e = 10: byte 0's m is 2500 / 10 from j = 6 to 24, so j = 6 and T = 48; byte
// 1 has no m above 0, T = 0; byte 2's m is 250 from j = 2 to 30, T = 16. Smoothed from 127:
// (381 + T + 1) >> 2 gives 107, 95 and 99.
TEST(VividProcess, CutPointsFromTheHistograms) {
  Image frame(10, 10, vek::gfx::PixelFormat_RGB);
  std::vector<uint8_t> matte(100);
  for (int y = 0; y < 10; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    for (int x = 0; x < 10; ++x) {
      row[3 * x] = x < 5 ? 40 : 200;
      row[3 * x + 1] = 100;
      row[3 * x + 2] = y < 5 ? 10 : 250;
      matte[size_t(y) * 10 + size_t(x)] = uint8_t(x + 10 * y);
    }
  }
  const struct {
    bool previousValid;
    uint8_t t0, t1, t2;
    uint16_t packed;
  } cases[] = {
      {false, 48, 0, 16, 0x3002},
      {true, 107, 95, 99, 0x6AEC},
  };
  for (const auto& c : cases) {
    VividProcess stage = MakeStage(10, 10);
    EXPECT_EQ(stage.GetPackedThresholds(), 0x7BEF);
    testing::Frame f(VividParams(), frame);
    const std::vector<uint8_t> out = RunFrame(stage, f.context, frame, matte, c.previousValid);
    EXPECT_EQ(stage.GetThreshold(0), c.t0);
    EXPECT_EQ(stage.GetThreshold(1), c.t1);
    EXPECT_EQ(stage.GetThreshold(2), c.t2);
    EXPECT_EQ(stage.GetPackedThresholds(), c.packed);
    if (!c.previousValid) {
      // Four quadrants in raster order, each the mean of x + 10 y over it.
      EXPECT_EQ(stage.GetComponentCount(), 4u);
      EXPECT_EQ(out[0], 22);
      EXPECT_EQ(out[9], 27);
      EXPECT_EQ(out[90], 72);
      EXPECT_EQ(out[99], 77);
      EXPECT_EQ(stage.GetLabels()[99], 3u);
    }
  }
}

// The rules written out plainly: histograms, cut points, class codes, breadth-first components
// numbered by their first pixel, means.
struct Model {
  uint8_t t[3] = {127, 127, 127};

  static int Bytes(int inFormat) { return inFormat == 5 ? 2 : (inFormat == 1 || inFormat == 8) ? 4 : 3; }

  static void Fields(const Image& inFrame, int inX, int inY, int outBins[3], uint16_t& outValue) {
    const uint8_t* p = inFrame.GetRow(inY) + inX * Bytes(inFrame.GetFormat());
    if (inFrame.GetFormat() == 5) {
      outValue = uint16_t(p[0] | (p[1] << 8));
      outBins[0] = outValue >> 11;
      outBins[1] = (outValue >> 6) & 31;
      outBins[2] = outValue & 31;
    } else {
      for (int k = 0; k < 3; ++k) outBins[k] = p[k] / 8;
    }
  }

  void Update(const Image& inFrame, bool inSmooth) {
    long long h[3][32] = {};
    const int w = int(inFrame.GetWidth()), hgt = int(inFrame.GetHeight());
    for (int y = 0; y < hgt; ++y)
      for (int x = 0; x < w; ++x) {
        int bins[3];
        uint16_t v;
        Fields(inFrame, x, y, bins, v);
        for (int k = 0; k < 3; ++k) ++h[k][bins[k]];
      }
    long long n0 = 0;
    for (long long v : h[0]) n0 += v;
    int s = 0;
    while ((n0 >> s) >= 65536) ++s;
    const long long n = n0 >> s, e = n >= 10 ? n / 10 : 1;
    for (int k = 0; k < 3; ++k) {
      long long best = 0, sum = 0;
      int chosen = 0;
      for (int j = 1; j < 32; ++j) {
        sum += h[k][j - 1];
        const long long a = sum >> s;
        const long long m = ((n - a) * a) / ((h[k][j] >> s) + e);
        if (m > best) best = m, chosen = j;
      }
      t[k] = uint8_t(inSmooth ? (3 * t[k] + 8 * chosen + 1) / 4 : 8 * chosen);
    }
  }

  int Class(const Image& inFrame, int inX, int inY) const {
    const uint8_t* p = inFrame.GetRow(inY) + inX * Bytes(inFrame.GetFormat());
    if (inFrame.GetFormat() != 5) return (p[0] < t[0]) * 4 + (p[1] < t[1]) * 2 + (p[2] < t[2]);
    const unsigned v = unsigned(p[0] | (p[1] << 8));
    const unsigned packed = ((t[0] & 0xF8u) << 8) | ((t[1] & 0xFCu) << 3) | (t[2] >> 3);
    return ((v & 0xF800u) > (packed & 0xF800u)) * 4 + ((v & 0x07E0u) > (packed & 0x07E0u)) * 2 +
           ((v & 0x1Fu) > (packed & 0x1Fu));
  }

  // Labels by flood fill; returns the component count.
  uint32_t Label(const Image& inFrame, std::vector<uint32_t>& outLabels) const {
    const int w = int(inFrame.GetWidth()), h = int(inFrame.GetHeight());
    std::vector<int> classes(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) classes[size_t(y) * w + x] = Class(inFrame, x, y);
    outLabels.assign(classes.size(), UINT32_MAX);
    uint32_t next = 0;
    for (size_t start = 0; start < classes.size(); ++start) {
      if (outLabels[start] != UINT32_MAX) continue;
      std::queue<size_t> todo;
      todo.push(start);
      outLabels[start] = next;
      while (!todo.empty()) {
        const size_t i = todo.front();
        todo.pop();
        const int x = int(i % w), y = int(i / w);
        const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
        for (int d = 0; d < 4; ++d) {
          if (nx[d] < 0 || nx[d] >= w || ny[d] < 0 || ny[d] >= h) continue;
          const size_t j = size_t(ny[d]) * w + nx[d];
          if (outLabels[j] == UINT32_MAX && classes[j] == classes[i]) {
            outLabels[j] = next;
            todo.push(j);
          }
        }
      }
      ++next;
    }
    return next;
  }
};

// Regions of eight colour classes grown by copying a neighbour's class, with noise on the bytes.
Image ClassFrame(int inWidth, int inHeight, int inFormat, std::mt19937& ioRandom) {
  Image frame(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  const int bytes = Model::Bytes(inFormat);
  std::vector<int> classes(size_t(inWidth) * size_t(inHeight));
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const unsigned r = ioRandom() % 10;
      int c = int(ioRandom() % 8);
      if (r < 4 && x > 0) c = classes[size_t(y) * inWidth + x - 1];
      else if (r < 8 && y > 0) c = classes[size_t(y - 1) * inWidth + x];
      classes[size_t(y) * inWidth + x] = c;
      uint8_t b[3];
      for (int k = 0; k < 3; ++k) b[k] = uint8_t(((c >> k) & 1 ? 150 : 30) + ioRandom() % 70);
      if (inFormat == 5) {
        const uint16_t v = uint16_t(((b[0] >> 3) << 11) | ((b[1] >> 2) << 5) | (b[2] >> 3));
        row[2 * x] = uint8_t(v);
        row[2 * x + 1] = uint8_t(v >> 8);
      } else {
        for (int k = 0; k < bytes; ++k) row[bytes * x + k] = k < 3 ? b[k] : 255;
      }
    }
  }
  return frame;
}

TEST(VividProcess, LabelsAndMeansMatchAFloodFillOverFrames) {
  const struct {
    int width, height, format;
  } cases[] = {{37, 23, 2}, {31, 17, 8}, {29, 19, 5}, {16, 9, 17}, {1, 13, 1}, {400, 200, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " format " << c.format);
    std::mt19937 random(uint32_t(c.width * 131 + c.format));
    VividProcess stage = MakeStage(c.width, c.height);
    Model model;
    Image first = ClassFrame(c.width, c.height, c.format, random);
    testing::Frame f(VividParams(), first);
    for (int frameIndex = 0; frameIndex < 3; ++frameIndex) {
      const Image frame = frameIndex == 0 ? first : ClassFrame(c.width, c.height, c.format, random);
      std::vector<uint8_t> matte(size_t(c.width) * size_t(c.height));
      for (uint8_t& m : matte) m = uint8_t(random());
      const bool smooth = frameIndex > 0;
      const std::vector<uint8_t> out = RunFrame(stage, f.context, frame, matte, smooth);

      model.Update(frame, smooth);
      for (int k = 0; k < 3; ++k) ASSERT_EQ(stage.GetThreshold(k), model.t[k]) << "channel " << k;
      std::vector<uint32_t> labels;
      const uint32_t count = model.Label(frame, labels);
      ASSERT_EQ(stage.GetComponentCount(), count);
      ASSERT_TRUE(std::equal(labels.begin(), labels.end(), stage.GetLabels()));
      std::vector<uint64_t> sums(count), counts(count);
      for (size_t i = 0; i < labels.size(); ++i) sums[labels[i]] += matte[i], ++counts[labels[i]];
      for (size_t i = 0; i < labels.size(); ++i) ASSERT_EQ(out[i], sums[labels[i]] / counts[labels[i]]) << i;
    }
  }
}

Image FromRows(int inWidth, int inHeight, const std::vector<uint8_t>& inGrey) {
  Image frame(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) std::memset(frame.GetWritableRow(y) + 3 * x, inGrey[size_t(y) * inWidth + x], 3);
  return frame;
}

Image From565(int inWidth, int inHeight, const std::vector<uint16_t>& inValues) {
  Image frame(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB565);
  for (int y = 0; y < inHeight; ++y) std::memcpy(frame.GetWritableRow(y), &inValues[size_t(y) * inWidth], 2 * size_t(inWidth));
  return frame;
}

TEST(VividProcess, SmallFrames) {
  // Black and white cut at 8 into two classes.
  const std::vector<uint8_t> diagonal = {0, 0, 255, 255, 0, 0, 255, 255, 255, 255, 0, 0, 255, 255, 0, 0};
  std::vector<uint8_t> checker(8 * 6);
  for (size_t i = 0; i < checker.size(); ++i) checker[i] = ((i % 8) + (i / 8)) % 2 ? 255 : 0;
  // 5-6-5 red fields 0 and 1 cut at 8: T0 = 0x800, and a red field of exactly 1 is not above it.
  std::vector<uint16_t> red01(6 * 4), red02(6 * 4);
  for (size_t i = 0; i < red01.size(); ++i) {
    red01[i] = uint16_t((i % 6) < 3 ? 0 : 1 << 11);
    red02[i] = uint16_t((i % 6) < 3 ? 0 : 2 << 11);
  }
  const struct {
    const char* what;
    Image frame;
    uint32_t components;
  } cases[] = {
      {"one colour", Filled(7, 5, vek::gfx::PixelFormat_RGB, 90), 1},
      {"diagonal touch", FromRows(4, 4, diagonal), 4},
      {"checkerboard", FromRows(8, 6, checker), 48},
      {"565 red 0 and 1", From565(6, 4, red01), 1},
      {"565 red 0 and 2", From565(6, 4, red02), 2},
  };
  for (const auto& c : cases) {
    const int w = int(c.frame.GetWidth()), h = int(c.frame.GetHeight());
    std::vector<uint8_t> matte(size_t(w) * size_t(h));
    for (size_t i = 0; i < matte.size(); ++i) matte[i] = uint8_t(i * 7);
    VividProcess stage = MakeStage(w, h);
    testing::Frame f(VividParams(), c.frame);
    const std::vector<uint8_t> out = RunFrame(stage, f.context, c.frame, matte, false);
    EXPECT_EQ(stage.GetComponentCount(), c.components) << c.what;
    if (c.components == uint32_t(w * h)) {
      EXPECT_EQ(out, matte) << c.what;
    }
    if (c.components == 1) {
      unsigned sum = 0;
      for (uint8_t m : matte) sum += m;
      EXPECT_EQ(out, std::vector<uint8_t>(matte.size(), uint8_t(sum / matte.size()))) << c.what;
    }
  }
  VividProcess stage = MakeStage(6, 4);
  testing::Frame f(VividParams(), From565(6, 4, red01));
  RunFrame(stage, f.context, From565(6, 4, red01), std::vector<uint8_t>(24, 0), false);
  EXPECT_EQ(stage.GetPackedThresholds(), 0x0800);
}

TEST(VividProcess, LeavesFramesItCannotLabel) {
  const Image frame = Filled(24, 16, vek::gfx::PixelFormat_RGB, 40);
  const struct {
    const char* what;
    int width, height;
    Image matte;
  } cases[] = {
      {"no pixels", 0, 16, Filled(24, 16, vek::gfx::PixelFormat_UInt8, 9)},
      {"another size", 20, 16, Filled(24, 16, vek::gfx::PixelFormat_UInt8, 9)},
      {"matte of another size", 24, 16, Filled(24, 15, vek::gfx::PixelFormat_UInt8, 9)},
      {"no matte", 24, 16, Image()},
  };
  for (const auto& c : cases) {
    VividProcess stage = MakeStage(c.width, c.height);
    testing::Frame f(VividParams(), frame);
    f.context.mMatte = c.matte;
    stage.Process(f.context);
    EXPECT_EQ(stage.GetThreshold(0), 127) << c.what;
    EXPECT_EQ(MatteBytes(f.context.mMatte), MatteBytes(c.matte)) << c.what;
  }
}

TEST(VividProcess, InputTypes) {
  VividProcess stage = MakeStage(4, 4);
  for (int type : {1, 2, 5, 8, 9}) EXPECT_EQ(stage.GetInputType(type), type);
  for (int type : {6, 15, 17, 18}) EXPECT_EQ(stage.GetInputType(type), 2);
}

#ifdef VEK_HAVE_OPENCV
// On photos at 320 x 180 the component count equals OpenCV's 4-connected count over each class of
// the class image built from the stage's cut points.
TEST(VividProcess, ComponentCountOnPhotosMatchesOpenCV) {
  cv::setNumThreads(1);  // the oracle stays on this thread (its own pool is not instrumented)
  for (auto name : {vek::testing::data::kAstronaut, vek::testing::data::kCoffee}) {
    VEK_REQUIRE_TEST_DATA(path, name);
    (void)path;
    const auto photo = vek::testing::LoadGuide(name, 320, 180, vek::gfx::PixelFormat_RGB);
    ASSERT_TRUE(photo);
    VividProcess stage = MakeStage(320, 180);
    testing::Frame f(VividParams(), *photo);
    RunFrame(stage, f.context, *photo, std::vector<uint8_t>(320 * 180, 50), false);
    cv::Mat classes(180, 320, CV_8U);
    for (int y = 0; y < 180; ++y) {
      const uint8_t* row = photo->GetRow(y);
      for (int x = 0; x < 320; ++x) {
        const uint8_t* p = row + 3 * x;
        classes.at<uint8_t>(y, x) = uint8_t((p[0] < stage.GetThreshold(0)) * 4 + (p[1] < stage.GetThreshold(1)) * 2 +
                                            (p[2] < stage.GetThreshold(2)));
      }
    }
    int expected = 0;
    for (int c = 0; c < 8; ++c) {
      cv::Mat mask = classes == c, labels;
      expected += cv::connectedComponents(mask, labels, 4, CV_32S) - 1;
    }
    EXPECT_GT(expected, 100) << name;
    EXPECT_EQ(stage.GetComponentCount(), uint32_t(expected)) << name;
  }
}
#endif

}  // namespace
}  // namespace lumora
