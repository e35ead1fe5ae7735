// The command thread: posted commands run in order, each change of the graph among them.
#include "unit_webcam_service/win/DirectShowSourceInternal.h"

namespace lumora {

using namespace dss;

// ---- The command thread ----------------------------------------------------------------------

template <class T>
void DirectShowSource<T>::PostCommand(int inType, const Variant& inArgument, bool inCoalesce) {
  DSSCommand command;
  command.mType = inType;
  command.mArgument = inArgument;
  mCommands.Push(command, inCoalesce);
}

template <class T>
void DirectShowSource<T>::PostCommand(int inType, const vek::MediaPosition& inPosition) {
  DSSCommand command;
  command.mType = inType;
  command.mPosition = inPosition;
  mCommands.Push(command, false);
}

template <class T>
void DirectShowSource<T>::CommandThreadMain() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_SPEED_OVER_MEMORY);
  Initialise();
  bool first = true;
  while (GetState() != kSourceStopping && GetState() != kSourceStopped) {
    if (first) PrepareTiming();
    first = false;
    RunCommand(mCommands.Pop());
  }
  vek::TimerQueue::Cancel(mDurationRefreshKey);
  CoUninitialize();
  // The owner may delete the source from within this notification: nothing follows it.
  SetState(kSourceStopped);
}

template <class T>
void DirectShowSource<T>::Initialise() {
  // Subtitles first, so that every source has them whatever becomes of its graph.
  mSubtitlesLoaded = mSubtitles.Load(GetPath(), GetFileOpener());
  ReadLocatorOptions();
  ConstructGraph();
  if (GetState() == kSourceStopping || GetState() == kSourceStopped) return;
  if (mMediaSeeking) {
    LONGLONG start = 0;
    mMediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  if (mStatus.IsOK()) {
    SetState(kSourceRunning);
    mReader.SetGraphReady(true);
  } else {
    mStatus.SetDetail("FILE", Variant(GetPath().GetParts(vek::kPathFull)));
    SetLastError(mStatus);
    SetState(kSourceFailed);
  }
}

template <class T>
void DirectShowSource<T>::RunCommand(const DSSCommand& inCommand) {
  switch (inCommand.mType) {
    case kDSSSetRate:
      ApplyRate(inCommand.mArgument.AsDouble(0.0));
      break;
    case kDSSSeek:
      if (!mReader.IsGraphReady() || !mMediaSeeking) break;
      if (mIsDVD)
        RunDVDCommand(inCommand);
      else
        ApplySeek(inCommand.mPosition);
      break;
    case kDSSSetVolume:
      ApplyVolume(inCommand.mArgument.AsDouble(0.0));
      break;
    case kDSSClose:
      if (mEventThreadRunning.load())
        RequestEventThreadStop();  // the event thread posts the teardown as it leaves
      else
        PostCommand(kDSSTeardown);
      break;
    case kDSSFollowPosition:
      if (!mReader.IsGraphReady() || !mMediaSeeking) break;
      if (mIsDVD)
        RunDVDCommand(inCommand);
      else
        FollowPosition();
      break;
    case kDSSTeardown:
      SetState(kSourceStopping);
      if (mIsDVD) CancelDVDTimers();
      vek::TimerQueue::Cancel(mDurationRefreshKey);
      TeardownGraph();
      break;
    case kDSSRefreshDuration:
      RefreshDuration();
      ScheduleDurationRefresh();
      break;
    case kDSSRestartCapture:
      RestartWithCaptureFormat();
      break;
    default:
      if (inCommand.mType >= kDSSPlayChapter && inCommand.mType <= kDSSSelectSubpicture && mIsDVD)
        RunDVDCommand(inCommand);
      break;
  }
}

template <class T>
int DirectShowSource<T>::WaitForGraphState(int inTries) {
  if (!mReader.IsGraphReady() || !mMediaControl) return -1;
  return SettledGraphState(mMediaControl.Get(), inTries);
}

template class DirectShowSource<CBaseRenderer>;
template class DirectShowSource<CBaseVideoRenderer>;

}  // namespace lumora
