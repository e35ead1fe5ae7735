#include "unit_webcam_service/playtime/learning/cnn/MySqueezeNet.h"

#include "unit_webcam_service/playtime/learning/cnn/AddTensorsOp.h"
#include "unit_webcam_service/playtime/learning/cnn/BilinearOp.h"
#include "unit_webcam_service/playtime/learning/cnn/Conv2DOp.h"
#include "unit_webcam_service/playtime/learning/cnn/Firemodule.h"
#include "unit_webcam_service/playtime/learning/cnn/MaxPoolOp.h"
#include "unit_webcam_service/playtime/learning/cnn/Sigmoid255Op.h"
#include "unit_webcam_service/playtime/learning/cnn/SqueezeNetController.h"
#include "unit_webcam_service/playtime/learning/cnn/TensorConversions.h"
#include "vek/IFileStream.h"

#include <cstdio>
#include <new>

namespace vek {

namespace {

// Name codes of the layers that are not read from the model.
enum NameCode { kPool1 = 22, kPool2 = 23, kPool3 = 24, kPool4 = 25, kAdd1 = 30, kAdd2 = 31, kResize = 32, kSigmoid = 33 };

// The fire modules: index, input channels, squeeze channels, channels of each expand branch.
struct FireShape {
  int mIndex, mInputs, mSqueeze, mExpand;
};
constexpr FireShape kFires[8] = {{2, 64, 16, 64},   {3, 128, 16, 64},  {4, 128, 32, 128}, {5, 256, 32, 128},
                                 {6, 256, 48, 192}, {7, 384, 48, 192}, {8, 384, 64, 256}, {9, 512, 64, 256}};

bool Fits(const Conv2DOp* inLayer, int inKernel, int inStride, bool inSame, int inInputs, int inOutputs, int inShift) {
  if (!inLayer) return false;
  // Padding changes nothing for a 1x1 window at stride 1, so only larger windows are held to it.
  const bool paddingMatters = inKernel > 1 || inStride > 1;
  return inLayer->GetKernelWidth() == inKernel && inLayer->GetKernelHeight() == inKernel &&
         inLayer->GetStride() == inStride && (!paddingMatters || inLayer->IsSamePadding() == inSame) &&
         inLayer->GetInputChannels() == inInputs && inLayer->GetOutputChannels() == inOutputs &&
         inLayer->GetUpsamplingShift() == inShift;
}

const char kDoesNotFit[] = "SqueezeNet - model does not fit the network.\n";

}  // namespace

std::unique_ptr<SqueezeNet> CreateSqueezeNet(SqueezeNetController* inController) {
  if (!inController) return nullptr;
  MySqueezeNet* raw = new (std::nothrow) MySqueezeNet(inController);
  if (!raw) {
    delete inController;
    return nullptr;
  }
  std::unique_ptr<MySqueezeNet> net(raw);
  if (!net->Build()) return nullptr;
  inController->EndOfModel();
  return net;
}

MySqueezeNet::~MySqueezeNet() {
  delete mController;
  for (TensorOp* layer : mLayers) delete layer;
}

template <class Op>
Op* MySqueezeNet::Keep(Op* inLayer) {
  if (inLayer) mLayers.push_back(inLayer);
  return inLayer;
}

Conv2DOp* MySqueezeNet::NextConvolution(int inKernel, int inStride, bool inSame, int inInputs, int inOutputs,
                                        int inShift) {
  Conv2DOp* layer = Keep(mController->ReadConvolution());
  if (layer && !Fits(layer, inKernel, inStride, inSame, inInputs, inOutputs, inShift)) {
    std::fputs(kDoesNotFit, stdout);
    std::fflush(stdout);
    return nullptr;
  }
  return layer;
}

Firemodule* MySqueezeNet::NextFire(int inIndex, int inInputs, int inSqueeze, int inExpand) {
  Firemodule* fire = Keep(Firemodule::Create(inIndex, *mController));
  if (fire && !(Fits(fire->GetSqueeze(), 1, 1, false, inInputs, inSqueeze, 0) &&
                Fits(fire->GetExpand1(), 1, 1, false, inSqueeze, inExpand, 0) &&
                Fits(fire->GetExpand3(), 3, 1, true, inSqueeze, inExpand, 0))) {
    std::fputs(kDoesNotFit, stdout);
    std::fflush(stdout);
    return nullptr;
  }
  return fire;
}

bool MySqueezeNet::Build() {
  SqueezeNetController& c = *mController;
  if (!(mConv1 = NextConvolution(3, 2, false, 3, 64, 0))) return false;
  if (!(mPool1 = Keep(new (std::nothrow) MaxPoolOp(c.GetName(kPool1), 3, 2, true)))) return false;
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !(mPool2 = Keep(new (std::nothrow) MaxPoolOp(c.GetName(kPool2), 3, 2, true)))) return false;
    if (i == 4 && !(mPool3 = Keep(new (std::nothrow) MaxPoolOp(c.GetName(kPool3), 3, 2, true)))) return false;
    const FireShape& f = kFires[i];
    if (!(mFire[i] = NextFire(f.mIndex, f.mInputs, f.mSqueeze, f.mExpand))) return false;
  }
  if (!(mPool4 = Keep(new (std::nothrow) MaxPoolOp(c.GetName(kPool4), 2, 2, true)))) return false;
  if (!(mHeadConvA = NextConvolution(5, 1, true, 512, 64, 0))) return false;
  if (!(mHeadConvB = NextConvolution(1, 1, true, 64, 64, 0))) return false;
  if (!(mUpConv1 = NextConvolution(4, 1, true, 64, 64, 1))) return false;
  if (!(mSkipConv1 = NextConvolution(1, 1, true, 256, 64, 0))) return false;
  if (!(mUpConv2 = NextConvolution(4, 1, true, 64, 16, 1))) return false;
  if (!(mSkipConv2 = NextConvolution(1, 1, true, 128, 16, 0))) return false;
  if (!(mScoreConv = NextConvolution(1, 1, true, 16, 1, 0))) return false;
  if (!(mAdd1 = Keep(new (std::nothrow) AddTensorsOp<0>(c.GetName(kAdd1))))) return false;
  if (!(mAdd2 = Keep(new (std::nothrow) AddTensorsOp<1>(c.GetName(kAdd2))))) return false;
  if (!(mResize = Keep(new (std::nothrow) BilinearOp(c.GetName(kResize))))) return false;
  if (!(mSigmoid = Keep(new (std::nothrow) Sigmoid255Op(c.GetName(kSigmoid))))) return false;
  return true;
}

