#include "tools/vistaro-view/FrameAccounting.h"

namespace lumora::view {

void FrameAccounting::Add(int64_t inPictureNumber, int64_t inDropCount, bool inHasInfo) {
  ++mFrames;
  if (!inHasInfo) return;
  ++mNumbered;
  if (mRuns.empty() || inPictureNumber <= mRuns.back().mLast) {
    // The first frame, or the numbering started again: what the count held before is not ours.
    mRuns.push_back({inPictureNumber, inPictureNumber, 1});
  } else {
    Run& run = mRuns.back();
    run.mLast = inPictureNumber;
    ++run.mFrames;
    // A count that went back was reset with the stream: it counts afresh from here.
    if (inDropCount > mLastDropCount) mDrops += inDropCount - mLastDropCount;
  }
  mLastDropCount = inDropCount;
}

std::string FrameAccounting::PicturesText() const {
  if (mRuns.empty()) return "none";
  std::string text;
  for (const Run& run : mRuns) {
    if (!text.empty()) text += ", restart, ";
    text += std::to_string(run.mFirst) + " to " + std::to_string(run.mLast);
  }
  return text;
}

}  // namespace lumora::view
