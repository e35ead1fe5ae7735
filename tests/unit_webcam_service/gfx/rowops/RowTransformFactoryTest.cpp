// What CreateRowTransform answers for every source, destination and operation, by class.
#include "tests/unit_webcam_service/gfx/rowops/RowTransformTestSupport.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vek::gfx {
namespace {

using testing::ClassName;
using testing::FindPixelType;
using testing::PixelType;

// Every operation has a class for every ordered pair.
const std::set<int> kLinkedOps = {RowOp_Copy,     RowOp_Blend,    RowOp_Modulate,          RowOp_Erase,
                                  RowOp_Add,      RowOp_Subtract, RowOp_BlendPremultiplied};

std::string RowOpClass(int inOp, const PixelType& inSrc, const PixelType& inDst) {
  return "vek::gfx::TVirtualRowOpTransform<" + std::to_string(inOp) + ", " + inSrc.className + ", " +
         inDst.className + ">";
}

// The class the factory must return, or "" for null.
std::string ExpectedClass(int inSrc, int inDst, int inOp) {
  const PixelType* src = FindPixelType(inSrc);
  const PixelType* dst = FindPixelType(inDst);
  if (inSrc == PixelFormat_YUV && inDst != PixelFormat_YUV)
    return dst ? "vek::gfx::YUV2RGBTransform<" + std::string(dst->className) + ">" : "";
  if (inDst == PixelFormat_YUV && inSrc != PixelFormat_YUV) {
    if (!src) return "";
    const int op = src->hasAlpha && (inOp == RowOp_Blend || inOp == RowOp_BlendPremultiplied) ? inOp : RowOp_Copy;
    return "vek::gfx::RGB2YUVTransform<" + std::to_string(op) + ", " + src->className + ">";
  }
  if (!src || !dst || !kLinkedOps.count(inOp)) return "";
  return RowOpClass(inOp, *src, *dst);
}

TEST(RowTransformFactory, EveryRequestYieldsItsClassOrNull) {
  for (int src = -2; src <= 42; ++src)
    for (int dst = -2; dst <= 42; ++dst)
      for (int op = -1; op <= 8; ++op) {
        std::unique_ptr<VirtualRowTransform> transform(CreateRowTransform(src, dst, op));
        const std::string expected = ExpectedClass(src, dst, op);
        if (expected.empty()) {
          EXPECT_FALSE(transform) << src << " " << dst << " " << op;
          continue;
        }
        ASSERT_TRUE(transform) << src << " " << dst << " " << op;
        EXPECT_EQ(ClassName(*transform), expected);
        std::unique_ptr<VirtualRowTransform> clone(transform->Clone());
        ASSERT_TRUE(clone);
        EXPECT_EQ(ClassName(*clone), expected);
      }
}

TEST(RowTransformFactory, NamedCases) {
  auto name = [](int src, int dst, int op) {
    std::unique_ptr<VirtualRowTransform> t(CreateRowTransform(src, dst, op));
    return t ? ClassName(*t) : std::string("null");
  };
  const std::string bgra = FindPixelType(PixelFormat_BGRA)->className;
  const std::string rgba = FindPixelType(PixelFormat_RGBA)->className;
  const std::string rgb = FindPixelType(PixelFormat_RGB)->className;
  EXPECT_EQ(name(PixelFormat_BGRA, PixelFormat_RGBA, 7), "null");
  EXPECT_EQ(name(PixelFormat_BGRA, PixelFormat_RGBA, -1), "null");
  EXPECT_EQ(name(PixelFormat_BGRA, PixelFormat_YUV, 7), "vek::gfx::RGB2YUVTransform<0, " + bgra + ">");
  EXPECT_EQ(name(PixelFormat_YUV, PixelFormat_BGRA, 7), "vek::gfx::YUV2RGBTransform<" + bgra + ">");
  EXPECT_EQ(name(PixelFormat_RGB, PixelFormat_YUV, 1), "vek::gfx::RGB2YUVTransform<0, " + rgb + ">");
  EXPECT_EQ(name(PixelFormat_RGBA, PixelFormat_YUV, 1), "vek::gfx::RGB2YUVTransform<1, " + rgba + ">");
  EXPECT_EQ(name(PixelFormat_RGBA, PixelFormat_YUV, 6), "vek::gfx::RGB2YUVTransform<6, " + rgba + ">");
  EXPECT_EQ(name(PixelFormat_RGBA, PixelFormat_YUV, 3), "vek::gfx::RGB2YUVTransform<0, " + rgba + ">");
  EXPECT_EQ(name(PixelFormat_YUV, PixelFormat_YUV, 0), "null");
  EXPECT_EQ(name(PixelFormat_RGB, PixelFormat_RGB, 0),
            "vek::gfx::TVirtualRowOpTransform<0, " + rgb + ", " + rgb + ">");
  for (int other : {0, 3, 4, 11, 12, 13, 14, 15, 16, 25, 26, 28, 29, 30, 31, 35, 36, 37, 38, 39, 40, -5, 41}) {
    EXPECT_EQ(name(other, PixelFormat_YUV, 0), "null") << other;
    EXPECT_EQ(name(PixelFormat_YUV, other, 0), "null") << other;
    EXPECT_EQ(CreateYUV2RGBTransform(other), nullptr);
    EXPECT_EQ(CreateRGB2YUVTransform(other, 0), nullptr);
  }
  EXPECT_EQ(CreateYUV2RGBTransform(PixelFormat_YUV), nullptr);
  EXPECT_EQ(CreateRGB2YUVTransform(PixelFormat_YUV, 0), nullptr);
}

TEST(RowTransformFactory, ClonesAndOriginalsAreIndependent) {
  std::unique_ptr<VirtualRowTransform> original(CreateRowTransform(PixelFormat_BGRA, PixelFormat_RGB, RowOp_Copy));
  std::unique_ptr<VirtualRowTransform> clone(original->Clone());
  original.reset();
  const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out[6] = {};
  clone->TransformRow(src, out, 2);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{3, 2, 1, 7, 6, 5}));
}

TEST(RowTransformFactory, OneTransformServesSeveralThreads) {
  constexpr int kWidth = 1000, kRows = 64;
  std::vector<float> src(size_t(kWidth) * kRows * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = float(i % 1013) / 1000.0f;
  for (int op = RowOp_Copy; op <= RowOp_BlendPremultiplied; ++op) {
    std::unique_ptr<VirtualRowTransform> transform(CreateRowTransform(PixelFormat_RGBA32f, PixelFormat_BGRA, op));
    auto run = [&](std::vector<uint8_t>& out, int first, int step) {
      for (int y = first; y < kRows; y += step)
        transform->TransformRow(src.data() + size_t(y) * kWidth * 4, out.data() + size_t(y) * kWidth * 4, kWidth);
    };
    std::vector<uint8_t> serial(size_t(kWidth) * kRows * 4);
    for (size_t i = 0; i < serial.size(); ++i) serial[i] = uint8_t(i * 31);
    std::vector<uint8_t> parallel = serial;
    run(serial, 0, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { run(parallel, t, 8); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(serial, parallel) << "op " << op;
  }
}

}  // namespace
}  // namespace vek::gfx