void MySqueezeNet::Observe(const TensorPtr& inTensor, bool inFixedPoint, int inPoint) {
  mController->ObserveTensor(inTensor, inPoint,
                             inFixedPoint ? SqueezeNetController::Observed::kFixed : SqueezeNetController::Observed::kFloat);
}

TensorPtr MySqueezeNet::Step(TensorOp* inLayer, TensorPtr inInput, TensorPtr* ioCache, bool inFixedPoint, int inPoint) {
  TensorPtr out = inFixedPoint ? inLayer->RunFixed(std::move(inInput), ioCache) : inLayer->Run(std::move(inInput), ioCache);
  if (out) Observe(out, inFixedPoint, inPoint);
  return out;
}

TensorPtr MySqueezeNet::Run(TensorPtr inInput, bool inFixedPoint) {
  mController->BeginRun(mOutput, inInput, inFixedPoint);
  if (!inInput) return TensorPtr();
  const Tensor& in = *inInput;
  // The skip branches meet the decoder only when both sides are multiples of 32.
  if (in.GetBatch() != 1 || in.GetChannels() != 3 || in.GetHeight() < 32 || in.GetWidth() < 32 ||
      in.GetHeight() % 32 != 0 || in.GetWidth() % 32 != 0)
    return TensorPtr();
  return Forward(std::move(inInput), inFixedPoint);
}

