// Small ONNX networks written byte by byte for the tensor library's tests: a 1x1 convolution of
// the three input planes followed by a logistic, so every output pixel is
// 1 / (1 + exp(-(w0 r + w1 g + w2 b + bias))) of the input pixel (r, g, b in 0..1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::testing {

struct OnnxPixelNetwork {
  float mWeights[3] = {0.0f, 0.0f, 0.0f};
  float mBias = 0.0f;
  int mWidth = 16;
  int mHeight = 16;
  // With a second output channel the network answers two values a pixel (not a mask).
  bool mTwoChannels = false;
};

// The ONNX bytes (opset 11) of the network.
std::string WriteOnnxPixelNetwork(const OnnxPixelNetwork& inNetwork);

// A model file of the tensor library, unscrambled: "LVTF", version 1, and the named networks.
struct TensorModelRecord {
  std::string mName;
  int mWidth = 0;
  int mHeight = 0;
  std::string mOnnx;
};
std::string WriteTensorModelFile(const std::vector<TensorModelRecord>& inRecords, uint32_t inVersion = 1);

}  // namespace vek::testing
