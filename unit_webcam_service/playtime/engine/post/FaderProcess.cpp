#include "unit_webcam_service/playtime/engine/post/FaderProcess.h"

#include "unit_webcam_service/gfx/ip/Clock.h"
#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include <cstring>
#include <new>
#include <string>

namespace lumora {

namespace {

int FadeModeFromText(const std::string& inText) {
  if (inText == "just check") return FaderProcess::kJustCheck;
  if (inText == "to off") return FaderProcess::kToOff;
  if (inText == "to on") return FaderProcess::kToOn;
  return FaderProcess::kNone;
}

}  // namespace

FaderProcess::FaderProcess(const PlayTimeParams& inParams, Clock inClock)
    : mClock(inClock ? std::move(inClock) : Clock(vek::GetTimeSeconds)) {
  std::memset(mFixedTable, 255, sizeof(mFixedTable));
  std::memset(mFadeTable, 255, sizeof(mFadeTable));
  ApplySettings(inParams);
}

void FaderProcess::ApplySettings(const PlayTimeParams& inParams) {
  const int mode = FadeModeFromText(GetCustomText(inParams, "fadeMode", "none"));
  const std::string detection = GetCustomText(inParams, "fadeDetection", "torso process");
  if (detection == "torso process")
    mDetectionFromFlag = GetCustomText(inParams, "torsoProcess", "") == "Valid from template";
  else
    mDetectionFromFlag = detection == "has valid";
  // One option sets both delays; the two defaults apply only when it is absent.
  mAbsentDelay = GetCustomInt(inParams, "fadeDelay", 30) * 0.1;
  mRememberedDelay = GetCustomInt(inParams, "fadeDelay", 60) * 0.1;
  mDuration = GetCustomInt(inParams, "fadeDuration", 10) * 0.1;
  if (mode != mFadeMode) mState = kPresent;
  mFadeMode = mode;
  std::memset(mFixedTable, mFadeMode == kToOff ? 0 : 255, sizeof(mFixedTable));
}

PlayTimeProcess* FaderProcess::Reconfigure(const PlayTimeParams& inParams, int, int) {
  ApplySettings(inParams);
  return this;
}

void FaderProcess::Process(PlayTimeContext& ioContext) {
  const double now = mClock();
  ioContext.mFadeTable = nullptr;
  if (mFadeMode == kNone || !ioContext.mVideoMode) {
    mState = kPresent;
    return;
  }

  const int oldState = mState;
  if (ioContext.mPersonValid) {
    mState = kPresent;
  } else if (mDetectionFromFlag) {
    mState = kNobody;
  } else {
    const FaceState& face = ioContext.mFaceState.GetFace(ioContext, false);
    if (!face.mFace.IsValid()) {
      mState = kNobody;
    } else {
      mState = face.mFound ? kPresent : kRemembered;
      ioContext.mPersonValid = true;
    }
  }
  if (mFadeMode == kJustCheck) return;

  if (mState != oldState) {
    if (mState == kNobody) mAbsentSince = now;
    if (mState == kRemembered) mRememberedSince = now;
  }
  if (mState == kPresent) return;

  const double start = mState == kRemembered ? mRememberedSince : mAbsentSince;
  const double delay = mState == kRemembered ? mRememberedDelay : mAbsentDelay;
  const double elapsed = now - start;
  if (elapsed <= delay) return;
  const double e = elapsed - delay;
  if (mDuration <= e) {
    ioContext.mFadeTable = mFixedTable;
    return;
  }
  const double f = 1.0 - e / mDuration;
  for (int i = 0; i < 256; ++i)
    mFadeTable[i] = uint8_t(mFadeMode == kToOff ? int(i * f) : int(255.0 - (255 - i) * f));
  ioContext.mFadeTable = mFadeTable;
}

PlayTimeProcess* CreateFaderProcess(const PlayTimeParams& inParams, int, int) {
  return new (std::nothrow) FaderProcess(inParams);
}

}  // namespace lumora
