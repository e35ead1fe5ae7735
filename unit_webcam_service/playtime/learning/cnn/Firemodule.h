// The fire module of the network's encoder: a 1x1 squeeze convolution feeding a 1x1 and a 3x3
// expand convolution whose outputs are joined along the channels (1x1 channels first).
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/TensorOp.h"

namespace vek {

class Conv2DOp;
class ConcatChannelsOp;
class SqueezeNetController;

class Firemodule : public TensorOp {
public:
  // Name code of fire modules, and of their concatenations (a format taking the fire index).
  static constexpr int kNameCode = 20;
  static constexpr int kConcatNameCode = 21;

  // Reads squeeze, expand 1x1 and expand 3x3 from the controller; null when one cannot be read.
  static Firemodule* Create(int inFireIndex, SqueezeNetController& inController);
  ~Firemodule() override;

  TensorPtr RunFixed(TensorPtr inInput, TensorPtr* ioCache) override;
  TensorPtr Run(TensorPtr inInput, TensorPtr* ioCache) override;
  bool Write(IStream& inStream, bool inWithNames) override;

  const Conv2DOp* GetSqueeze() const { return mSqueeze; }
  const Conv2DOp* GetExpand1() const { return mExpand1; }
  const Conv2DOp* GetExpand3() const { return mExpand3; }

private:
  Firemodule(const std::string& inName, int inFireIndex, SqueezeNetController& inController);

  int32_t mFireIndex;
  TensorPtr mFloatExpand1;
  TensorPtr mFloatExpand3;
  TensorPtr mFloatSqueeze;
  TensorPtr mFloatConcat;
  TensorPtr mFixedExpand1;
  TensorPtr mFixedExpand3;
  TensorPtr mFixedSqueeze;
  TensorPtr mFixedConcat;
  Conv2DOp* mSqueeze = nullptr;
  Conv2DOp* mExpand1 = nullptr;
  Conv2DOp* mExpand3 = nullptr;
  ConcatChannelsOp* mConcat = nullptr;
  SqueezeNetController* mController;
};

}  // namespace vek
