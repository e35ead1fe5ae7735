#include "unit_webcam_service/win/MFSCommandQueue.h"

#include <algorithm>
#include <cmath>

#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"

namespace lumora {

namespace {

bool IsFiniteSeek(const vek::MediaPosition& inPosition) {
  return inPosition.mByFrame || std::isfinite(inPosition.GetSeconds());
}

// The position as seconds at the frame rate (no longer counting frames).
void ToSeconds(vek::MediaPosition& ioPosition, double inFrameRate) {
  if (!ioPosition.mByFrame) return;
  ioPosition.SetSeconds(ioPosition.mFrame / inFrameRate);
  ioPosition.mByFrame = false;
}

}  // namespace

MFSCommandQueue::MFSCommandQueue() { platform::sync::CreateEvent(mWake, platform::sync::EventReset::Auto, false); }

void MFSCommandQueue::Post(const MediaCommand& inCommand) {
  {
    vek::AutoLock lock(mLock);
    switch (inCommand.mType) {
      case kMFSClose:
        mCommands.clear();
        mCommands.push_back(inCommand);
        break;
      case kMFSSeek:
        if (!IsFiniteSeek(inCommand.mPosition)) return;
        PostSeek(inCommand);
        break;
      case kMFSForcedSeek:
        if (!IsFiniteSeek(inCommand.mPosition)) return;
        RemoveType(kMFSSeek);
        RemoveType(kMFSForcedSeek);
        mCommands.push_back(inCommand);
        break;
      case kMFSRate:
      case kMFSVolume:
        RemoveType(inCommand.mType);
        mCommands.push_back(inCommand);
        break;
      default:
        mCommands.push_back(inCommand);
        break;
    }
  }
  platform::sync::SetEvent(mWake);
}

void MFSCommandQueue::PostSeek(const MediaCommand& inCommand) {
  auto pending = std::find_if(mCommands.begin(), mCommands.end(),
                              [](const MediaCommand& inQueued) { return inQueued.mType == kMFSSeek; });
  if (pending == mCommands.end()) {
    mCommands.push_back(inCommand);
    return;
  }
  const MediaCommand old = *pending;
  mCommands.erase(pending);
  MediaCommand merged = inCommand;
  // An absolute seek replaces the pending one. Without a frame rate on both sides frames and
  // seconds cannot be added up: the newer seek is kept alone.
  if (inCommand.mPosition.mRelative && old.mFrameRate > 0 && inCommand.mFrameRate > 0) {
    const vek::MediaPosition& before = old.mPosition;
    vek::MediaPosition& after = merged.mPosition;
    if (before.mByFrame && after.mByFrame) {
      after.mFrame += before.mFrame;
    } else {
      vek::MediaPosition earlier = before;
      ToSeconds(after, inCommand.mFrameRate);
      ToSeconds(earlier, inCommand.mFrameRate);
      after.SetSeconds(after.GetSeconds() + earlier.GetSeconds());
      if (!std::isfinite(after.GetSeconds())) return;
    }
    after.mRelative = before.mRelative;
  }
  mCommands.push_back(merged);
}

MediaCommand MFSCommandQueue::Pop() {
  vek::AutoLock lock(mLock);
  while (mCommands.empty()) {
    mLock.Unlock();
    platform::sync::WaitForOne(mWake, platform::sync::kInfinite);
    mLock.Lock();
  }
  if (!::VerifyCondition(!mCommands.empty(), "./win/MediaFoundationSource", 3026, "!mCommands.empty()"))
    return MediaCommand();
  MediaCommand command = mCommands.front();
  mCommands.pop_front();
  return command;
}

void MFSCommandQueue::RemoveType(int inType) {
  mCommands.erase(std::remove_if(mCommands.begin(), mCommands.end(),
                                 [inType](const MediaCommand& inQueued) { return inQueued.mType == inType; }),
                  mCommands.end());
}

std::vector<MediaCommand> MFSCommandQueue::Pending() {
  vek::AutoLock lock(mLock);
  return {mCommands.begin(), mCommands.end()};
}

}  // namespace lumora
