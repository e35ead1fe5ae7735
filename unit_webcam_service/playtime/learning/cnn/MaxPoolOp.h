// Max pooling over a square window: positions outside the input take no part.
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/TensorOp.h"

namespace vek {

class MaxPoolOp : public TensorOp {
public:
  MaxPoolOp(const std::string& inName, int32_t inWindow, int32_t inStride, bool inSame)
      : TensorOp(inName), mStride(inStride), mWindow(inWindow), mSamePadding(inSame ? 1 : 0) {}

  TensorPtr RunFixed(TensorPtr inInput, TensorPtr* ioCache) override;
  TensorPtr Run(TensorPtr inInput, TensorPtr* ioCache) override;
  void ProcessRowsFixed(const Tensor& inInput, Tensor& ioOutput, int inThread) override;
  void ProcessRows(const Tensor& inInput, Tensor& ioOutput, int inThread) override;

private:
  bool OutputGeometry(const Tensor& inInput, int32_t outShape[4], int32_t* outPadTop, int32_t* outPadLeft) const;
  template <class T, class Fold>
  void PoolRows(const Tensor& inInput, Tensor& ioOutput, Fold inFold);

  int32_t mStride;
  int32_t mWindow;
  int32_t mSamePadding;
};

}  // namespace vek
