// The convolution layer of the network, the only one with learned parameters: a 2-D convolution
// with bias and optional ReLU, in fixed point (int8 weights, 32-bit wrapping accumulators, int16
// activations) or float, optionally as a x2 upsampling (transposed) convolution. It reads and writes
// itself as one record of the model stream.
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/TensorOp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vek {

class IStream;

class Conv2DOp : public TensorOp {
public:
  // Record markers.
  static constexpr int32_t kMarkerFlags = 456;
  static constexpr int32_t kMarkerSizes = 91011;
  static constexpr int32_t kMarkerBias = 678;
  static constexpr int32_t kMarkerEnd = 123;
  // Bounds of a record that this layer can run safely.
  static constexpr int32_t kMaxNameLength = 4096;
  static constexpr int32_t kMaxKernel = 32;
  static constexpr int32_t kMaxStride = 32;
  static constexpr int32_t kMaxChannels = 4096;
  static constexpr int64_t kMaxWeightElements = 16 << 20;

  ~Conv2DOp() override;

  // One record from the stream; null (after a message on standard output) when a marker is wrong,
  // a field is out of bounds or the weights do not fill the layer's layout. The stream is then out
  // of step and the model must be abandoned.
  static Conv2DOp* Read(IStream& inStream);

  TensorPtr RunFixed(TensorPtr inInput, TensorPtr* ioCache) override;
  TensorPtr Run(TensorPtr inInput, TensorPtr* ioCache) override;
  bool Write(IStream& inStream, bool inWithNames) override;
  void ProcessRowsFixed(const Tensor& inInput, Tensor& ioOutput, int inThread) override;
  void ProcessRows(const Tensor& inInput, Tensor& ioOutput, int inThread) override;
  void PrepareThreads(int inThreads) override;

  int32_t GetKernelWidth() const { return mKernelWidth; }
  int32_t GetKernelHeight() const { return mKernelHeight; }
  int32_t GetStride() const { return mStride; }
  bool IsSamePadding() const { return mSamePadding != 0; }
  int32_t GetInputChannels() const { return mInputChannels; }
  int32_t GetOutputChannels() const { return mOutputChannels; }
  int32_t GetUpsamplingShift() const { return mUpsamplingShift; }
  int32_t GetPatchLength() const { return mPatchLength; }
  bool IsQuantised() const { return bool(mWeights); }
  bool HasReLU() const { return mReLU != 0; }
  bool IsFourAtOnce() const { return mFourAtOnce != 0; }

private:
  Conv2DOp(const std::string& inName, int32_t inUpsamplingShift, bool inDirectInput, bool inReLU);
  // The output extents and leading paddings for an input; false when the input does not fit.
  bool OutputGeometry(const Tensor& inInput, int32_t outShape[4], int32_t* outPadTop, int32_t* outPadLeft) const;
  // The patch of output pixel (y, x) into the scratch buffer (or in place) and its weight block.
  template <class T>
  const T* Patch(const Tensor& inInput, int32_t inY, int32_t inX, int32_t inPadTop, int32_t inPadLeft, T* ioScratch,
                 int32_t* outPhase) const;
  void* Scratch(int inThread);

  TensorPtr mWeights;  // int8, quantised records
  float mWeightMinimum = 0.0f;
  float mWeightMaximum = 0.0f;
  int32_t mAccumulatorShift = 0;
  TensorPtr mFloatWeights;  // float records
  int32_t mStride = 1;
  int32_t mSamePadding = 0;
  int32_t mKernelWidth = 1;
  int32_t mKernelHeight = 1;
  int32_t mPatchLength = 0;
  int32_t mInputChannels = 0;
  int32_t mOutputChannels = 0;
  void* mBiasStorage = nullptr;
  void* mBias = nullptr;  // int32 or float, 16-byte aligned, outC + 3 values
  std::vector<void*> mScratch;
  uint8_t mDirectInput = 0;
  uint8_t mReLU = 0;
  int32_t mUpsamplingShift = 0;
  uint8_t mFourAtOnce = 0;
  uint8_t mOneByOne = 0;
  uint8_t mReadInPlace = 0;
  // The int8 weights widened to int16 in the same layout, for the vector path of the four-at-once
  // form (which then reads the weights once for two pixels).
  int16_t* mWideWeights = nullptr;
};

}  // namespace vek
