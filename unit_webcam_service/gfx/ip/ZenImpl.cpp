#include "unit_webcam_service/gfx/ip/ZenImpl.h"

#include "unit_webcam_service/gfx/ip/CreateResizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vek::ip {

namespace {

constexpr int32_t kFlagQuantised = 1;
constexpr int32_t kFlagNetworkOff = 2;
constexpr int32_t kFlagSmooth = 4;
// The working size of the build without the network.
constexpr int kOffWorkingSide = 32;
constexpr int32_t kRawLimit = 16380;
constexpr int32_t kOutputMax = 4095;

template <class P>
void Clear(Image<P>& ioImage) {
  std::memset(static_cast<void*>(ioImage.GetPixels()), 0, ioImage.GetPixelCount() * sizeof(P));
}

}  // namespace

template <class I>
std::unique_ptr<Zen<I>> Zen<I>::Create(const ZenSize& inInput, const ZenSize& inOutput, int32_t /*inMode*/,
                                       int32_t inFlags, const ZenTables& inTables) {
  if (inInput.mWidth <= 0 || inInput.mHeight <= 0 || inOutput.mWidth <= 0 || inOutput.mHeight <= 0) return nullptr;
  if (!inTables.IsValid()) return nullptr;
  auto engine = std::make_unique<ZenImpl<I>>(inInput, inOutput, inFlags, inTables);
  if (!engine->IsReady()) return nullptr;
  return engine;
}

