// Eigen depth from colour on small models written by the tests: the float kinds against a double
// reference, the byte kind against integer arithmetic by hand, the component limit, the stepped
// path of large packed frames, and the files that must be refused.
#include "unit_webcam_service/playtime/depth/estimation/EigenDepth.h"

#include "tests/unit_webcam_service/playtime/depth/DepthModelFiles.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "tests/unit_webcam_service/playtime/learning/StreamFile.h"
#include "tests/support/HeldPool.h"
#include "tests/support/WorkerCountTest.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace vek::gfx {
namespace {

using testing::EigenModelFile;
using testing::GridFrame;
using testing::Pixels;
using vek::testing::StreamFile;

bool Read(const std::vector<uint8_t>& inBytes, EigenDepthModel& outModel) {
  StreamFile stream(inBytes);
  return ReadEigenDepthModel(stream.Get(), outModel);
}

Image RandomFrame(int inWidth, int inHeight, int32_t inFormat, unsigned inSeed) {
  std::mt19937 generator(inSeed);
  Image frame(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y)
    for (int i = 0; i < 3 * inWidth; ++i) frame.GetWritableRow(y)[i] = uint8_t(generator());
  return frame;
}

std::vector<float> RandomFloats(size_t inCount, float inScale, unsigned inSeed) {
  std::mt19937 generator(inSeed);
  std::uniform_real_distribution<float> value(-inScale, inScale);
  std::vector<float> out(inCount);
  for (float& v : out) v = value(generator);
  return out;
}

std::vector<uint8_t> RandomBytes(size_t inCount, unsigned inSeed) {
  std::mt19937 generator(inSeed);
  std::vector<uint8_t> out(inCount);
  for (uint8_t& v : out) v = uint8_t(generator());
  return out;
}

// The float kinds from the colour vector on, in double precision.
std::vector<uint8_t> FloatReference(const EigenModelFile& inModel, const std::vector<float>& inColour, int inUsed) {
  const size_t pixels = size_t(inModel.width) * size_t(inModel.height), length = size_t(inModel.Length());
  std::vector<double> depth(pixels, 0.0);
  for (size_t p = 0; p < pixels; ++p) depth[p] = inModel.mean[p] / 255.0;
  for (int j = 0; j < inUsed; ++j) {
    double c = 0.0;
    for (size_t k = 0; k < length; ++k) c += inModel.colour[size_t(j) * length + k] * ((inColour[k] - 0.5) * 2.55);
    for (size_t p = 0; p < pixels; ++p) depth[p] += c * inModel.depth[size_t(j) * pixels + p] / 255.0;
  }
  const double low = *std::min_element(depth.begin(), depth.end()), high = *std::max_element(depth.begin(), depth.end());
  const double s = high == low ? 255.5 : 255.5 / (high - low);
  std::vector<uint8_t> out;
  for (double v : depth) out.push_back(uint8_t(std::min(255.0, std::floor((v - low) * s))));
  return out;
}

// The byte kind by hand: centred products summed in 64-bit integers.
std::vector<uint8_t> ByteReference(const EigenModelFile& inModel, const std::vector<uint8_t>& inColour) {
  const int64_t pixels = int64_t(inModel.width) * inModel.height, length = inModel.Length();
  std::vector<int64_t> c(size_t(inModel.count));
  for (int i = 0; i < inModel.count; ++i)
    for (int64_t k = 0; k < length; ++k)
      c[size_t(i)] += (int64_t(inColour[size_t(k)]) - 128) * (int64_t(inModel.colourBytes[size_t(i * length + k)]) - 128);
  std::vector<int64_t> v(static_cast<size_t>(pixels));
  int64_t low = 2097152, high = 2097152;
  for (int64_t p = 0; p < pixels; ++p) {
    int64_t a = 0;
    for (int j = 0; j < inModel.count; ++j)
      a += (int64_t(inModel.depthBytes[size_t(p * inModel.count + j)]) - 128) * c[size_t(j)];
    const int64_t floorDiv = a >= 0 ? a / 1024 : -((-a + 1023) / 1024);
    v[size_t(p)] = int64_t(inModel.meanBytes[size_t(p)]) * 16384 + floorDiv * inModel.scale;
    low = std::min(low, v[size_t(p)]);
    high = std::max(high, v[size_t(p)]);
  }
  std::vector<uint8_t> out;
  for (int64_t x : v) out.push_back(high == low ? 0 : uint8_t((x - low) * 255 / (high - low)));
  return out;
}

EigenModelFile FloatModel(char inKind, int inWidth, int inHeight, int inCount, unsigned inSeed) {
  EigenModelFile model;
  model.kind = inKind;
  model.width = inWidth;
  model.height = inHeight;
  model.count = inCount;
  const size_t pixels = size_t(inWidth) * size_t(inHeight);
  model.mean = RandomFloats(pixels, 100.0f, inSeed);
  model.colour = RandomFloats(size_t(model.Length()) * size_t(inCount), 1.0f, inSeed + 1);
  model.depth = RandomFloats(pixels * size_t(inCount), 200.0f, inSeed + 2);
  return model;
}

EigenModelFile ByteModel(int inWidth, int inHeight, int inCount, unsigned inSeed) {
  EigenModelFile model;
  model.kind = 'Q';
  model.width = inWidth;
  model.height = inHeight;
  model.count = inCount;
  const size_t pixels = size_t(inWidth) * size_t(inHeight), length = size_t(model.Length());
  model.meanBytes = RandomBytes(pixels, inSeed);
  model.depthBytes = RandomBytes(pixels * size_t(inCount), inSeed + 1);
  model.colourBytes = RandomBytes(length * size_t(inCount), inSeed + 2);
  for (int i = 0; i < inCount; ++i) {
    int32_t sum = 0;
    for (size_t k = 0; k < length; ++k) sum += model.colourBytes[size_t(i) * length + k];
    model.sums.push_back(sum);
  }
  model.scale = 3;
  return model;
}

void ExpectWithinOne(const std::vector<uint8_t>& inExpected, const std::vector<uint8_t>& inActual,
                     const std::string& inWhat) {
  ASSERT_EQ(inExpected.size(), inActual.size()) << inWhat;
  for (size_t i = 0; i < inExpected.size(); ++i) EXPECT_NEAR(int(inExpected[i]), int(inActual[i]), 1) << inWhat << " " << i;
}

// The colour vector of an "RGB" frame of the model's size as the image core renders it.
std::vector<float> RenderedColour(const Image& inFrame) {
  Image target(inFrame.GetWidth(), inFrame.GetHeight(), PixelFormat_RGB32f);
  target.Render(MakeResizeSource(MakeImageSource(inFrame), int(inFrame.GetWidth()), int(inFrame.GetHeight()), 2), 0, 0,
                RenderMode_Copy, false);
  std::vector<float> out;
  for (uint32_t y = 0; y < target.GetHeight(); ++y) {
    const float* row = reinterpret_cast<const float*>(target.GetRow(int(y)));
    out.insert(out.end(), row, row + 3 * target.GetWidth());
  }
  return out;
}

TEST(EigenDepth, FloatKindsFollowTheDoubleReference) {
  const EigenModelFile rgb = FloatModel('1', 4, 3, 2, 11);
  EigenDepthModel model;
  ASSERT_TRUE(Read(rgb.Bytes(), model));
  const Image frame = RandomFrame(4, 3, PixelFormat_RGB, 5);
  Image out;
  ASSERT_TRUE(EstimateEigenDepth(model, frame, out, 250));
  ASSERT_EQ(out.GetWidth(), 4u);
  ASSERT_EQ(out.GetFormat(), PixelFormat_UInt8);
  ExpectWithinOne(FloatReference(rgb, RenderedColour(frame), 2), Pixels(out), "rgb");

  // YUV: the frame's bytes laid out by the rule: Y row by row, then U and V of even rows and columns.
  const EigenModelFile yuv = FloatModel('Y', 4, 3, 2, 21);
  ASSERT_TRUE(Read(yuv.Bytes(), model));
  const Image yuvFrame = RandomFrame(4, 3, PixelFormat_YUV, 6);
  std::vector<float> colour;
  for (int plane = 0; plane < 3; ++plane)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        if (plane == 0 || (x % 2 == 0 && y % 2 == 0)) colour.push_back(yuvFrame.GetRow(y)[3 * x + plane] / 255.0f);
  ASSERT_EQ(colour.size(), 20u);
  Image yuvOut;
  ASSERT_TRUE(EstimateEigenDepth(model, yuvFrame, yuvOut, 250));
  ExpectWithinOne(FloatReference(yuv, colour, 2), Pixels(yuvOut), "yuv");
  std::vector<float> vector;
  YUVImageToVector(yuvFrame, vector);
  EXPECT_EQ(vector, colour);

  // A model whose depth is constant gives zeros.
  EigenModelFile flat = FloatModel('1', 4, 3, 2, 31);
  std::fill(flat.mean.begin(), flat.mean.end(), 100.0f);
  std::fill(flat.depth.begin(), flat.depth.end(), 0.0f);
  ASSERT_TRUE(Read(flat.Bytes(), model));
  Image zero;
  ASSERT_TRUE(EstimateEigenDepth(model, frame, zero, 250));
  EXPECT_EQ(Pixels(zero), std::vector<uint8_t>(12, 0));
}

TEST(EigenDepth, ByteKindByIntegerArithmetic) {
  const EigenModelFile file = ByteModel(4, 3, 2, 41);
  EigenDepthModel model;
  ASSERT_TRUE(Read(file.Bytes(), model));
  const Image frame = RandomFrame(4, 3, PixelFormat_RGB, 7);
  Image out;
  ASSERT_TRUE(EstimateEigenDepth(model, frame, out, 250));
  const std::vector<uint8_t> colour(frame.GetRow(0), frame.GetRow(0) + 36);
  EXPECT_EQ(Pixels(out), ByteReference(file, colour));

  // Every value above mid-grey: mid-grey stays the low end, so the darkest pixel is above 0.
  EigenModelFile bright = file;
  for (size_t p = 0; p < 12; ++p) bright.meanBytes[p] = uint8_t(200 + p);
  bright.scale = 0;
  ASSERT_TRUE(Read(bright.Bytes(), model));
  ASSERT_TRUE(EstimateEigenDepth(model, frame, out, 250));
  for (size_t p = 0; p < 12; ++p) EXPECT_EQ(out.GetRow(int(p / 4))[p % 4], (72 + int(p)) * 255 / 83) << p;

  // Every value mid-grey: no range, zeros.
  EigenModelFile grey = bright;
  std::fill(grey.meanBytes.begin(), grey.meanBytes.end(), 128);
  ASSERT_TRUE(Read(grey.Bytes(), model));
  ASSERT_TRUE(EstimateEigenDepth(model, frame, out, 250));
  EXPECT_EQ(Pixels(out), std::vector<uint8_t>(12, 0));
}

TEST(EigenDepth, FloatKindsUseAtMostTheAskedComponentsAndTheByteKindAll) {
  EigenModelFile floats = FloatModel('1', 4, 1, 300, 51);
  for (size_t i = 250 * 4; i < floats.depth.size(); ++i) floats.depth[i] *= 1000.0f;  // the late ones dominate
  EigenDepthModel model;
  ASSERT_TRUE(Read(floats.Bytes(), model));
  const Image frame = RandomFrame(4, 1, PixelFormat_RGB, 8);
  const std::vector<float> colour = RenderedColour(frame);
  Image out;
  ASSERT_TRUE(EstimateEigenDepth(model, frame, out, 250));
  ASSERT_NE(FloatReference(floats, colour, 250), FloatReference(floats, colour, 300));
  ExpectWithinOne(FloatReference(floats, colour, 250), Pixels(out), "250 of 300");
  Image all;
  ASSERT_TRUE(EstimateEigenDepth(model, frame, all, 1000));
  ExpectWithinOne(FloatReference(floats, colour, 300), Pixels(all), "all 300");

  const EigenModelFile bytes = ByteModel(4, 1, 300, 61);
  ASSERT_TRUE(Read(bytes.Bytes(), model));
  ASSERT_TRUE(EstimateEigenDepth(model, frame, out, 250));
  EXPECT_EQ(Pixels(out), ByteReference(bytes, std::vector<uint8_t>(frame.GetRow(0), frame.GetRow(0) + 12)));
}

TEST(EigenDepth, LargePackedFramesAreSteppedAndOutputsKeepTheirSize) {
  // One component summing the whole colour vector, over a depth basis rising along the pixels:
  // a white colour vector gives a rising depth, a dark one a falling depth.
  EigenModelFile file;
  file.kind = '1';
  file.width = 32;
  file.height = 24;
  file.count = 1;
  file.mean.assign(768, 0.0f);
  file.colour.assign(3 * 768, 1.0f);
  for (int p = 0; p < 768; ++p) file.depth.push_back(float(p));
  EigenDepthModel model;
  ASSERT_TRUE(Read(file.Bytes(), model));
  // 1280 x 720 with W = 32: step 120, a 10 x 6 copy of the grid's white pixels only.
  Image out;
  ASSERT_TRUE(EstimateEigenDepth(model, GridFrame(PixelFormat_YUY2, 1280, 720, 120), out, 250));
  ASSERT_EQ(out.GetWidth(), 32u);
  EXPECT_EQ(out.GetRow(0)[0], 0);
  EXPECT_EQ(out.GetRow(23)[31], 255);
  // The same grid in "RGB" is resized whole and is nearly black.
  ASSERT_TRUE(EstimateEigenDepth(model, GridFrame(PixelFormat_RGB, 1280, 720, 120), out, 250));
  EXPECT_EQ(out.GetRow(0)[0], 255);
  EXPECT_EQ(out.GetRow(23)[31], 0);
  // A valid output keeps its size and format.
  Image wide(256, 144, PixelFormat_UInt8);
  ASSERT_TRUE(EstimateEigenDepth(model, GridFrame(PixelFormat_RGB, 320, 180, 7), wide, 250));
  EXPECT_EQ(wide.GetWidth(), 256u);
  EXPECT_EQ(wide.GetHeight(), 144u);
  EXPECT_EQ(wide.GetFormat(), PixelFormat_UInt8);
  EXPECT_GT(wide.GetRow(0)[0], 200);
}

TEST(EigenDepth, MalformedFilesAreRefused) {
  EigenModelFile good = ByteModel(4, 3, 2, 71);
  const std::vector<uint8_t> bytes = good.Bytes();
  auto with = [&](size_t inOffset, std::vector<uint8_t> inPatch) {
    std::vector<uint8_t> out = bytes;
    std::copy(inPatch.begin(), inPatch.end(), out.begin() + long(inOffset));
    return out;
  };
  auto header = [](char inKind, int32_t inW, int32_t inH, int32_t inN) {
    return vek::testing::RecordBuilder().Text("ZEN").Byte(uint8_t(inKind)).Int(inW).Int(inH).Int(inN).Get();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"kind 9", with(3, {'9'})},
      {"magic", with(0, {'Z', 'E', 'M'})},
      {"width 0", with(4, {0, 0, 0, 0})},
      {"negative height", with(8, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"no components", with(12, {0, 0, 0, 0})},
      {"too many pixels", header('Q', 65537, 1, 1)},
      {"too many components", header('1', 1, 1, 4097)},
      {"sizes overflowing 32 bits", header('1', 256, 256, 4096)},
      {"header only", header('Y', 4, 3, 2)},
      {"empty", {}},
  };
  EigenDepthModel model;
  for (const Case& c : cases) EXPECT_FALSE(Read(c.bytes, model)) << c.what;
  // Cut anywhere, a file of either kind is refused.
  testing::AddDepthModelSeed(2, "bytes", bytes);
  testing::AddDepthModelSeed(2, "yuv", FloatModel('Y', 4, 3, 2, 81).Bytes());
  for (const std::vector<uint8_t>& whole : {bytes, FloatModel('Y', 4, 3, 2, 81).Bytes()}) {
    ASSERT_TRUE(Read(whole, model));
    for (size_t cut : {size_t(2), size_t(10), size_t(16), size_t(17), whole.size() / 2, whole.size() - 1})
      EXPECT_FALSE(Read(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)), model)) << cut;
  }
}

