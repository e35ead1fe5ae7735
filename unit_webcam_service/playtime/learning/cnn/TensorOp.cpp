#include "unit_webcam_service/playtime/learning/cnn/TensorOp.h"

#include "unit_webcam_service/playtime/learning/cnn/TensorConversions.h"
#include "vek/Atomic.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <memory>

namespace vek {

TensorPtr TensorOp::RunPairFixed(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache) {
  TensorPtr result = RunPair(TensorToFloat(std::move(inA)), TensorToFloat(std::move(inB)), nullptr);
  if (!result) return result;
  TensorPtr out = MakeFixedOutput(result->mShape, ioCache);
  if (!out) return out;
  return TensorToFixed(std::move(result), out.Get());
}

TensorPtr TensorOp::RunFixed(TensorPtr inInput, TensorPtr* ioCache) {
  TensorPtr result = Run(TensorToFloat(std::move(inInput)), nullptr);
  if (!result) return result;
  TensorPtr out = MakeFixedOutput(result->mShape, ioCache);
  if (!out) return out;
  return TensorToFixed(std::move(result), out.Get());
}

TensorPtr TensorOp::RunPair(TensorPtr, TensorPtr, TensorPtr*) { return TensorPtr(); }
TensorPtr TensorOp::Run(TensorPtr, TensorPtr*) { return TensorPtr(); }

TensorPtr TensorOp::RunFixedToBytes(TensorPtr inInput, TensorPtr* ioCache) {
  return RunToBytes(TensorToFloat(std::move(inInput)), ioCache);
}

TensorPtr TensorOp::RunToBytes(TensorPtr, TensorPtr*) { return TensorPtr(); }
void TensorOp::SetOutputSize(int32_t, int32_t) {}
bool TensorOp::Write(IStream&, bool) { return true; }
void TensorOp::ProcessRowsFixedToBytes(const Tensor&, Tensor&, int) {}
void TensorOp::ProcessRowsFixed(const Tensor&, Tensor&, int) {}
void TensorOp::ProcessRowsToBytes(const Tensor&, Tensor&, int) {}
void TensorOp::ProcessRows(const Tensor&, Tensor&, int) {}
void TensorOp::PrepareThreads(int) {}
void TensorOp::ObserveOutput(TensorPtr) {}

TensorPtr TensorOp::MakeFixedOutput(const int32_t inShape[4], TensorPtr* ioCache) {
  return MakeCachedTensor(TensorElement::kFixed, inShape, ioCache, mName);
}
TensorPtr TensorOp::MakeFloatOutput(const int32_t inShape[4], TensorPtr* ioCache) {
  return MakeCachedTensor(TensorElement::kFloat, inShape, ioCache, mName);
}
TensorPtr TensorOp::MakeByteOutput(const int32_t inShape[4], TensorPtr* ioCache) {
  return MakeCachedTensor(TensorElement::kByte, inShape, ioCache, mName);
}

int32_t TensorOp::TakeRow() { return AtomicIncrement(&mRowCounter); }

void TensorOp::RunRowsFixed(TensorPtr inInput, TensorPtr inOutput) {
  RunRowsOf(RowKind::kFixed, std::move(inInput), std::move(inOutput));
}
void TensorOp::RunRowsFixedToBytes(TensorPtr inInput, TensorPtr inOutput) {
  RunRowsOf(RowKind::kFixedToBytes, std::move(inInput), std::move(inOutput));
}
void TensorOp::RunRows(TensorPtr inInput, TensorPtr inOutput) {
  RunRowsOf(RowKind::kFloat, std::move(inInput), std::move(inOutput));
}
void TensorOp::RunRowsToBytes(TensorPtr inInput, TensorPtr inOutput) {
  RunRowsOf(RowKind::kFloatToBytes, std::move(inInput), std::move(inOutput));
}

void TensorOp::RunRowsOf(RowKind inKind, TensorPtr inInput, TensorPtr inOutput) {
  if (!inInput || !inOutput) return;
  mRowCounter = 0;
  mThreadCount = WorkerPool::Acquire();
  std::unique_ptr<VirtualCallback1Arg<int, void>> job;
  if (mThreadCount >= 2) job = NewMemberCallback1Arg(this, &TensorOp::ProcessJob);
  if (!job) {
    if (mThreadCount > 0) WorkerPool::Release();
    mThreadCount = 1;
    PrepareThreads(1);
    switch (inKind) {
      case RowKind::kFixed: ProcessRowsFixed(*inInput, *inOutput, 0); break;
      case RowKind::kFixedToBytes: ProcessRowsFixedToBytes(*inInput, *inOutput, 0); break;
      case RowKind::kFloat: ProcessRows(*inInput, *inOutput, 0); break;
      case RowKind::kFloatToBytes: ProcessRowsToBytes(*inInput, *inOutput, 0); break;
    }
  } else {
    const bool fixedIn = inKind == RowKind::kFixed || inKind == RowKind::kFixedToBytes;
    (fixedIn ? mJobFixedInput : mJobFloatInput) = inInput;
    switch (inKind) {
      case RowKind::kFixed: mJobFixedOutput = inOutput; break;
      case RowKind::kFloat: mJobFloatOutput = inOutput; break;
      default: mJobByteOutput = inOutput; break;
    }
    PrepareThreads(mThreadCount);
    WorkerPool::Run(std::move(job), true);
    mJobFixedInput.Reset();
    mJobFloatInput.Reset();
    mJobFixedOutput.Reset();
    mJobFloatOutput.Reset();
    mJobByteOutput.Reset();
  }
  mThreadCount = 0;
}

void TensorOp::ProcessJob(int inThread) {
  if (mJobFixedInput) {
    if (mJobByteOutput) {
      ProcessRowsFixedToBytes(*mJobFixedInput, *mJobByteOutput, inThread);
    } else if (mJobFixedOutput) {
      ProcessRowsFixed(*mJobFixedInput, *mJobFixedOutput, inThread);
    }
  } else if (mJobFloatInput) {
    if (mJobByteOutput) {
      ProcessRowsToBytes(*mJobFloatInput, *mJobByteOutput, inThread);
    } else if (mJobFloatOutput) {
      ProcessRows(*mJobFloatInput, *mJobFloatOutput, inThread);
    }
  }
}

}  // namespace vek
