#include "unit_webcam_service/playtime/learning/cnn/Conv2DOp.h"

#include "unit_webcam_service/playtime/learning/cnn/TensorConversions.h"
#include "unit_webcam_service/playtime/learning/cnn/TensorKernels.h"
#include "vek/IStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vek {

namespace {

// Every field starts at -1, so a stream that ends early fails the next marker check.
int32_t ReadField(IStream& inStream) {
  int32_t value = -1;
  inStream.Read(&value, 4);
  return value;
}

bool WriteField(IStream& inStream, int32_t inValue) { return inStream.Write(&inValue, 4) == 4; }

bool WriteBytes(IStream& inStream, const void* inData, int64_t inCount) {
  const uint8_t* bytes = static_cast<const uint8_t*>(inData);
  while (inCount > 0) {
    const uint32_t chunk = uint32_t(std::min<int64_t>(inCount, 1 << 30));
    if (inStream.Write(bytes, chunk) != chunk) return false;
    bytes += chunk;
    inCount -= chunk;
  }
  return true;
}

Conv2DOp* Abandon(Conv2DOp* inLayer, const char* inMessage) {
  std::fputs(inMessage, stdout);
  std::fflush(stdout);
  delete inLayer;
  return nullptr;
}

const char kBadRecord[] = "Conv2DOp - bad layer record.\n";

}  // namespace

Conv2DOp::Conv2DOp(const std::string& inName, int32_t inUpsamplingShift, bool inDirectInput, bool inReLU)
    : TensorOp(inName), mDirectInput(inDirectInput ? 1 : 0), mReLU(inReLU ? 1 : 0), mUpsamplingShift(inUpsamplingShift) {}

Conv2DOp::~Conv2DOp() {
  for (void* scratch : mScratch) FreeTensorMemory(scratch);
  FreeTensorMemory(mBiasStorage);
  FreeTensorMemory(mWideWeights);
}