// The coefficients are claimed a component at a time and each is summed whole: models of 16 x 12
// (RGB) and 24 x 16 (YUV) with 64 components take the pool, a 4 x 3 one with 2 is left to the
// calling thread. Either way the depth is the calling thread's and the RGB ones follow the double
// reference.
class EigenDepthWorkers : public vek::testing::WorkerCountTest {};

TEST_P(EigenDepthWorkers, PooledCoefficientsGiveTheCallingThreadsDepth) {
  struct Case {
    char kind;
    int width, height, count;
  };
  for (const Case& c : {Case{'1', 16, 12, 64}, Case{'Y', 24, 16, 64}, Case{'1', 4, 3, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.kind << " " << c.width << "x" << c.height << " x " << c.count);
    const EigenModelFile file = FloatModel(c.kind, c.width, c.height, c.count, 71);
    EigenDepthModel model;
    ASSERT_TRUE(Read(file.Bytes(), model));
    const Image frame = RandomFrame(c.width, c.height, PixelFormat_RGB, 13);
    Image pooled, alone;
    ASSERT_TRUE(EstimateEigenDepth(model, frame, pooled, 250));
    {
      const vek::testing::HeldPool held;
      ASSERT_TRUE(EstimateEigenDepth(model, frame, alone, 250));
    }
    EXPECT_EQ(Pixels(pooled), Pixels(alone));
    if (c.kind == '1') ExpectWithinOne(FloatReference(file, RenderedColour(frame), c.count), Pixels(pooled), "pooled");
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, EigenDepthWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
