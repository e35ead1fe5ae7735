// 255 times the logistic function of a one-channel score map, as bytes. Fixed point goes through a
// table of 65537 entries built on first use.
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/TensorOp.h"

#include <vector>

namespace vek {

class Sigmoid255Op : public TensorOp {
public:
  explicit Sigmoid255Op(const std::string& inName) : TensorOp(inName) {}

  // Empty for an input of more than one channel.
  TensorPtr RunFixedToBytes(TensorPtr inInput, TensorPtr* ioCache) override;
  TensorPtr RunToBytes(TensorPtr inInput, TensorPtr* ioCache) override;
  void ProcessRowsFixedToBytes(const Tensor& inInput, Tensor& ioOutput, int inThread) override;
  void ProcessRowsToBytes(const Tensor& inInput, Tensor& ioOutput, int inThread) override;

private:
  std::vector<uint8_t> mTable;
};

}  // namespace vek