Conv2DOp* Conv2DOp::Read(IStream& inStream) {
  const int32_t nameLength = ReadField(inStream);
  if (nameLength < 0 || nameLength > kMaxNameLength) {
    std::fputs(kBadRecord, stdout);
    std::fflush(stdout);
    return nullptr;
  }
  std::string name(size_t(nameLength), '\0');
  if (nameLength > 0 && inStream.Read(name.data(), uint32_t(nameLength)) != uint32_t(nameLength)) name.clear();
  const int32_t shift = ReadField(inStream);
  const int32_t direct = ReadField(inStream);
  const int32_t relu = ReadField(inStream);
  std::unique_ptr<Conv2DOp> layer(new (std::nothrow) Conv2DOp(name, shift, direct != 0, relu != 0));
  if (!layer) return nullptr;
  if (ReadField(inStream) != kMarkerFlags) return Abandon(layer.release(), "Out of sync 456!\n");
  layer->mKernelWidth = ReadField(inStream);
  layer->mKernelHeight = ReadField(inStream);
  layer->mStride = ReadField(inStream);
  layer->mSamePadding = ReadField(inStream);
  layer->mInputChannels = ReadField(inStream);
  layer->mOutputChannels = ReadField(inStream);

  Conv2DOp& l = *layer;
  // Sizes the kernels can run without leaving their buffers; the upsampling form gathers four
  // blocks of inC values, so its patch must be exactly those.
  const bool sizesFit = l.mKernelWidth >= 1 && l.mKernelWidth <= kMaxKernel && l.mKernelHeight >= 1 &&
                        l.mKernelHeight <= kMaxKernel && l.mStride >= 1 && l.mStride <= kMaxStride &&
                        l.mInputChannels >= 1 && l.mInputChannels <= kMaxChannels && l.mOutputChannels >= 1 &&
                        l.mOutputChannels <= kMaxChannels && (shift == 0 || shift == 1) &&
                        (shift == 0 || l.mKernelWidth * l.mKernelHeight == 16);
  if (!sizesFit) return Abandon(layer.release(), kBadRecord);
  l.mOneByOne = (l.mKernelWidth == 1 && l.mKernelHeight == 1) ? 1 : 0;
  // In place only when the pixel is the whole patch (P equals inC).
  l.mReadInPlace = (shift == 0 && l.mOneByOne && l.mDirectInput && l.mInputChannels % 4 == 0) ? 1 : 0;
  l.mFourAtOnce = (shift == 0 && l.mOutputChannels % 4 == 0) ? 1 : 0;
  l.mPatchLength = (((l.mKernelWidth * l.mKernelHeight * l.mInputChannels) >> (2 * shift)) + 3) & ~3;

  const int32_t biasBytes = (l.mOutputChannels + 3) * 4;
  l.mBiasStorage = AllocTensorMemory(biasBytes + 16);
  if (!l.mBiasStorage) return Abandon(layer.release(), kBadRecord);
  std::memset(l.mBiasStorage, 0, size_t(biasBytes) + 16);
  l.mBias = l.mBiasStorage;  // the block is 16-byte aligned already
  if (ReadField(inStream) != kMarkerSizes) return Abandon(layer.release(), "Out of sync 678!\n");
  const int32_t quantised = ReadField(inStream);
  inStream.Read(l.mBias, uint32_t(l.mOutputChannels) * 4);
  if (ReadField(inStream) != kMarkerBias) return Abandon(layer.release(), "Out of sync 678!\n");

  int32_t dims[4];
  for (int32_t& d : dims) d = ReadField(inStream);
  const int64_t layout = int64_t(l.mOutputChannels) * l.mPatchLength * (shift > 0 ? 4 : 1);
  bool dimsFit = layout <= kMaxWeightElements;
  int64_t count = 1;
  for (int32_t d : dims) {
    dimsFit = dimsFit && d >= 0;
    count *= dimsFit ? d : 0;
    dimsFit = dimsFit && count <= kMaxWeightElements;
  }
  if (!dimsFit || count != layout) return Abandon(layer.release(), kBadRecord);
  if (quantised != 0) {
    inStream.Read(&l.mWeightMinimum, 4);
    inStream.Read(&l.mWeightMaximum, 4);
    l.mAccumulatorShift = ReadField(inStream);
    if (l.mAccumulatorShift < 0 || l.mAccumulatorShift > 31) return Abandon(layer.release(), kBadRecord);
    l.mWeights = MakeInt8Tensor(dims[0], dims[1], dims[2], dims[3], name);
    if (!l.mWeights) return Abandon(layer.release(), kBadRecord);
    inStream.Read(l.mWeights->mData, uint32_t(count));
  } else {
    l.mFloatWeights = MakeFloatTensor(dims[0], dims[1], dims[2], dims[3], name);
    if (!l.mFloatWeights) return Abandon(layer.release(), kBadRecord);
    inStream.Read(l.mFloatWeights->mData, uint32_t(count * 4));
  }
  if (ReadField(inStream) != kMarkerEnd) return Abandon(layer.release(), "Out of sync!\n");
  if (l.mWeights && l.mFourAtOnce) {
    l.mWideWeights = static_cast<int16_t*>(AllocTensorMemory(int32_t(count * 2)));
    if (l.mWideWeights) {
      const int8_t* narrow = l.mWeights->Data<int8_t>();
      for (int64_t i = 0; i < count; ++i) l.mWideWeights[i] = narrow[i];
    }
  }
  return layer.release();
}

bool Conv2DOp::Write(IStream& inStream, bool inWithNames) {
  const Tensor* weights = mWeights ? mWeights.Get() : mFloatWeights.Get();
  if (!weights) return false;
  const bool withName = inWithNames && !mName.empty();
  bool ok = WriteField(inStream, withName ? int32_t(mName.size()) : 0);
  if (withName) ok = ok && WriteBytes(inStream, mName.data(), int64_t(mName.size()));
  ok = ok && WriteField(inStream, mUpsamplingShift) && WriteField(inStream, mDirectInput ? 1 : 0) &&
       WriteField(inStream, mReLU ? 1 : 0) && WriteField(inStream, kMarkerFlags) &&
       WriteField(inStream, mKernelWidth) && WriteField(inStream, mKernelHeight) && WriteField(inStream, mStride) &&
       WriteField(inStream, mSamePadding) && WriteField(inStream, mInputChannels) &&
       WriteField(inStream, mOutputChannels) && WriteField(inStream, kMarkerSizes) &&
       WriteField(inStream, mWeights ? 1 : 0) && WriteBytes(inStream, mBias, int64_t(mOutputChannels) * 4) &&
       WriteField(inStream, kMarkerBias);
  for (int i = 0; i < 4; ++i) ok = ok && WriteField(inStream, weights->mShape[i]);
  if (mWeights) {
    ok = ok && WriteBytes(inStream, &mWeightMinimum, 4) && WriteBytes(inStream, &mWeightMaximum, 4) &&
         WriteField(inStream, mAccumulatorShift) && WriteBytes(inStream, weights->mData, weights->mElementCount);
  } else {
    // A float record (the network's reference mode) is written in its own form.
    ok = ok && WriteBytes(inStream, weights->mData, int64_t(weights->mElementCount) * 4);
  }
  return ok && WriteField(inStream, kMarkerEnd);
}

