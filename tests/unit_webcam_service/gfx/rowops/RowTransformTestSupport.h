// Helpers shared by the row-transform tests: the nineteen codes with their class names and sizes,
// a pixel builder, and the demangled class name of a transform.
#pragma once

#include "unit_webcam_service/gfx/rowops/VirtualRowTransform.h"
#include "vek/PixelFormat.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vek::gfx::testing {

struct PixelType {
  int code;
  const char* className;  // as the compiler spells the template instance
  int size;
  bool hasAlpha;
};

inline const std::vector<PixelType>& PixelTypes() {
  static const std::vector<PixelType> types = {
      {PixelFormat_RGBA, "vek::gfx::PixelRGBABase<unsigned char, 0, 1, 2, 3, 1, 4>", 4, true},
      {PixelFormat_RGB, "vek::gfx::PixelRGBABase<unsigned char, 0, 1, 2, -1, 2, 3>", 3, false},
      {PixelFormat_RGB565, "vek::gfx::PixelRGB565", 2, false},
      {PixelFormat_UInt8, "vek::gfx::PixelSingleChannel<unsigned char, 6, 0>", 1, false},
      {PixelFormat_UInt16, "vek::gfx::PixelSingleChannel<unsigned short, 7, 0>", 2, false},
      {PixelFormat_BGRA, "vek::gfx::PixelRGBABase<unsigned char, 2, 1, 0, 3, 8, 4>", 4, true},
      {PixelFormat_BGR, "vek::gfx::PixelRGBABase<unsigned char, 2, 1, 0, -1, 9, 3>", 3, false},
      {PixelFormat_Alpha8, "vek::gfx::PixelSingleChannel<unsigned char, 10, 1>", 1, true},
      {PixelFormat_RGBA16, "vek::gfx::PixelRGBABase<unsigned short, 0, 1, 2, 3, 18, 4>", 8, true},
      {PixelFormat_RGB16, "vek::gfx::PixelRGBABase<unsigned short, 0, 1, 2, -1, 19, 3>", 6, false},
      {PixelFormat_BGRA16, "vek::gfx::PixelRGBABase<unsigned short, 2, 1, 0, 3, 20, 4>", 8, true},
      {PixelFormat_BGR16, "vek::gfx::PixelRGBABase<unsigned short, 2, 1, 0, -1, 21, 3>", 6, false},
      {PixelFormat_Float32, "vek::gfx::PixelSingleChannelFloat<float, 22, 0>", 4, false},
      {PixelFormat_RGBA32f, "vek::gfx::PixelRGBAFloatBase<float, 0, 1, 2, 3, 23, 4>", 16, true},
      {PixelFormat_RGB32f, "vek::gfx::PixelRGBAFloatBase<float, 0, 1, 2, -1, 24, 3>", 12, false},
      {PixelFormat_Double64, "vek::gfx::PixelSingleChannelFloat<double, 27, 0>", 8, false},
      {PixelFormat_GreyAlpah32f, "vek::gfx::PixelRGBAFloatBase<float, 0, -1, -1, 1, 32, 2>", 8, true},
      {PixelFormat_2D32f, "vek::gfx::PixelRGBAFloatBase<float, 0, 1, -1, -1, 33, 2>", 8, false},
      {PixelFormat_GreyAlpah8, "vek::gfx::PixelRGBABase<unsigned char, 0, -1, -1, 1, 34, 2>", 2, true},
  };
  return types;
}

inline const PixelType* FindPixelType(int inCode) {
  for (const PixelType& t : PixelTypes())
    if (t.code == inCode) return &t;
  return nullptr;
}

// The dynamic class of a transform, demangled.
std::string ClassName(VirtualRowTransform& inTransform);

// Builds a pixel's bytes from its channel values in memory order, each stored in the format's own
// element type (8 or 16 bits, float or double; RGB565 takes one word).
std::vector<uint8_t> Pixel(int inCode, std::initializer_list<double> inChannels);

// Converts one pixel through CreateRowTransform and returns the destination bytes; the destination
// starts filled with inFill.
std::vector<uint8_t> Convert(int inSrc, int inDst, const std::vector<uint8_t>& inPixel, int inOp = 0,
                             uint8_t inFill = 0xA5);

// Applies operation inOp to one pixel over the destination pixel inBefore and returns the result.
std::vector<uint8_t> Apply(int inOp, int inSrc, const std::vector<uint8_t>& inPixel, int inDst,
                           std::vector<uint8_t> inBefore);

// A pixel's channels in memory order as doubles (RGB565 as its one word).
std::vector<double> Channels(int inCode, const std::vector<uint8_t>& inBytes);

// inCount random pixels of a type. Integer channels take the ends of their range often; float channels
// lie mostly a little around 0..1, with NaN, infinities, huge and negative values in the first half.
std::vector<uint8_t> RandomRow(const PixelType& inType, int inCount, std::mt19937& ioRandom);

// Equal bytes, or equal float values (NaN equal to NaN); inSignOfZero also tells 0.0 from -0.0.
bool SameChannels(int inCode, const uint8_t* inA, const uint8_t* inB, bool inSignOfZero = false);

// A reference rule for one pixel: rewrites the destination pixel at ioDst from the source pixel at inSrc.
using PixelRule = std::function<void(int inSrcCode, const uint8_t* inSrc, int inDstCode, uint8_t* ioDst)>;

// Runs operation inOp over every ordered pair of the nineteen types on random rows, in calls of uneven
// length, and expects every destination pixel to be what inRule makes of its prior value (float
// channels by value, NaN equal to NaN; inSignOfZero also tells 0.0 from -0.0). The bytes after the
// row stay untouched, and counts of 0 and -1 change nothing.
void ExpectEveryPairFollows(int inOp, const PixelRule& inRule, uint32_t inSeed, bool inSignOfZero);

// The values of a one-channel destination (UInt8, UInt16) or the RGB565 words that one source pixel
// changes under inOp, each tried alone.
std::vector<int> ChangedValues(int inOp, int inSrc, const std::vector<uint8_t>& inPixel, int inDst);

// One pixel of an operation with its expected destination channels in memory order.
struct GoldenCase {
  int op;
  int src;
  std::vector<uint8_t> pixel;
  int dst;
  std::vector<uint8_t> before;
  std::vector<double> expected;  // a NaN expects any NaN
};

void ExpectGoldenCases(const std::vector<GoldenCase>& inCases);

template <class T>
T Element(const std::vector<uint8_t>& inBytes, int inIndex) {
  T value;
  std::memcpy(&value, inBytes.data() + inIndex * sizeof(T), sizeof(T));
  return value;
}

}  // namespace vek::gfx::testing