TensorPtr MySqueezeNet::Forward(TensorPtr inInput, bool inFixedPoint) {
  TensorPtr* cache = inFixedPoint ? mFixedCache : mFloatCache;
  const int32_t height = inInput->GetHeight(), width = inInput->GetWidth();
  TensorPtr x = inFixedPoint ? ImageToFixedTensor(std::move(inInput), &cache[0], kInputMean)
                             : ImageToFloatTensor(std::move(inInput), &cache[0], kInputMean);
  if (!x) return x;
  Observe(x, inFixedPoint, 0);
  if (!(x = Step(mConv1, std::move(x), &cache[1], inFixedPoint, 1))) return x;
  if (!(x = Step(mPool1, std::move(x), &cache[2], inFixedPoint, 2))) return x;
  if (!(x = Step(mFire[0], std::move(x), nullptr, inFixedPoint, 3))) return x;
  if (!(x = Step(mFire[1], std::move(x), nullptr, inFixedPoint, 3))) return x;
  TensorPtr pooled2 = Step(mPool2, std::move(x), &cache[3], inFixedPoint, 4);
  if (!pooled2) return pooled2;
  if (!(x = Step(mFire[2], pooled2, nullptr, inFixedPoint, 5))) return x;
  if (!(x = Step(mFire[3], std::move(x), nullptr, inFixedPoint, 5))) return x;
  TensorPtr pooled3 = Step(mPool3, std::move(x), &cache[4], inFixedPoint, 6);
  if (!pooled3) return pooled3;
  if (!(x = Step(mFire[4], pooled3, nullptr, inFixedPoint, 7))) return x;
  for (int i = 5; i < 8; ++i)
    if (!(x = Step(mFire[i], std::move(x), nullptr, inFixedPoint, 7))) return x;
  if (!(x = Step(mPool4, std::move(x), &cache[5], inFixedPoint, 8))) return x;
  if (!(x = Step(mHeadConvA, std::move(x), &cache[6], inFixedPoint, 9))) return x;
  if (!(x = Step(mHeadConvB, std::move(x), &cache[7], inFixedPoint, 10))) return x;
  if (!(x = Step(mUpConv1, std::move(x), &cache[8], inFixedPoint, 11))) return x;
  TensorPtr skip1 = Step(mSkipConv1, std::move(pooled3), &cache[9], inFixedPoint, 12);
  if (!skip1) return skip1;
  // The sums are written into the skip branch's tensor.
  x = inFixedPoint ? mAdd1->RunPairFixed(std::move(x), std::move(skip1), &cache[9])
                   : mAdd1->RunPair(std::move(x), std::move(skip1), &cache[9]);
  if (!x) return x;
  Observe(x, inFixedPoint, 13);
  if (!(x = Step(mUpConv2, std::move(x), &cache[10], inFixedPoint, 14))) return x;
  TensorPtr skip2 = Step(mSkipConv2, std::move(pooled2), &cache[11], inFixedPoint, 15);
  if (!skip2) return skip2;
  x = inFixedPoint ? mAdd2->RunPairFixed(std::move(x), std::move(skip2), &cache[11])
                   : mAdd2->RunPair(std::move(x), std::move(skip2), &cache[11]);
  if (!x) return x;
  Observe(x, inFixedPoint, 16);
  if (!(x = Step(mScoreConv, std::move(x), &cache[12], inFixedPoint, 17))) return x;
  mResize->SetOutputSize(width, height);
  if (!(x = Step(mResize, std::move(x), &cache[13], inFixedPoint, 18))) return x;
  TensorPtr map = inFixedPoint ? mSigmoid->RunFixedToBytes(std::move(x), &mOutput)
                               : mSigmoid->RunToBytes(std::move(x), &mOutput);
  if (map) mController->ObserveTensor(map, 19, SqueezeNetController::Observed::kBytes);
  return map;
}

bool MySqueezeNet::Save(const char* inPath, bool inWithNames) {
  if (!inPath) return false;
  FILE* file = std::fopen(inPath, "wb");
  if (!file) return false;
  IFileStream stream(file, true);
  bool ok = true;
  for (TensorOp* layer : mLayers) ok = ok && layer->Write(stream, inWithNames);
  // The close flushes the last bytes, so its failure is a failed save too.
  const int closed = stream.Close();
  return ok && closed == 0;
}

}  // namespace vek