bool Conv2DOp::OutputGeometry(const Tensor& inInput, int32_t outShape[4], int32_t* outPadTop,
                              int32_t* outPadLeft) const {
  if (inInput.GetChannels() != mInputChannels || inInput.GetBatch() < 1) return false;
  const int64_t scaledH = int64_t(inInput.GetHeight()) << mUpsamplingShift;
  const int64_t scaledW = int64_t(inInput.GetWidth()) << mUpsamplingShift;
  if (scaledH > INT32_MAX / 2 || scaledW > INT32_MAX / 2) return false;
  outShape[0] = inInput.GetBatch();
  outShape[1] = ConvOutputSize(int32_t(scaledH), mKernelHeight, mStride, mSamePadding != 0, outPadTop);
  outShape[2] = ConvOutputSize(int32_t(scaledW), mKernelWidth, mStride, mSamePadding != 0, outPadLeft);
  outShape[3] = mOutputChannels;
  return outShape[1] >= 1 && outShape[2] >= 1;
}

TensorPtr Conv2DOp::RunFixed(TensorPtr inInput, TensorPtr* ioCache) {
  int32_t shape[4];
  int32_t padTop = 0, padLeft = 0;
  if (!inInput || !mWeights || !OutputGeometry(*inInput, shape, &padTop, &padLeft)) return TensorPtr();
  TensorPtr out = MakeFixedOutput(shape, ioCache);
  if (!out) return out;
  RunRowsFixed(std::move(inInput), out);
  return out;
}

TensorPtr Conv2DOp::Run(TensorPtr inInput, TensorPtr* ioCache) {
  int32_t shape[4];
  int32_t padTop = 0, padLeft = 0;
  if (!inInput || !mFloatWeights || !OutputGeometry(*inInput, shape, &padTop, &padLeft)) return TensorPtr();
  TensorPtr out = MakeFloatOutput(shape, ioCache);
  if (!out) return out;
  RunRows(std::move(inInput), out);
  ObserveOutput(out);
  return out;
}

void Conv2DOp::PrepareThreads(int inThreads) {
  if (mReadInPlace) return;
  if (int(mScratch.size()) < inThreads) mScratch.resize(size_t(inThreads), nullptr);
}

void* Conv2DOp::Scratch(int inThread) {
  if (inThread < 0 || inThread >= int(mScratch.size())) return nullptr;
  void*& scratch = mScratch[size_t(inThread)];
  if (!scratch) {
    scratch = AllocTensorMemory(mPatchLength * 4);
    if (scratch) std::memset(scratch, 0, size_t(mPatchLength) * 4);
  }
  return scratch;
}

template <class T>
const T* Conv2DOp::Patch(const Tensor& inInput, int32_t inY, int32_t inX, int32_t inPadTop, int32_t inPadLeft,
                         T* ioScratch, int32_t* outPhase) const {
  const int32_t inC = mInputChannels;
  const int32_t height = inInput.GetHeight(), width = inInput.GetWidth();
  const T* data = inInput.Data<T>();
  *outPhase = 0;
  if (mReadInPlace) return data + ptrdiff_t(inY * mStride) * inInput.mRowStride + ptrdiff_t(inX * mStride) * inC;
  if (mUpsamplingShift == 0) {
    const int32_t real = mKernelWidth * mKernelHeight * inC;
    T* p = ioScratch;
    for (int32_t r = 0; r < mKernelHeight; ++r) {
      const int32_t iy = inY * mStride - inPadTop + r;
      const bool rowInside = iy >= 0 && iy < height;
      const int32_t ix0 = inX * mStride - inPadLeft;
      for (int32_t c = 0; c < mKernelWidth; ++c, p += inC) {
        const int32_t ix = ix0 + c;
        if (rowInside && ix >= 0 && ix < width) {
          std::memcpy(p, data + ptrdiff_t(iy) * inInput.mRowStride + ptrdiff_t(ix) * inC, size_t(inC) * sizeof(T));
        } else {
          std::memset(p, 0, size_t(inC) * sizeof(T));
        }
      }
    }
    // The scratch may have held the other element kind; positions past the window are zeros.
    std::memset(ioScratch + real, 0, size_t(mPatchLength - real) * sizeof(T));
    return ioScratch;
  }
  // x2 upsampling: a 2x2 input block whose order and weight phase follow the output's parity.
  const int32_t s = mUpsamplingShift;
  const int32_t iy = (inY - inPadTop) >> s, ix = (inX - inPadLeft) >> s;
  const int32_t qy = inY - iy * (1 << s) + mKernelHeight - inPadTop * (1 << s) - 1;
  const int32_t qx = inX - ix * (1 << s) + mKernelWidth - inPadLeft * (1 << s) - 1;
  for (int32_t dy = 0; dy < 2; ++dy) {
    for (int32_t dx = 0; dx < 2; ++dx) {
      const int32_t ry = qy < 2 ? dy : 1 - dy, rx = qx < 2 ? dx : 1 - dx;
      T* p = ioScratch + ptrdiff_t(ry * 2 + rx) * inC;
      const int32_t sy = iy + dy, sx = ix + dx;
      if (sy >= 0 && sy < height && sx >= 0 && sx < width) {
        std::memcpy(p, data + ptrdiff_t(sy) * inInput.mRowStride + ptrdiff_t(sx) * inC, size_t(inC) * sizeof(T));
      } else {
        std::memset(p, 0, size_t(inC) * sizeof(T));
      }
    }
  }
  *outPhase = (qy & 1) * 2 + (qx & 1);
  return ioScratch;
}

