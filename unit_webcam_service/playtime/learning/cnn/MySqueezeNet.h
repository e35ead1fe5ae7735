// The network's fixed graph: a SqueezeNet encoder (one convolution, four max pools, eight fire
// modules) and a decoder of two x2 upsampling convolutions with skip connections, then a bilinear
// resize to the input size and the sigmoid to bytes.
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/SqueezeNet.h"

#include <vector>

namespace vek {

class BilinearOp;
class Conv2DOp;
class Firemodule;
class MaxPoolOp;
class Sigmoid255Op;
class TensorOp;
template <int ReLU>
class AddTensorsOp;

class MySqueezeNet : public SqueezeNet {
public:
  static constexpr int kCacheSlots = 16;
  static constexpr int kInputMean = 120;

  ~MySqueezeNet() override;

  TensorPtr Run(TensorPtr inInput, bool inFixedPoint) override;
  bool Save(const char* inPath, bool inWithNames) override;

private:
  friend std::unique_ptr<SqueezeNet> CreateSqueezeNet(SqueezeNetController* inController);
  explicit MySqueezeNet(SqueezeNetController* inController) : mController(inController) {}
  // The layers in creation order; false when the model cannot give them.
  bool Build();
  template <class Op>
  Op* Keep(Op* inLayer);
  Conv2DOp* NextConvolution(int inKernel, int inStride, bool inSame, int inInputs, int inOutputs, int inShift);
  Firemodule* NextFire(int inIndex, int inInputs, int inSqueeze, int inExpand);
  // The forward pass; a step without a result ends it with no output.
  TensorPtr Forward(TensorPtr inInput, bool inFixedPoint);
  TensorPtr Step(TensorOp* inLayer, TensorPtr inInput, TensorPtr* ioCache, bool inFixedPoint, int inPoint);
  void Observe(const TensorPtr& inTensor, bool inFixedPoint, int inPoint);

  std::vector<TensorOp*> mLayers;
  Conv2DOp* mConv1 = nullptr;
  MaxPoolOp* mPool1 = nullptr;
  MaxPoolOp* mPool2 = nullptr;
  MaxPoolOp* mPool3 = nullptr;
  Conv2DOp* mHeadConvA = nullptr;
  Conv2DOp* mHeadConvB = nullptr;
  Conv2DOp* mUpConv1 = nullptr;
  Conv2DOp* mSkipConv1 = nullptr;
  AddTensorsOp<0>* mAdd1 = nullptr;
  Conv2DOp* mUpConv2 = nullptr;
  Conv2DOp* mSkipConv2 = nullptr;
  AddTensorsOp<1>* mAdd2 = nullptr;
  Conv2DOp* mScoreConv = nullptr;
  BilinearOp* mResize = nullptr;
  Sigmoid255Op* mSigmoid = nullptr;
  Firemodule* mFire[8] = {};
  MaxPoolOp* mPool4 = nullptr;
  TensorPtr mFixedCache[kCacheSlots];
  TensorPtr mFloatCache[kCacheSlots];
  TensorPtr mOutput;
  SqueezeNetController* mController;
};

}  // namespace vek
