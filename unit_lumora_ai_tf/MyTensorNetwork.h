// The tensor library's network: person segmentation by the networks of the model file, run on
// OpenCV's dnn module. The model file may hold several networks for different input shapes; each
// frame goes to one of its own orientation (wider than tall, or not) with the nearest aspect,
// stretched to its input, and the answer is stretched back to the frame.
#pragma once

#include "unit_webcam_service/playtime/core/TensorNetwork.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <string>
#include <vector>

namespace lumora::tf {

class MyTensorNetwork : public vek::gfx::TensorNetwork {
public:
  // Frames larger than this on a side are refused: the record comes from another module.
  static constexpr int kMaxFrameSide = 16384;
  // The engine's padding: fewer than 32 rows and columns of this grey.
  static constexpr uint8_t kBorderLevel = 120;
  static constexpr int kMaxBorder = 31;

  MyTensorNetwork() = default;

  bool Load(vek::gfx::ITensorflowData* inData) override;
  const vek::gfx::TensorResultRecord* Run(const vek::gfx::TensorImageRecord* inImage) override;
  void Release() override;

  // The network a frame of that size goes to, or -1 before a model is loaded.
  int ChooseNetwork(int inWidth, int inHeight) const;
  // The frame without the padding rows on top and columns on the right (at least one pixel).
  static cv::Rect FindPicture(const vek::gfx::TensorImageRecord& inImage);

private:
  ~MyTensorNetwork() override = default;

  struct Network {
    std::string mName;
    int mInputWidth = 0;
    int mInputHeight = 0;
    cv::dnn::Net mNet;
  };

  bool LoadNetworks(const std::vector<uint8_t>& inModel, std::string* outReason);

  std::vector<Network> mNetworks;
  cv::Mat mResized;
  cv::Mat mBlob;
  cv::Mat mMask;
  cv::Mat mOutput;
  vek::gfx::TensorResultRecord mResult;
};

}  // namespace lumora::tf
