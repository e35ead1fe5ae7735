// The engine behind Zen: optional resizers around the network and the last raw outputs for the
// blend over time.
#pragma once

#include "unit_webcam_service/gfx/ip/Zen.h"

#include <vector>

namespace vek::ip {

template <class I>
class ZenImpl : public Zen<I> {
public:
  ZenImpl(const ZenSize& inInput, const ZenSize& inOutput, int32_t inFlags, const ZenTables& inTables);

  // False when a resizer the sizes need could not be made.
  bool IsReady() const { return mReady; }

  bool Process(const I& inColour, GreyImage& outResult, const void* inUnused) override;
  GreyImage* GetResultBuffer() override { return mOutputResizer ? &mResultBuffer : nullptr; }
  bool GetWorkingImage(I& outImage) override;

  int GetWorkingWidth() const { return mWorkingWidth; }
  int GetWorkingHeight() const { return mWorkingHeight; }
  bool HasInputResizer() const { return mInputResizer != nullptr; }
  bool HasOutputResizer() const { return mOutputResizer != nullptr; }
  bool IsSmoothedOverTime() const { return mSmoothOverTime; }
  bool IsNetworkOff() const { return mNetworkOff; }
  bool IsInputQuantised() const { return mQuantisedInput; }

private:
  void RunNetwork(const uint8_t* inBytes, GreyImage& outResult);

  GreyImage mResultBuffer;
  bool mFresh = true;
  bool mSmoothOverTime = false;
  bool mNetworkOff = false;
  bool mQuantisedInput = false;
  int32_t mHiddenCount = 128;
  GreyImage mState;
  I mWorking;
  std::unique_ptr<Resizer<I>> mInputResizer;
  std::unique_ptr<Resizer<GreyImage>> mOutputResizer;

  int mInputWidth = 0;
  int mInputHeight = 0;
  int mOutputWidth = 0;
  int mOutputHeight = 0;
  int mWorkingWidth = ZenTables::kWorkingWidth;
  int mWorkingHeight = ZenTables::kWorkingHeight;
  bool mReady = true;
  ZenTables mTables;
  std::vector<int32_t> mHidden;
};

extern template class ZenImpl<RGBImage>;

}  // namespace vek::ip
