#include "unit_webcam_service/playtime/motion/stages/BlockMatchingMotionDetector.h"

#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/stages/MotionImages.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <new>

namespace lumora {

using vek::gfx::Image;

BlockMatchingMotionDetector::BlockMatchingMotionDetector(const PlayTimeParams& inParams)
    : MotionDetectorBase(inParams), mInputType(vek::gfx::PixelFormat_UInt8) {
  mAccumulator.mLevel = 60.0;
  mAccumulator.mClamp = true;
}

BlockMatchingMotionDetector::~BlockMatchingMotionDetector() = default;

bool BlockMatchingMotionDetector::NeedsHistory(int inIndex) { return inIndex == kHistoryFullGrey; }

bool BlockMatchingMotionDetector::AcceptsMode(int inMode) { return inMode == 10 || inMode == 11; }

void BlockMatchingMotionDetector::Initialise(int inWidth, int inHeight) {
  if (mMatcher) return;
  mMatcher.reset(new (std::nothrow) vek::gfx::SimplifiedMultiCoreRealTimeMacroBlockMatch({4, 4}, {4, 4}));
  if (!mMatcher) return;
  mMatcher->SetPixelType(mInputType);
  const int blockWidth = 16, blockHeight = 16;
  mMatcher->SetBlockSize(blockWidth, blockHeight);
  mMatcher->SetSubBlocks(true);
  mMatcher->SetMinimumSubBlockSize(blockWidth < 16 || blockHeight < 16 ? std::min(blockWidth, blockHeight) : 16);
  mMatcher->Initialise(kInputWidth, kInputHeight);
  mInput = Image(kInputWidth, kInputHeight, mInputType);
  mOutput = Image(uint32_t(std::max(0, inWidth)), uint32_t(std::max(0, inHeight)), vek::gfx::PixelFormat_UInt8);
}

void BlockMatchingMotionDetector::SetHistory(const Image& inHistory) {
  if (!inHistory.IsValid()) return;
  if (!mInput.IsValid()) mInput = Image(kInputWidth, kInputHeight, mInputType);
  if (!mInput.IsValid()) return;
  FillInput(inHistory, mInput);
}

void BlockMatchingMotionDetector::ReuseCurrentAsReference(PlayTimeContext&) {}

void BlockMatchingMotionDetector::SetCurrent(PlayTimeContext&) {}

void BlockMatchingMotionDetector::SetReference(PlayTimeContext&) {
  if (!mMatcher || !mInput.IsValid() || mInput.GetPixels() == nullptr) return;
  // The matcher starts again with this frame as its previous one.
  mMatcher->Reset();
  Image vectors;
  mMatcher->Analyse(mInput, vectors);
}

void BlockMatchingMotionDetector::CalcMotion(PlayTimeContext& ioContext, bool) {
  vek::ProfileScope scope("CalcMotion");
  if (!mMatcher || !mInput.IsValid()) return;
  Image motion;
  if (mMatcher->Analyse(mInput) == 1 && mMatcher->IsMatchValid()) motion = mMatcher->GetMotionImage();
  if (!motion.IsValid() || !mOutput.IsValid()) return;
  vek::gfx::BlitImage(motion, mOutput, 2);
  if (GetMotionMode(mParams) == 11) {
    mAccumulator.mLevel = 60.0;
    mAccumulator.Update(mOutput, ioContext.mSceneChange);
    mAccumulator.GetImage(mOutput);
  }
  BlendMotion(ioContext.mMatte, mOutput, 2);
}

}  // namespace lumora
