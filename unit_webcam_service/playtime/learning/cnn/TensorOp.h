// The layer base of the small convolutional network. Every layer runs in fixed point (int16 values
// in units of 1/256) or in float; a run takes its inputs by value (releasing them when done) and
// returns its output, empty when there is none. An optional cache slot, kept by the caller across
// frames, lets a layer write into last frame's output tensor instead of allocating. Layers that work
// row by row spread their output rows over the worker pool; one layer is run by one caller at a time.
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/Tensor.h"

#include <cstdint>
#include <string>

namespace vek {

class IStream;

class TensorOp {
public:
  explicit TensorOp(const std::string& inName) : mName(inName) {}
  TensorOp(const TensorOp&) = delete;
  TensorOp& operator=(const TensorOp&) = delete;
  virtual ~TensorOp() = default;

  // The base converts to float, runs the float form and converts back into a cached tensor.
  virtual TensorPtr RunPairFixed(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache);
  virtual TensorPtr RunFixed(TensorPtr inInput, TensorPtr* ioCache);
  virtual TensorPtr RunPair(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache);
  virtual TensorPtr Run(TensorPtr inInput, TensorPtr* ioCache);
  virtual TensorPtr RunFixedToBytes(TensorPtr inInput, TensorPtr* ioCache);
  virtual TensorPtr RunToBytes(TensorPtr inInput, TensorPtr* ioCache);
  virtual void SetOutputSize(int32_t inWidth, int32_t inHeight);
  // True when the layer wrote nothing or wrote all its bytes.
  virtual bool Write(IStream& inStream, bool inWithNames);
  virtual void ProcessRowsFixedToBytes(const Tensor& inInput, Tensor& ioOutput, int inThread);
  virtual void ProcessRowsFixed(const Tensor& inInput, Tensor& ioOutput, int inThread);
  virtual void ProcessRowsToBytes(const Tensor& inInput, Tensor& ioOutput, int inThread);
  virtual void ProcessRows(const Tensor& inInput, Tensor& ioOutput, int inThread);
  virtual void PrepareThreads(int inThreads);
  virtual void ObserveOutput(TensorPtr inOutput);

  const std::string& GetName() const { return mName; }

  // The job body each pool thread runs: the row worker of the job slots' kinds.
  void ProcessJob(int inThread);

protected:
  TensorPtr MakeFixedOutput(const int32_t inShape[4], TensorPtr* ioCache);
  TensorPtr MakeFloatOutput(const int32_t inShape[4], TensorPtr* ioCache);
  TensorPtr MakeByteOutput(const int32_t inShape[4], TensorPtr* ioCache);
  TensorPtr MakeFixedOutputLike(const Tensor& inLike, TensorPtr* ioCache) { return MakeFixedOutput(inLike.mShape, ioCache); }
  TensorPtr MakeFloatOutputLike(const Tensor& inLike, TensorPtr* ioCache) { return MakeFloatOutput(inLike.mShape, ioCache); }

  // Run the matching row worker over the whole output, on the pool or on this thread.
  void RunRowsFixed(TensorPtr inInput, TensorPtr inOutput);
  void RunRowsFixedToBytes(TensorPtr inInput, TensorPtr inOutput);
  void RunRows(TensorPtr inInput, TensorPtr inOutput);
  void RunRowsToBytes(TensorPtr inInput, TensorPtr inOutput);

  // The next output row for the calling worker (each row goes to exactly one).
  int32_t TakeRow();

  std::string mName;
  int32_t mRowCounter = 0;
  int32_t mThreadCount = 0;
  TensorPtr mJobFloatInput;
  TensorPtr mJobFixedInput;
  TensorPtr mJobFloatOutput;
  TensorPtr mJobByteOutput;
  TensorPtr mJobFixedOutput;

private:
  enum class RowKind { kFixed, kFixedToBytes, kFloat, kFloatToBytes };
  void RunRowsOf(RowKind inKind, TensorPtr inInput, TensorPtr inOutput);
};

}  // namespace vek
