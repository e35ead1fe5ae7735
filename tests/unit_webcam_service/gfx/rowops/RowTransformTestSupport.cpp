#include "tests/unit_webcam_service/gfx/rowops/RowTransformTestSupport.h"

#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <typeinfo>

namespace vek::gfx::testing {

std::string ClassName(VirtualRowTransform& inTransform) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(inTransform).name(), nullptr, nullptr, &status);
  std::string result = status == 0 ? name : typeid(inTransform).name();
  std::free(name);
  // The demangler separates closing brackets ("> >"); the names are compared in the C++11 spelling.
  for (size_t at; (at = result.find("> >")) != std::string::npos;) result.erase(at + 1, 1);
  return result;
}

std::vector<uint8_t> Pixel(int inCode, std::initializer_list<double> inChannels) {
  std::vector<uint8_t> bytes;
  auto put = [&bytes](const auto& v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof(v));
  };
  const int type = GetPixelFormatChannelType(inCode);
  for (double c : inChannels) {
    if (inCode == PixelFormat_RGB565 || type == PixelChannelType_UInt16) put(uint16_t(c));
    else if (type == PixelChannelType_UInt8) put(uint8_t(c));
    else if (type == PixelChannelType_Float32) put(float(c));
    else if (type == PixelChannelType_Float64) put(c);
    else throw std::invalid_argument("no pixel class");
  }
  return bytes;
}

std::vector<uint8_t> Convert(int inSrc, int inDst, const std::vector<uint8_t>& inPixel, int inOp, uint8_t inFill) {
  std::unique_ptr<VirtualRowTransform> transform(CreateRowTransform(inSrc, inDst, inOp));
  if (!transform) throw std::invalid_argument("no transform");
  const int size = inDst == PixelFormat_YUV ? 3 : FindPixelType(inDst)->size;
  std::vector<uint8_t> out(size, inFill);
  transform->TransformRow(inPixel.data(), out.data(), 1);
  return out;
}

std::vector<uint8_t> Apply(int inOp, int inSrc, const std::vector<uint8_t>& inPixel, int inDst,
                           std::vector<uint8_t> inBefore) {
  std::unique_ptr<VirtualRowTransform> transform(CreateRowTransform(inSrc, inDst, inOp));
  if (!transform) throw std::invalid_argument("no transform");
  transform->TransformRow(inPixel.data(), inBefore.data(), 1);
  return inBefore;
}

std::vector<double> Channels(int inCode, const std::vector<uint8_t>& inBytes) {
  std::vector<double> values;
  const int type = GetPixelFormatChannelType(inCode);
  const int count = inCode == PixelFormat_RGB565 ? 1 : GetPixelFormatChannelCount(inCode);
  for (int i = 0; i < count; ++i) {
    if (inCode == PixelFormat_RGB565 || type == PixelChannelType_UInt16) values.push_back(Element<uint16_t>(inBytes, i));
    else if (type == PixelChannelType_UInt8) values.push_back(inBytes[i]);
    else if (type == PixelChannelType_Float32) values.push_back(Element<float>(inBytes, i));
    else values.push_back(Element<double>(inBytes, i));
  }
  return values;
}

