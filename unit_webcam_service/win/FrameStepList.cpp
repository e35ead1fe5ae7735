#include "unit_webcam_service/win/FrameStepList.h"

#include "vek/AutoLock.h"

namespace lumora {

void FrameStepList::Push(int32_t inCount) {
  vek::AutoLock lock(mLock);
  if (inCount > 0) mSteps.push_back(inCount);
}

void FrameStepList::Clear() {
  vek::AutoLock lock(mLock);
  mSteps.clear();
}

int32_t FrameStepList::Sum() {
  vek::AutoLock lock(mLock);
  int64_t sum = 0;
  for (int32_t count : mSteps) sum += count;
  return int32_t(sum > INT32_MAX ? INT32_MAX : sum);
}

bool FrameStepList::HasSteps() {
  vek::AutoLock lock(mLock);
  return !mSteps.empty();
}

int32_t FrameStepList::CountDown(bool& outEmptied) {
  vek::AutoLock lock(mLock);
  outEmptied = false;
  if (mSteps.empty()) return -1;
  const int32_t left = --mSteps.front();
  if (left <= 0) {
    mSteps.erase(mSteps.begin());
    outEmptied = mSteps.empty();
  }
  return left > 0 ? left : 0;
}

}  // namespace lumora