void Conv2DOp::ProcessRowsFixed(const Tensor& inInput, Tensor& ioOutput, int inThread) {
  int32_t shape[4], padTop = 0, padLeft = 0;
  if (!mWeights || !OutputGeometry(inInput, shape, &padTop, &padLeft)) return;
  int16_t* scratch = mReadInPlace ? nullptr : static_cast<int16_t*>(Scratch(inThread));
  if (!mReadInPlace && !scratch) return;
  const bool plain = UsePlainTensorKernels();
  const int8_t* weights = mWeights->Data<int8_t>();
  const ptrdiff_t phaseStride = ptrdiff_t(mOutputChannels) * mPatchLength;
  const int32_t* bias = static_cast<const int32_t*>(mBias);
  // Pairs of pixels share each weight load; the scratch buffer holds two int16 patches.
  const bool pairs = !plain && mWideWeights && mUpsamplingShift == 0;
  int16_t* secondScratch = scratch ? scratch + mPatchLength : nullptr;
  for (int32_t y = TakeRow(); y < shape[1]; y = TakeRow()) {
    int16_t* out = ioOutput.Row<int16_t>(y);
    int32_t x = 0;
    if (pairs) {
      for (; x + 2 <= shape[2]; x += 2, out += 2 * mOutputChannels) {
        int32_t phase = 0;
        const int16_t* patch0 = Patch<int16_t>(inInput, y, x, padTop, padLeft, scratch, &phase);
        const int16_t* patch1 = Patch<int16_t>(inInput, y, x + 1, padTop, padLeft, secondScratch, &phase);
        ConvolveTwoPixelsFixed(patch0, patch1, mWideWeights, bias, mPatchLength, mOutputChannels, mAccumulatorShift,
                               mReLU != 0, out, out + mOutputChannels);
      }
    }
    for (; x < shape[2]; ++x, out += mOutputChannels) {
      int32_t phase = 0;
      const int16_t* patch = Patch<int16_t>(inInput, y, x, padTop, padLeft, scratch, &phase);
      ConvolvePixelFixed(patch, weights + phase * phaseStride, bias, mPatchLength, mOutputChannels, mAccumulatorShift,
                         mReLU != 0, mFourAtOnce != 0, out, plain);
    }
  }
}

void Conv2DOp::ProcessRows(const Tensor& inInput, Tensor& ioOutput, int inThread) {
  int32_t shape[4], padTop = 0, padLeft = 0;
  if (!mFloatWeights || !OutputGeometry(inInput, shape, &padTop, &padLeft)) return;
  float* scratch = mReadInPlace ? nullptr : static_cast<float*>(Scratch(inThread));
  if (!mReadInPlace && !scratch) return;
  const float* weights = mFloatWeights->Data<float>();
  const ptrdiff_t phaseStride = ptrdiff_t(mOutputChannels) * mPatchLength;
  for (int32_t y = TakeRow(); y < shape[1]; y = TakeRow()) {
    float* out = ioOutput.Row<float>(y);
    for (int32_t x = 0; x < shape[2]; ++x, out += mOutputChannels) {
      int32_t phase = 0;
      const float* patch = Patch<float>(inInput, y, x, padTop, padLeft, scratch, &phase);
      ConvolvePixelFloat(patch, weights + phase * phaseStride, static_cast<const float*>(mBias), mPatchLength,
                         mOutputChannels, mReLU != 0, mFourAtOnce != 0, out);
    }
  }
}

}  // namespace vek
