#include "unit_webcam_service/playtime/learning/cnn/AddTensorsOp.h"

#include "unit_webcam_service/playtime/learning/cnn/TensorKernels.h"

#include <new>

namespace vek {

template <int ReLU>
TensorPtr AddTensorsOp<ReLU>::RunPairFixed(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache) {
  if (!inA || !inB || !inA->HasSameShape(*inB)) return TensorPtr();
  TensorPtr out = MakeFixedOutputLike(*inA, ioCache);
  if (!out) return out;
  AddFixed(inA->Data<int16_t>(), inB->Data<int16_t>(), out->Data<int16_t>(), inA->mElementCount, ReLU != 0,
           UsePlainTensorKernels());
  return out;
}

template <int ReLU>
TensorPtr AddTensorsOp<ReLU>::RunPair(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache) {
  if (!inA || !inB || !inA->HasSameShape(*inB)) return TensorPtr();
  TensorPtr out = MakeFloatOutputLike(*inA, ioCache);
  if (!out) return out;
  const float* a = inA->Data<float>();
  const float* b = inB->Data<float>();
  float* sum = out->Data<float>();
  for (int32_t i = 0; i < inA->mElementCount; ++i) {
    const float s = a[i] + b[i];
    sum[i] = (ReLU != 0 && s < 0.0f) ? 0.0f : s;
  }
  return out;
}

template class AddTensorsOp<0>;
template class AddTensorsOp<1>;

std::unique_ptr<TensorOp> CreateAddTensorsOp(const std::string& inName, bool inReLU) {
  if (inReLU) return std::unique_ptr<TensorOp>(new (std::nothrow) AddTensorsOp<1>(inName));
  return std::unique_ptr<TensorOp>(new (std::nothrow) AddTensorsOp<0>(inName));
}

}  // namespace vek
