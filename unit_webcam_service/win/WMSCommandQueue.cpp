#include "unit_webcam_service/win/WMSCommandQueue.h"

#include <algorithm>
#include <cmath>

#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "unit_webcam_service/win/WMSCommandTypes.h"
#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"

namespace lumora {

namespace {

// The seconds a seek stands for at the frame rate.
double SecondsOf(const vek::MediaPosition& inPosition, double inFrameRate) {
  return inPosition.mByFrame ? inPosition.mFrame / inFrameRate : inPosition.GetSeconds();
}

}  // namespace

WMSCommandQueue::WMSCommandQueue() { platform::sync::CreateEvent(mWake, platform::sync::EventReset::Auto, false); }

void WMSCommandQueue::Post(const MediaCommand& inCommand) {
  {
    vek::AutoLock lock(mLock);
    switch (inCommand.mType) {
      case kWMSShutDown:
        mCommands.clear();
        mCommands.push_back(inCommand);
        break;
      case kWMSSeek:
        // A position of no finite time would reach the reader as a garbage start.
        if (!inCommand.mPosition.mByFrame && !std::isfinite(inCommand.mPosition.GetSeconds())) return;
        PostSeek(inCommand);
        break;
      case kWMSSetRate:
      case kWMSSetVolume:
        Remove(inCommand.mType);
        mCommands.push_back(inCommand);
        break;
      case kWMSStartSound:
        mCommands.push_front(inCommand);
        break;
      default:
        mCommands.push_back(inCommand);
        break;
    }
  }
  platform::sync::SetEvent(mWake);
}

void WMSCommandQueue::PostSeek(const MediaCommand& inCommand) {
  auto pending = std::find_if(mCommands.begin(), mCommands.end(),
                              [](const MediaCommand& inQueued) { return inQueued.mType == kWMSSeek; });
  if (pending == mCommands.end()) {
    mCommands.push_back(inCommand);
    return;
  }
  if (!inCommand.mPosition.mRelative) {
    mCommands.erase(pending);
    mCommands.push_back(inCommand);
    return;
  }
  // Without a frame rate on both sides frames and seconds cannot be added up: both seeks stay
  // and run one after the other.
  if (pending->mFrameRate <= 0 || inCommand.mFrameRate <= 0) {
    mCommands.push_back(inCommand);
    return;
  }
  MediaCommand merged = inCommand;
  const vek::MediaPosition& before = pending->mPosition;
  const vek::MediaPosition& added = inCommand.mPosition;
  merged.mPosition = before;
  if (before.mByFrame && added.mByFrame) {
    merged.mPosition.mFrame = before.mFrame + added.mFrame;
  } else {
    const double seconds = SecondsOf(before, inCommand.mFrameRate) + SecondsOf(added, inCommand.mFrameRate);
    if (!std::isfinite(seconds)) return;
    merged.mPosition.mByFrame = false;
    merged.mPosition.SetSeconds(seconds);
  }
  merged.mPosition.mRelative = before.mRelative;
  mCommands.erase(pending);
  mCommands.push_back(merged);
}

MediaCommand WMSCommandQueue::Pop() {
  vek::AutoLock lock(mLock);
  while (mCommands.empty()) {
    mLock.Unlock();
    platform::sync::WaitForOne(mWake, platform::sync::kInfinite);
    mLock.Lock();
  }
  if (!::VerifyCondition(!mCommands.empty(), "win/WindowsMediaSource", __LINE__, "!mCommands.empty()"))
    return MediaCommand();
  MediaCommand command = mCommands.front();
  mCommands.pop_front();
  return command;
}

void WMSCommandQueue::Remove(int inType) {
  vek::AutoLock lock(mLock);
  mCommands.erase(std::remove_if(mCommands.begin(), mCommands.end(),
                                 [inType](const MediaCommand& inQueued) { return inQueued.mType == inType; }),
                  mCommands.end());
}

std::vector<MediaCommand> WMSCommandQueue::Pending() {
  vek::AutoLock lock(mLock);
  return {mCommands.begin(), mCommands.end()};
}

}  // namespace lumora
