// person-model-run: runs an ONNX network through OpenCV's dnn module, the runtime the outside tensor
// library uses, so the converter's tests judge the network where it will run. The model is read
// from memory as the library reads it; input and output are raw little-endian float32 NCHW.
//
// usage: person-model-run MODEL.onnx INPUT.f32 N C H W OUTPUT.f32
// Prints the output's shape (one line, sizes separated by spaces).
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kUsage = 1;
constexpr int kFailed = 2;
// An input larger than this is refused rather than allocated.
constexpr int64_t kMostElements = int64_t(1) << 28;

bool ReadFile(const char* inPath, std::vector<char>& outBytes) {
  std::ifstream in(inPath, std::ios::binary);
  if (!in) return false;
  outBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool ParseSize(const char* inText, int& outValue) {
  char* end = nullptr;
  const long value = std::strtol(inText, &end, 10);
  if (end == inText || *end != '\0' || value < 1 || value > 65536) return false;
  outValue = int(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::cerr << "usage: person-model-run MODEL.onnx INPUT.f32 N C H W OUTPUT.f32\n";
    return kUsage;
  }
  int dims[4];
  for (int i = 0; i < 4; ++i) {
    if (!ParseSize(argv[3 + i], dims[i])) {
      std::cerr << "person-model-run: size '" << argv[3 + i] << "' is not a number from 1 to 65536\n";
      return kUsage;
    }
  }
  const int64_t count = int64_t(dims[0]) * dims[1] * dims[2] * dims[3];
  if (count > kMostElements) {
    std::cerr << "person-model-run: an input of " << count << " values is too large\n";
    return kUsage;
  }

  std::vector<char> model;
  if (!ReadFile(argv[1], model) || model.empty()) {
    std::cerr << "person-model-run: cannot read the model " << argv[1] << "\n";
    return kFailed;
  }
  std::vector<char> input;
  if (!ReadFile(argv[2], input)) {
    std::cerr << "person-model-run: cannot read the input " << argv[2] << "\n";
    return kFailed;
  }
  if (int64_t(input.size()) != count * int64_t(sizeof(float))) {
    std::cerr << "person-model-run: the input holds " << input.size() << " bytes, not " << count * sizeof(float)
              << " for " << dims[0] << "x" << dims[1] << "x" << dims[2] << "x" << dims[3] << " floats\n";
    return kFailed;
  }

  try {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(model.data(), model.size());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    cv::Mat blob(4, dims, CV_32F);
    std::copy(input.begin(), input.end(), reinterpret_cast<char*>(blob.ptr<float>()));
    net.setInput(blob);
    cv::Mat result = net.forward();
    if (result.type() != CV_32F || !result.isContinuous()) {
      std::cerr << "person-model-run: the network's output is not a dense float tensor\n";
      return kFailed;
    }
    std::ofstream out(argv[7], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.ptr<float>()), std::streamsize(result.total() * sizeof(float)));
    out.close();
    if (!out) {
      std::cerr << "person-model-run: cannot write " << argv[7] << "\n";
      return kFailed;
    }
    for (int i = 0; i < result.dims; ++i) std::cout << (i ? " " : "") << result.size[i];
    std::cout << "\n";
  } catch (const cv::Exception& e) {
    std::cerr << "person-model-run: OpenCV refused the network: " << e.what() << "\n";
    return kFailed;
  }
  return 0;
}
