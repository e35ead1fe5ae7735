#include "unit_webcam_service/playtime/learning/cnn/TensorConversions.h"

#include <cmath>

namespace vek {

int32_t ConvOutputSize(int32_t inInput, int32_t inWindow, int32_t inStride, bool inSame, int32_t* outPadding) {
  if (inStride < 1) {
    if (outPadding) *outPadding = 0;
    return 0;
  }
  if (inSame) {
    const int32_t out = int32_t((int64_t(inInput) + inStride - 1) / inStride);
    // An arithmetic shift: a negative padding rounds towards minus infinity.
    if (outPadding) *outPadding = int32_t((int64_t(out - 1) * inStride - inInput + inWindow) >> 1);
    return out;
  }
  if (outPadding) *outPadding = 0;
  return int32_t((int64_t(inInput) - inWindow + inStride) / inStride);
}

float FixedToFloat(int16_t inValue) { return float(double(inValue) / 256.0); }

int16_t FloatToFixed(float inValue) {
  const double scaled = double(inValue) * 256.0 + 0.5;
  // 0x7F3F, not 32767: the clamp is symmetric about the rounding offset.
  if (!(scaled > -32575.0)) return std::isnan(scaled) ? 0 : -32575;
  if (scaled >= 32575.0) return 32575;
  return int16_t(std::trunc(scaled));
}

TensorPtr MakeCachedTensor(TensorElement inKind, const int32_t inShape[4], TensorPtr* ioCache, const std::string& inName) {
  if (ioCache && *ioCache && (*ioCache)->HasShape(inShape)) {
    TensorPtr reused = *ioCache;
    reused->mName = inName;
    return reused;
  }
  TensorPtr made = MakeTensor(inKind, inShape[0], inShape[1], inShape[2], inShape[3], inName);
  if (ioCache) *ioCache = made;
  return made;
}

TensorPtr TensorToFloat(TensorPtr inInput) {
  if (!inInput) return TensorPtr();
  TensorPtr out = MakeFloatTensor(inInput->mShape[0], inInput->mShape[1], inInput->mShape[2], inInput->mShape[3],
                                  inInput->mName);
  if (!out) return out;
  const int16_t* src = inInput->Data<int16_t>();
  float* dst = out->Data<float>();
  for (int32_t i = 0; i < inInput->mElementCount; ++i) dst[i] = FixedToFloat(src[i]);
  return out;
}

TensorPtr TensorToFixed(TensorPtr inInput, Tensor* inTarget) {
  if (!inInput) return TensorPtr();
  TensorPtr out;
  if (inTarget) {
    if (inTarget->mElementCount != inInput->mElementCount) return TensorPtr();
    inTarget->AddReference();
    out = TensorPtr::Adopt(inTarget);
  } else {
    out = MakeFixedTensor(inInput->mShape[0], inInput->mShape[1], inInput->mShape[2], inInput->mShape[3], "");
    if (!out) return out;
  }
  out->mName = inInput->mName;
  const float* src = inInput->Data<float>();
  int16_t* dst = out->Data<int16_t>();
  for (int32_t i = 0; i < inInput->mElementCount; ++i) dst[i] = FloatToFixed(src[i]);
  return out;
}

TensorPtr ImageToFixedTensor(TensorPtr inImage, TensorPtr* ioCache, int inMean) {
  if (!inImage) return TensorPtr();
  TensorPtr out = MakeCachedTensor(TensorElement::kFixed, inImage->mShape, ioCache, inImage->mName);
  if (!out) return out;
  const uint8_t* src = inImage->Data<uint8_t>();
  int16_t* dst = out->Data<int16_t>();
  for (int32_t i = 0; i < inImage->mElementCount; ++i) {
    int32_t t = (int32_t(src[i]) - inMean) * 256;
    t = t > 32767 ? 32767 : (t < -32767 ? -32767 : t);
    dst[i] = int16_t(t);
  }
  return out;
}

TensorPtr ImageToFloatTensor(TensorPtr inImage, TensorPtr* ioCache, int inMean) {
  if (!inImage) return TensorPtr();
  TensorPtr out = MakeCachedTensor(TensorElement::kFloat, inImage->mShape, ioCache, inImage->mName);
  if (!out) return out;
  const uint8_t* src = inImage->Data<uint8_t>();
  float* dst = out->Data<float>();
  for (int32_t i = 0; i < inImage->mElementCount; ++i) dst[i] = float(int32_t(src[i]) - inMean);
  return out;
}

}  // namespace vek
