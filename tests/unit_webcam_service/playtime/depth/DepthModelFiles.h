// Model files for the depth estimators' tests, laid out byte by byte, and the frames they run on.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/unit_webcam_service/playtime/learning/StreamFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vek::gfx::testing {

using vek::testing::RecordBuilder;

// The rows of a one-byte image, one after another.
inline std::vector<uint8_t> Pixels(const Image& inImage) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y)
    out.insert(out.end(), inImage.GetRow(int(y)), inImage.GetRow(int(y)) + inImage.GetWidth());
  return out;
}

// A "YUY2" or 3-byte frame black but for white pixels on a grid of the given pitch from (0, 0).
inline Image GridFrame(int32_t inFormat, int inWidth, int inHeight, int inPitch) {
  Image frame(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const uint8_t v = x % inPitch == 0 && y % inPitch == 0 ? 255 : 0;
      if (inFormat == PixelFormat_YUY2) {
        row[2 * x] = v;  // Y; the chroma byte beside it is neutral
        row[2 * x + 1] = 128;
      } else {
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
      }
    }
  }
  return frame;
}

// The bytes as the text a temporary folder writes.
inline std::string AsText(const std::vector<uint8_t>& inBytes) { return std::string(inBytes.begin(), inBytes.end()); }

// Offers a good model file to the depth models' fuzzer, behind the byte that picks its reader
// (0 linear, 1 network, 2 eigen, 3 colour table, 4 feature model).
inline void AddDepthModelSeed(uint8_t inReader, const std::string& inName, const std::vector<uint8_t>& inBytes) {
  std::vector<uint8_t> seed{inReader};
  seed.insert(seed.end(), inBytes.begin(), inBytes.end());
  vek::testing::AddFuzzSeed("depthmodel", inName, seed);
}

// A transform record: sizes, then mean, offset and matrix (rows of the input size), each written
// when not empty.
inline RecordBuilder& AddTransform(RecordBuilder& ioRecord, int inInputs, int inOutputs,
                                   const std::vector<double>& inMean, const std::vector<double>& inOffset,
                                   const std::vector<double>& inMatrix) {
  ioRecord.Int(inInputs).Int(inOutputs);
  ioRecord.Int(inMean.empty() ? 0 : 1).Reals(inMean);
  ioRecord.Int(inOffset.empty() ? 0 : 1).Reals(inOffset);
  ioRecord.Int(inMatrix.empty() ? 0 : 1).Reals(inMatrix);
  return ioRecord;
}

// A linear model file; the counts as given, the values as many as given.
inline std::vector<uint8_t> LinearModel(const std::string& inName, int inMeans, int inOffsets,
                                        const std::vector<float>& inMean, const std::vector<float>& inOffset,
                                        int inRows, int inColumns, const std::vector<float>& inMatrix) {
  RecordBuilder record;
  record.Text("ZENGL").Text(inName).Byte(0).Int(inMeans).Int(inOffsets);
  for (float v : inMean) record.Float(v);
  for (float v : inOffset) record.Float(v);
  record.Int(inRows).Int(inColumns);
  for (float v : inMatrix) record.Float(v);
  return record.Get();
}

// An eigen-depth model of any kind; the tables as given (float kinds in 0..255 units).
struct EigenModelFile {
  char kind = '1';
  int32_t width = 0, height = 0, count = 0;
  std::vector<float> mean, colour, depth;  // colour: count x L, depth: count x W H, component by component
  std::vector<uint8_t> meanBytes, depthBytes, colourBytes;  // depth pixel-major, colour component-major
  std::vector<int32_t> sums;
  int32_t scale = 0;

  int64_t Length() const {
    const int64_t pixels = int64_t(width) * height;
    return kind == 'Y' ? pixels + 2 * int64_t((width + 1) / 2) * ((height + 1) / 2) : 3 * pixels;
  }
  std::vector<uint8_t> Bytes() const {
    RecordBuilder record;
    record.Text("ZEN").Byte(uint8_t(kind)).Int(width).Int(height).Int(count);
    if (kind == 'Q') {
      for (uint8_t v : meanBytes) record.Byte(v);
      for (uint8_t v : depthBytes) record.Byte(v);
      for (uint8_t v : colourBytes) record.Byte(v);
      for (int32_t v : sums) record.Int(v);
      record.Int(scale);
      return record.Get();
    }
    for (float v : mean) record.Float(v);
    const size_t length = size_t(Length()), pixels = size_t(width) * size_t(height);
    for (size_t j = 0; j * length < colour.size(); ++j) {
      for (size_t k = 0; k < length; ++k) record.Float(colour[j * length + k]);
      for (size_t p = 0; p < pixels && j * pixels + p < depth.size(); ++p) record.Float(depth[j * pixels + p]);
    }
    return record.Get();
  }
};

}  // namespace vek::gfx::testing
