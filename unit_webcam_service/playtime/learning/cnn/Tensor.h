// The reference-counted four-dimensional array of the small convolutional network, stored N, H, W, C
// (one pixel's channels together), and its holder. The tensor does not know its element type: its
// maker decides it and every consumer knows it from the mode it runs in. Reference counts are plain
// integers: a tensor and its holders belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vek {

// 16-byte aligned blocks (the vector kernels load tensor data and scratch buffers aligned); null
// when the count is negative or the memory cannot be had.
void* AllocTensorMemory(int32_t inByteCount);
void FreeTensorMemory(void* inBlock);
// How many blocks AllocTensorMemory has handed out in this process (steady-state checks).
uint64_t GetTensorMemoryAllocationCount();

class Tensor {
public:
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;

  // Lowers the count; at zero frees owned data and the tensor.
  void Release();
  void AddReference() { ++mReferenceCount; }

  int32_t GetBatch() const { return mShape[0]; }
  int32_t GetHeight() const { return mShape[1]; }
  int32_t GetWidth() const { return mShape[2]; }
  int32_t GetChannels() const { return mShape[3]; }
  bool HasShape(const int32_t inShape[4]) const {
    return mShape[0] == inShape[0] && mShape[1] == inShape[1] && mShape[2] == inShape[2] && mShape[3] == inShape[3];
  }
  bool HasSameShape(const Tensor& inOther) const { return HasShape(inOther.mShape); }

  template <class T>
  T* Data() const { return static_cast<T*>(mData); }
  // The first element of row y of batch item 0.
  template <class T>
  T* Row(int32_t inY) const { return static_cast<T*>(mData) + ptrdiff_t(inY) * mRowStride; }

  std::string mName;
  uint8_t mOwnsData = 0;
  int32_t mReferenceCount = 1;
  int32_t mShape[4] = {0, 0, 0, 0};
  int32_t mElementCount = 0;
  int32_t mBatchStride = 0;
  int32_t mRowStride = 0;
  int32_t mPixelStride = 0;
  void* mData = nullptr;

private:
  friend Tensor* NewTensor(int32_t, int32_t, int32_t, int32_t, int32_t, const std::string&, void*);
  Tensor() = default;
  ~Tensor();
};

// Holds one reference to a tensor, or none.
class TensorPtr {
public:
  TensorPtr() = default;
  // Takes over a reference the caller already holds.
  static TensorPtr Adopt(Tensor* inTensor) {
    TensorPtr p;
    p.mTensor = inTensor;
    return p;
  }
  TensorPtr(const TensorPtr& inOther) : mTensor(inOther.mTensor) {
    if (mTensor) mTensor->AddReference();
  }
  TensorPtr(TensorPtr&& inOther) noexcept : mTensor(inOther.mTensor) { inOther.mTensor = nullptr; }
  TensorPtr& operator=(const TensorPtr& inOther) {
    if (inOther.mTensor) inOther.mTensor->AddReference();
    Reset();
    mTensor = inOther.mTensor;
    return *this;
  }
  TensorPtr& operator=(TensorPtr&& inOther) noexcept {
    if (this != &inOther) {
      Reset();
      mTensor = inOther.mTensor;
      inOther.mTensor = nullptr;
    }
    return *this;
  }
  ~TensorPtr() { Reset(); }

  void Reset() {
    if (mTensor) {
      Tensor* t = mTensor;
      mTensor = nullptr;
      t->Release();
    }
  }
  Tensor* Get() const { return mTensor; }
  Tensor* operator->() const { return mTensor; }
  Tensor& operator*() const { return *mTensor; }
  explicit operator bool() const { return mTensor != nullptr; }

private:
  Tensor* mTensor = nullptr;
};

// The element sizes of the four kinds a tensor can carry.
enum class TensorElement { kFixed, kFloat, kByte, kInt8 };
int32_t TensorElementSize(TensorElement inKind);

// A tensor of count 1. With inData it wraps the caller's memory without owning it; without, it owns
// fresh (uncleared) memory. Empty when a dimension is negative, the byte count passes 31 bits or the
// memory cannot be had.
TensorPtr MakeTensor(TensorElement inKind, int32_t inN, int32_t inH, int32_t inW, int32_t inC,
                     const std::string& inName, void* inData = nullptr);
inline TensorPtr MakeFixedTensor(int32_t inN, int32_t inH, int32_t inW, int32_t inC, const std::string& inName,
                                 int16_t* inData = nullptr) {
  return MakeTensor(TensorElement::kFixed, inN, inH, inW, inC, inName, inData);
}
inline TensorPtr MakeFloatTensor(int32_t inN, int32_t inH, int32_t inW, int32_t inC, const std::string& inName,
                                 float* inData = nullptr) {
  return MakeTensor(TensorElement::kFloat, inN, inH, inW, inC, inName, inData);
}
inline TensorPtr MakeByteTensor(int32_t inN, int32_t inH, int32_t inW, int32_t inC, const std::string& inName,
                                uint8_t* inData = nullptr) {
  return MakeTensor(TensorElement::kByte, inN, inH, inW, inC, inName, inData);
}
inline TensorPtr MakeInt8Tensor(int32_t inN, int32_t inH, int32_t inW, int32_t inC, const std::string& inName,
                                int8_t* inData = nullptr) {
  return MakeTensor(TensorElement::kInt8, inN, inH, inW, inC, inName, inData);
}

}  // namespace vek