template <class I>
ZenImpl<I>::ZenImpl(const ZenSize& inInput, const ZenSize& inOutput, int32_t inFlags, const ZenTables& inTables)
    : mInputWidth(inInput.mWidth),
      mInputHeight(inInput.mHeight),
      mOutputWidth(inOutput.mWidth),
      mOutputHeight(inOutput.mHeight),
      mTables(inTables) {
  if (inFlags & kFlagNetworkOff) {
    mWorkingWidth = mWorkingHeight = kOffWorkingSide;
    std::fputs("ERROR:", stdout);
    std::fputs("Error - Not PC Version.\n", stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  const int code = (inFlags & kFlagNetworkOff) ? 9 : (inFlags & kFlagQuantised) ? 8 : 2;
  mSmoothOverTime = (inFlags & kFlagSmooth) != 0;
  mNetworkOff = (inFlags & kFlagNetworkOff) != 0;
  mQuantisedInput = (inFlags & kFlagQuantised) && !(inFlags & kFlagNetworkOff);
  mHiddenCount = ZenTables::kHidden;
  mFresh = true;

  mState.Resize(mWorkingWidth, mWorkingHeight);
  Clear(mState);
  const ZenSize working(mWorkingWidth, mWorkingHeight, false);
  if (!(inInput == working)) {
    mInputResizer = CreateResizer<I>(inInput.mWidth, inInput.mHeight, mWorkingWidth, mWorkingHeight, code);
    mWorking.Resize(mWorkingWidth, mWorkingHeight);
    mReady = mReady && mInputResizer != nullptr;
  }
  if (!(inOutput == working)) {
    mOutputResizer = CreateResizer<GreyImage>(mWorkingWidth, mWorkingHeight, inOutput.mWidth, inOutput.mHeight,
                                              mNetworkOff ? 8 : code);
    mResultBuffer.Resize(mWorkingWidth, mWorkingHeight);
    // With the network off nothing ever writes the buffer; its resized copy is a flat 0.
    Clear(mResultBuffer);
    mReady = mReady && mOutputResizer != nullptr;
  }
  mHidden.assign(static_cast<size_t>(ZenTables::kHidden), 0);
}

template <class I>
bool ZenImpl<I>::Process(const I& inColour, GreyImage& outResult, const void* /*inUnused*/) {
  const I* input = &inColour;
  if (mInputResizer) {
    if (!mInputResizer->Resize(inColour, mWorking)) return false;
    input = &mWorking;
  } else if (inColour.GetWidth() != mWorkingWidth || inColour.GetHeight() != mWorkingHeight || !inColour.GetPixels()) {
    return false;
  }
  if (mOutputResizer) {
    if (outResult.GetWidth() != mOutputWidth || outResult.GetHeight() != mOutputHeight || !outResult.GetPixels())
      return false;
  } else if (outResult.GetWidth() != mWorkingWidth || outResult.GetHeight() != mWorkingHeight || !outResult.GetPixels()) {
    return false;
  }

  if (!mNetworkOff) RunNetwork(reinterpret_cast<const uint8_t*>(input->GetPixels()), mOutputResizer ? mResultBuffer : outResult);
  mFresh = !mSmoothOverTime;
  if (mOutputResizer) return mOutputResizer->Resize(mResultBuffer, outResult);
  return !mSmoothOverTime;
}

template <class I>
void ZenImpl<I>::RunNetwork(const uint8_t* inBytes, GreyImage& outResult) {
  constexpr int kInputs = ZenTables::kInputs;
  constexpr int kOutputs = ZenTables::kOutputs;
  const int hiddenCount = std::min(mHiddenCount, ZenTables::kHidden);
  // A hidden sum stays within 1152 x 128 x 255, far inside 32 bits.
  for (int k = 0; k < hiddenCount; ++k) {
    const int8_t* weights = mTables.mFirstLayer.data() + static_cast<size_t>(k) * kInputs;
    int32_t sum = 0;
    for (int i = 0; i < kInputs; ++i) sum += int32_t(weights[i]) * int32_t(inBytes[i]);
    mHidden[static_cast<size_t>(k)] = sum;
  }
  // The output sums can exceed 32 bits for arbitrary weights: they wrap as unsigned arithmetic does
  // and are read back as signed.
  const int shift = mTables.mShift - 5;
  uint16_t* state = mState.GetPixels();
  int32_t lowest = 65536;
  int32_t highest = -65536;
  for (int o = 0; o < kOutputs; ++o) {
    const int8_t* weights = mTables.mSecondLayer.data() + static_cast<size_t>(o) * ZenTables::kHidden;
    uint32_t sum = 0;
    for (int k = 0; k < hiddenCount; ++k)
      sum += static_cast<uint32_t>(int32_t(weights[k])) * static_cast<uint32_t>(mHidden[static_cast<size_t>(k)]);
    int32_t v = int32_t(mTables.mBiases[static_cast<size_t>(o)]) * 32 + (static_cast<int32_t>(sum) >> shift);
    if (!mFresh) {
      const int32_t previous = static_cast<int16_t>(state[o]);
      v = previous + ((v - previous) >> 3);
    }
    v = std::clamp(v, -kRawLimit, kRawLimit);
    state[o] = static_cast<uint16_t>(static_cast<int16_t>(v));
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  const int32_t scale = highest == lowest ? 0 : std::min(16777216 / (highest - lowest), 65536);
  uint16_t* out = outResult.GetPixels();
  for (int o = 0; o < kOutputs; ++o) {
    const int32_t v = static_cast<int16_t>(state[o]);
    out[o] = static_cast<uint16_t>(std::min(((v - lowest) * scale + 2048) >> 12, kOutputMax));
  }
}

template <class I>
bool ZenImpl<I>::GetWorkingImage(I& outImage) {
  if (!mInputResizer) return false;
  outImage.Resize(mWorking.GetWidth(), mWorking.GetHeight());
  if (outImage.GetWidth() != mWorking.GetWidth() || outImage.GetHeight() != mWorking.GetHeight()) return false;
  std::memcpy(static_cast<void*>(outImage.GetPixels()), mWorking.GetPixels(), mWorking.GetPixelCount() * sizeof(*mWorking.GetPixels()));
  return true;
}

template class Zen<RGBImage>;
template class ZenImpl<RGBImage>;

}  // namespace vek::ip
