#include "unit_lumora_ai_tf/MyTensorNetwork.h"

#include "unit_lumora_ai_tf/TensorModelFile.h"

#include "vek/Diagnostics.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <exception>
#include <limits>

namespace lumora::tf {

bool MyTensorNetwork::Load(vek::gfx::ITensorflowData* inData) {
  mNetworks.clear();
  if (!inData) return false;
  // The stream hands its bytes out in chunks (ours in one); gather them whatever the count.
  std::vector<uint8_t> model;
  const void* chunk = nullptr;
  int length = 0;
  while (inData->NextChunk(&chunk, &length)) {
    if (!chunk || length <= 0) break;
    const auto* bytes = static_cast<const uint8_t*>(chunk);
    model.insert(model.end(), bytes, bytes + length);
  }
  std::string reason;
  if (!LoadNetworks(model, &reason)) {
    vek::DebugPrint("LumoraAiTf: the model was not loaded: %s\n", reason.c_str());
    mNetworks.clear();
    return false;
  }
  return true;
}

bool MyTensorNetwork::LoadNetworks(const std::vector<uint8_t>& inModel, std::string* outReason) {
  TensorModelFile file;
  if (!file.Parse(inModel.data(), inModel.size(), outReason)) return false;
  for (const TensorModelEntry& entry : file.Entries()) {
    Network network;
    network.mName = entry.mName;
    network.mInputWidth = entry.mInputWidth;
    network.mInputHeight = entry.mInputHeight;
    try {
      network.mNet = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(entry.mNetwork), entry.mNetworkSize);
      if (network.mNet.empty()) {
        *outReason = "network \"" + entry.mName + "\" is empty";
        return false;
      }
      network.mNet.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
      network.mNet.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
      // A network that does not answer its own input size with one value per pixel is not ours.
      const cv::Mat probe(network.mInputHeight, network.mInputWidth, CV_8UC3, cv::Scalar(120, 120, 120));
      const cv::Mat blob = cv::dnn::blobFromImage(probe, 1.0 / 255.0);
      network.mNet.setInput(blob);
      const cv::Mat out = network.mNet.forward();
      if (out.total() != size_t(network.mInputWidth) * size_t(network.mInputHeight) || out.depth() != CV_32F) {
        *outReason = "network \"" + entry.mName + "\" answers " + std::to_string(out.total()) +
                     " values for an input of " + std::to_string(network.mInputWidth) + "x" +
                     std::to_string(network.mInputHeight);
        return false;
      }
    } catch (const std::exception& e) {
      *outReason = "network \"" + entry.mName + "\" is not readable: " + e.what();
      return false;
    }
    mNetworks.push_back(std::move(network));
  }
  return true;
}

int MyTensorNetwork::ChooseNetwork(int inWidth, int inHeight) const {
  // A frame wider than tall goes to a network of that shape (the landscape one even for 4:3, which
  // measured closer to the networks' own choice), otherwise to one that is not; among those, the
  // nearest aspect by ratio.
  int best = -1;
  bool bestMatches = false;
  double bestDistance = std::numeric_limits<double>::max();
  const bool wide = inWidth > inHeight;
  const double aspect = std::log(double(inWidth) / double(inHeight));
  for (size_t i = 0; i < mNetworks.size(); ++i) {
    const Network& network = mNetworks[i];
    const bool matches = (network.mInputWidth > network.mInputHeight) == wide;
    const double distance = std::fabs(aspect - std::log(double(network.mInputWidth) / double(network.mInputHeight)));
    if (best < 0 || (matches && !bestMatches) || (matches == bestMatches && distance < bestDistance)) {
      best = int(i);
      bestMatches = matches;
      bestDistance = distance;
    }
  }
  return best;
}

const vek::gfx::TensorResultRecord* MyTensorNetwork::Run(const vek::gfx::TensorImageRecord* inImage) {
  if (!inImage || !inImage->mPixels || inImage->mBatch != 1 || inImage->mWidth <= 0 || inImage->mHeight <= 0 ||
      inImage->mWidth > kMaxFrameSide || inImage->mHeight > kMaxFrameSide ||
      inImage->mStride < 3 * inImage->mWidth) {
    return nullptr;
  }
  // The engine hands frames padded to multiples of 32 with grey rows on top and grey columns on
  // the right; fed to the network they would squeeze the picture it sees, so they are left out
  // and answered as background.
  const cv::Rect picture = FindPicture(*inImage);
  const int which = ChooseNetwork(picture.width, picture.height);
  if (which < 0) return nullptr;
  Network& network = mNetworks[size_t(which)];
  try {
    // OpenCV takes no const pixels; nothing writes through this header.
    const cv::Mat whole(inImage->mHeight, inImage->mWidth, CV_8UC3, const_cast<uint8_t*>(inImage->mPixels),
                        size_t(inImage->mStride));
    const cv::Mat frame = whole(picture);
    const cv::Size input(network.mInputWidth, network.mInputHeight);
    const cv::Mat* source = &frame;
    if (frame.size() != input) {
      cv::resize(frame, mResized, input, 0.0, 0.0, cv::INTER_LINEAR);
      source = &mResized;
    }
    // The frame is RGB already, as the networks take it, scaled to 0..1.
    cv::dnn::blobFromImage(*source, mBlob, 1.0 / 255.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
    network.mNet.setInput(mBlob);
    const cv::Mat out = network.mNet.forward();
    if (out.total() != size_t(input.area()) || out.depth() != CV_32F) return nullptr;
    const cv::Mat probability(input, CV_32F, const_cast<float*>(out.ptr<float>()));
    if (picture.size() != input) {
      cv::resize(probability, mMask, picture.size(), 0.0, 0.0, cv::INTER_LINEAR);
    } else {
      probability.copyTo(mMask);
    }
    mOutput.create(inImage->mHeight, inImage->mWidth, CV_8U);
    mOutput.setTo(cv::Scalar(0));
    cv::Mat inside = mOutput(picture);
    mMask.convertTo(inside, CV_8U, 255.0);
  } catch (const std::exception& e) {
    vek::DebugPrint("LumoraAiTf: the network failed on a %dx%d frame: %s\n", inImage->mWidth, inImage->mHeight,
                    e.what());
    return nullptr;
  }
  mResult.mOutput = mOutput.ptr<uint8_t>();
  mResult.mStride = int32_t(mOutput.step[0]);
  return &mResult;
}

cv::Rect MyTensorNetwork::FindPicture(const vek::gfx::TensorImageRecord& inImage) {
  const int width = inImage.mWidth;
  const int height = inImage.mHeight;
  auto isBorder = [&](int inY, int inX0, int inX1) {
    const uint8_t* row = inImage.mPixels + ptrdiff_t(inY) * inImage.mStride;
    for (int i = 3 * inX0; i < 3 * inX1; ++i)
      if (row[i] != kBorderLevel) return false;
    return true;
  };
  int top = 0;
  while (top < kMaxBorder && top + 1 < height && isBorder(top, 0, width)) ++top;
  int right = 0;
  while (right < kMaxBorder && right + 1 < width) {
    const int x = width - 1 - right;
    bool column = true;
    for (int y = top; y < height && column; ++y) column = isBorder(y, x, x + 1);
    if (!column) break;
    ++right;
  }
  return cv::Rect(0, top, width - right, height - top);
}

void MyTensorNetwork::Release() { delete this; }

}  // namespace lumora::tf
