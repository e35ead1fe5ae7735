#include "unit_webcam_service/playtime/learning/cnn/Firemodule.h"

#include "unit_webcam_service/playtime/learning/cnn/ConcatChannelsOp.h"
#include "unit_webcam_service/playtime/learning/cnn/Conv2DOp.h"
#include "unit_webcam_service/playtime/learning/cnn/SqueezeNetController.h"

#include <cstdio>
#include <memory>
#include <new>

namespace vek {

namespace {

// The provider's concatenation text used as a format with the fire index.
std::string ConcatName(const SqueezeNetController& inController, int inFireIndex) {
  const std::string format = inController.GetName(Firemodule::kConcatNameCode);
  if (format.empty()) return format;
  std::string name;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char spec = format[i + 1];
      if (spec == 'd' || spec == 'i') {
        name += std::to_string(inFireIndex);
        ++i;
        continue;
      }
      if (spec == '%') {
        name += '%';
        ++i;
        continue;
      }
    }
    name += format[i];
  }
  return name;
}

}  // namespace

Firemodule::Firemodule(const std::string& inName, int inFireIndex, SqueezeNetController& inController)
    : TensorOp(inName), mFireIndex(inFireIndex), mController(&inController) {}

Firemodule* Firemodule::Create(int inFireIndex, SqueezeNetController& inController) {
  std::unique_ptr<Firemodule> fire(
      new (std::nothrow) Firemodule(inController.GetName(kNameCode), inFireIndex, inController));
  if (!fire) return nullptr;
  fire->mSqueeze = inController.ReadConvolution();
  if (!fire->mSqueeze) return nullptr;
  fire->mExpand1 = inController.ReadConvolution();
  if (!fire->mExpand1) return nullptr;
  fire->mExpand3 = inController.ReadConvolution();
  if (!fire->mExpand3) return nullptr;
  fire->mConcat = new (std::nothrow) ConcatChannelsOp(ConcatName(inController, inFireIndex));
  if (!fire->mConcat) return nullptr;
  return fire.release();
}

Firemodule::~Firemodule() {
  delete mSqueeze;
  delete mExpand1;
  delete mExpand3;
  delete mConcat;
}

TensorPtr Firemodule::RunFixed(TensorPtr inInput, TensorPtr* ioCache) {
  TensorPtr squeezed = mSqueeze->RunFixed(std::move(inInput), &mFixedSqueeze);
  TensorPtr a = mExpand1->RunFixed(squeezed, &mFixedExpand1);
  TensorPtr b = mExpand3->RunFixed(std::move(squeezed), &mFixedExpand3);
  return mConcat->RunPairFixed(std::move(a), std::move(b), ioCache ? ioCache : &mFixedConcat);
}

TensorPtr Firemodule::Run(TensorPtr inInput, TensorPtr* ioCache) {
  TensorPtr squeezed = mSqueeze->Run(std::move(inInput), &mFloatSqueeze);
  TensorPtr a = mExpand1->Run(squeezed, &mFloatExpand1);
  TensorPtr b = mExpand3->Run(std::move(squeezed), &mFloatExpand3);
  return mConcat->RunPair(std::move(a), std::move(b), ioCache ? ioCache : &mFloatConcat);
}

bool Firemodule::Write(IStream& inStream, bool inWithNames) {
  return mSqueeze->Write(inStream, inWithNames) && mExpand1->Write(inStream, inWithNames) &&
         mExpand3->Write(inStream, inWithNames);
}

}  // namespace vek
