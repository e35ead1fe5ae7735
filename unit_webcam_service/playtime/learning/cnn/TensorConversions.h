// Window sizes and the conversions between the tensor element kinds. Fixed-point values are signed
// 16-bit in units of 1/256.
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/Tensor.h"

#include <cstdint>

namespace vek {

// The output extent of a window operation and the number of virtual positions before the first
// input one. Same padding: ceil(input / stride); valid: (input - window + stride) / stride.
int32_t ConvOutputSize(int32_t inInput, int32_t inWindow, int32_t inStride, bool inSame, int32_t* outPadding);

// One value each way, as every conversion below applies it.
float FixedToFloat(int16_t inValue);
int16_t FloatToFixed(float inValue);

// A new float tensor of the input's shape and name; the input is released. Empty without input.
TensorPtr TensorToFloat(TensorPtr inInput);
// Into inTarget when given (it must hold as many elements as the input), else a new tensor of the
// input's shape; it takes the input's name. The input is released.
TensorPtr TensorToFixed(TensorPtr inInput, Tensor* inTarget = nullptr);

// An 8-bit tensor less the mean as fixed point (clamped to +-32767) or float, of the same shape,
// reusing the tensor in the cache slot when its shape matches.
TensorPtr ImageToFixedTensor(TensorPtr inImage, TensorPtr* ioCache, int inMean);
TensorPtr ImageToFloatTensor(TensorPtr inImage, TensorPtr* ioCache, int inMean);

// The cache protocol: the slot's tensor when it has the shape (renamed), else a new owning tensor of
// the kind that the slot then holds.
TensorPtr MakeCachedTensor(TensorElement inKind, const int32_t inShape[4], TensorPtr* ioCache, const std::string& inName);

}  // namespace vek