std::vector<uint8_t> RandomRow(const PixelType& inType, int inCount, std::mt19937& ioRandom) {
  const int type = GetPixelFormatChannelType(inType.code);
  std::vector<uint8_t> row;
  if (type == PixelChannelType_UInt8 || type == PixelChannelType_UInt16 || inType.code == PixelFormat_RGB565) {
    for (int i = 0; i < inCount * inType.size; ++i) row.push_back(uint8_t(ioRandom()));
    // Weights and values at the ends of the range are the interesting ones: put them in often.
    for (int i = 0; i < inCount * inType.size; i += 3)
      if (ioRandom() % 4 == 0) row[i] = ioRandom() % 2 ? 0xFF : 0;
    return row;
  }
  const double specials[] = {0.0, 1.0, 0.5, -0.5, 1.5, 2.0, -1.0, 4.0, 1e30, -1e30,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
  std::uniform_real_distribution<double> inRange(-0.1, 1.1);
  const int channels = GetPixelFormatChannelCount(inType.code);
  for (int i = 0; i < inCount * channels; ++i) {
    // Odd values in the first half only, so that long runs of ordinary values follow.
    const bool special = i < inCount * channels / 2 && ioRandom() % 5 == 0;
    const double x = special ? specials[ioRandom() % std::size(specials)] : inRange(ioRandom);
    const std::vector<uint8_t> bytes = Pixel(inType.code, {x});
    row.insert(row.end(), bytes.begin(), bytes.end());
  }
  return row;
}

bool SameChannels(int inCode, const uint8_t* inA, const uint8_t* inB, bool inSignOfZero) {
  const int size = FindPixelType(inCode)->size;
  if (std::memcmp(inA, inB, size) == 0) return true;
  const int type = GetPixelFormatChannelType(inCode);
  if (type != PixelChannelType_Float32 && type != PixelChannelType_Float64) return false;
  const int step = type == PixelChannelType_Float32 ? 4 : 8;
  for (int i = 0; i < size; i += step) {
    double x, y;
    if (step == 4) {
      float f, g;
      std::memcpy(&f, inA + i, 4);
      std::memcpy(&g, inB + i, 4);
      x = f;
      y = g;
    } else {
      std::memcpy(&x, inA + i, 8);
      std::memcpy(&y, inB + i, 8);
    }
    if (std::isnan(x) && std::isnan(y)) continue;
    if (x != y || (inSignOfZero && std::signbit(x) != std::signbit(y))) return false;
  }
  return true;
}

void ExpectEveryPairFollows(int inOp, const PixelRule& inRule, uint32_t inSeed, bool inSignOfZero) {
  constexpr int kCount = 2048;
  std::mt19937 random{inSeed};
  for (const PixelType& s : PixelTypes()) {
    const std::vector<uint8_t> src = RandomRow(s, kCount, random);
    for (const PixelType& d : PixelTypes()) {
      SCOPED_TRACE(std::string("op ") + std::to_string(inOp) + ", " + GetPixelFormatInfo(s.code).name + " onto " +
                   GetPixelFormatInfo(d.code).name);
      std::unique_ptr<VirtualRowTransform> t(CreateRowTransform(s.code, d.code, inOp));
      ASSERT_TRUE(t);
      const std::vector<uint8_t> before = RandomRow(d, kCount, random);
      std::vector<uint8_t> out = before;
      out.resize(out.size() + 8, 0xCD);
      // Uneven calls, so that block kernels meet their tails and odd starting points.
      int done = 0;
      for (int count : {3, 17, kCount - 20}) {
        t->TransformRow(src.data() + size_t(done) * s.size, out.data() + size_t(done) * d.size, count);
        done += count;
      }
      std::vector<uint8_t> expected = before;
      for (int i = 0; i < kCount; ++i)
        inRule(s.code, src.data() + size_t(i) * s.size, d.code, expected.data() + size_t(i) * d.size);
      int mismatches = 0;
      for (int i = 0; i < kCount && mismatches < 3; ++i)
        if (!SameChannels(d.code, out.data() + size_t(i) * d.size, expected.data() + size_t(i) * d.size,
                          inSignOfZero)) {
          ++mismatches;
          ADD_FAILURE() << "pixel " << i;
        }
      for (size_t i = size_t(kCount) * d.size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD);
      std::vector<uint8_t> untouched = before;
      for (int count : {0, -1}) t->TransformRow(src.data(), untouched.data(), count);
      EXPECT_EQ(untouched, before);
    }
  }
}

std::vector<int> ChangedValues(int inOp, int inSrc, const std::vector<uint8_t>& inPixel, int inDst) {
  std::unique_ptr<VirtualRowTransform> transform(CreateRowTransform(inSrc, inDst, inOp));
  std::vector<int> changed;
  if (!transform) return changed;
  const int values = inDst == PixelFormat_UInt8 ? 256 : 65536;
  for (int v = 0; v < values; ++v) {
    uint8_t bytes[2] = {uint8_t(v), uint8_t(v >> 8)};  // little-endian words
    transform->TransformRow(inPixel.data(), bytes, 1);
    if ((bytes[0] | (values == 256 ? 0 : bytes[1] << 8)) != v) changed.push_back(v);
  }
  return changed;
}

void ExpectGoldenCases(const std::vector<GoldenCase>& inCases) {
  for (const GoldenCase& c : inCases) {
    SCOPED_TRACE(std::string("op ") + std::to_string(c.op) + ", " + GetPixelFormatInfo(c.src).name + " onto " +
                 GetPixelFormatInfo(c.dst).name);
    const std::vector<double> got = Channels(c.dst, Apply(c.op, c.src, c.pixel, c.dst, c.before));
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (std::isnan(c.expected[i])) EXPECT_TRUE(std::isnan(got[i])) << "channel " << i;
      else EXPECT_EQ(got[i], c.expected[i]) << "channel " << i;
    }
  }
}

}  // namespace vek::gfx::testing
