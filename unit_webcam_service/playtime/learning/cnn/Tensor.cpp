#include "unit_webcam_service/playtime/learning/cnn/Tensor.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace vek {

namespace {
std::atomic<uint64_t> gAllocations{0};
}  // namespace

void* AllocTensorMemory(int32_t inByteCount) {
  if (inByteCount < 0) return nullptr;
  // aligned_alloc wants a multiple of the alignment.
  const size_t bytes = (size_t(inByteCount) + 15) & ~size_t(15);
  void* block = std::aligned_alloc(16, bytes == 0 ? 16 : bytes);
  if (block) gAllocations.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void FreeTensorMemory(void* inBlock) { std::free(inBlock); }

uint64_t GetTensorMemoryAllocationCount() { return gAllocations.load(std::memory_order_relaxed); }

Tensor::~Tensor() {
  if (mOwnsData) FreeTensorMemory(mData);
}

void Tensor::Release() {
  if (--mReferenceCount == 0) delete this;
}

int32_t TensorElementSize(TensorElement inKind) {
  switch (inKind) {
    case TensorElement::kFixed: return 2;
    case TensorElement::kFloat: return 4;
    case TensorElement::kByte:
    case TensorElement::kInt8: return 1;
  }
  return 1;
}

Tensor* NewTensor(int32_t inN, int32_t inH, int32_t inW, int32_t inC, int32_t inElementSize, const std::string& inName,
                  void* inData) {
  if (inN < 0 || inH < 0 || inW < 0 || inC < 0) return nullptr;
  const int64_t count = int64_t(inN) * inH * inW * inC;
  if (count * inElementSize > INT32_MAX) return nullptr;
  Tensor* t = new (std::nothrow) Tensor();
  if (!t) return nullptr;
  t->mName = inName;
  t->mShape[0] = inN, t->mShape[1] = inH, t->mShape[2] = inW, t->mShape[3] = inC;
  t->mElementCount = int32_t(count);
  t->mBatchStride = inH * inW * inC;
  t->mRowStride = inW * inC;
  t->mPixelStride = inC;
  if (inData) {
    t->mData = inData;
  } else {
    t->mData = AllocTensorMemory(int32_t(count * inElementSize));
    if (!t->mData) {
      delete t;
      return nullptr;
    }
    t->mOwnsData = 1;
  }
  return t;
}

TensorPtr MakeTensor(TensorElement inKind, int32_t inN, int32_t inH, int32_t inW, int32_t inC,
                     const std::string& inName, void* inData) {
  return TensorPtr::Adopt(NewTensor(inN, inH, inW, inC, TensorElementSize(inKind), inName, inData));
}

}  // namespace vek
