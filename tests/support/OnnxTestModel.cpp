#include "OnnxTestModel.h"

#include <cstring>

namespace vek::testing {

namespace {

// Protocol-buffer encoding, just what ONNX's messages need.
void Varint(std::string& ioOut, uint64_t inValue) {
  while (inValue >= 0x80) {
    ioOut += char(uint8_t(inValue) | 0x80);
    inValue >>= 7;
  }
  ioOut += char(uint8_t(inValue));
}
void Key(std::string& ioOut, int inField, int inWire) { Varint(ioOut, uint64_t(inField) << 3 | uint64_t(inWire)); }
void Int(std::string& ioOut, int inField, int64_t inValue) {
  Key(ioOut, inField, 0);
  Varint(ioOut, uint64_t(inValue));
}
void Bytes(std::string& ioOut, int inField, const std::string& inBytes) {
  Key(ioOut, inField, 2);
  Varint(ioOut, inBytes.size());
  ioOut += inBytes;
}

constexpr int kFloat = 1;

// A float tensor value-info of the given shape.
std::string ValueInfo(const std::string& inName, const std::vector<int64_t>& inShape) {
  std::string shape;
  for (int64_t d : inShape) {
    std::string dim;
    Int(dim, 1, d);
    Bytes(shape, 1, dim);
  }
  std::string tensor;
  Int(tensor, 1, kFloat);
  Bytes(tensor, 2, shape);
  std::string type;
  Bytes(type, 1, tensor);
  std::string info;
  Bytes(info, 1, inName);
  Bytes(info, 2, type);
  return info;
}

std::string FloatTensor(const std::string& inName, const std::vector<int64_t>& inShape,
                        const std::vector<float>& inValues) {
  std::string tensor;
  for (int64_t d : inShape) Int(tensor, 1, d);
  Int(tensor, 2, kFloat);
  Bytes(tensor, 8, inName);
  std::string raw(inValues.size() * 4, '\0');
  // Little-endian, as the machine is.
  std::memcpy(raw.data(), inValues.data(), raw.size());
  Bytes(tensor, 9, raw);
  return tensor;
}

// An attribute holding a list of integers.
std::string IntsAttribute(const std::string& inName, const std::vector<int64_t>& inValues) {
  constexpr int kInts = 7;
  std::string attribute;
  Bytes(attribute, 1, inName);
  for (int64_t v : inValues) Int(attribute, 8, v);
  Int(attribute, 20, kInts);
  return attribute;
}

std::string Node(const std::string& inType, const std::vector<std::string>& inInputs, const std::string& inOutput,
                 const std::vector<std::string>& inAttributes = {}) {
  std::string node;
  for (const std::string& input : inInputs) Bytes(node, 1, input);
  Bytes(node, 2, inOutput);
  Bytes(node, 3, inOutput);
  Bytes(node, 4, inType);
  for (const std::string& attribute : inAttributes) Bytes(node, 5, attribute);
  return node;
}

void UInt32(std::string& ioOut, uint32_t inValue) {
  for (int i = 0; i < 4; ++i) ioOut += char(uint8_t(inValue >> (8 * i)));
}

}  // namespace

std::string WriteOnnxPixelNetwork(const OnnxPixelNetwork& inNetwork) {
  const int outputs = inNetwork.mTwoChannels ? 2 : 1;
  std::vector<float> weights;
  std::vector<float> bias;
  for (int o = 0; o < outputs; ++o) {
    weights.insert(weights.end(), inNetwork.mWeights, inNetwork.mWeights + 3);
    bias.push_back(inNetwork.mBias);
  }
  std::string graph;
  Bytes(graph, 1, Node("Conv", {"input", "weights", "bias"}, "logits", {IntsAttribute("kernel_shape", {1, 1})}));
  Bytes(graph, 1, Node("Sigmoid", {"logits"}, "mask"));
  Bytes(graph, 2, "pixel_network");
  Bytes(graph, 5, FloatTensor("weights", {outputs, 3, 1, 1}, weights));
  Bytes(graph, 5, FloatTensor("bias", {outputs}, bias));
  Bytes(graph, 11, ValueInfo("input", {1, 3, inNetwork.mHeight, inNetwork.mWidth}));
  Bytes(graph, 12, ValueInfo("mask", {1, outputs, inNetwork.mHeight, inNetwork.mWidth}));
  std::string opset;
  Bytes(opset, 1, "");
  Int(opset, 2, 11);
  std::string model;
  Int(model, 1, 6);
  Bytes(model, 2, "vek-test");
  Bytes(model, 7, graph);
  Bytes(model, 8, opset);
  return model;
}

std::string WriteTensorModelFile(const std::vector<TensorModelRecord>& inRecords, uint32_t inVersion) {
  std::string file = "LVTF";
  UInt32(file, inVersion);
  UInt32(file, uint32_t(inRecords.size()));
  for (const TensorModelRecord& record : inRecords) {
    std::string name = record.mName.substr(0, 16);
    name.resize(16, '\0');
    file += name;
    UInt32(file, uint32_t(record.mWidth));
    UInt32(file, uint32_t(record.mHeight));
    UInt32(file, uint32_t(record.mOnnx.size()));
    file += record.mOnnx;
  }
  return file;
}

}  // namespace vek::testing
