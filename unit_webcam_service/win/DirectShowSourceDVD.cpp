// Discs: input settings, bookmarks, menus and buttons, and the navigator's commands, seeks, events
// and still-picture tick.
#include "unit_webcam_service/win/DirectShowSourceInternal.h"

namespace lumora {

using namespace dss;

// ---- DVD -----------------------------------------------------------------------------------------

template <class T>
bool DirectShowSource<T>::DVDInputInterleaved() const {
  const int settings = mDVD.GetSettings().mInputSettings;
  return settings == 1 || settings == 2;
}

template <class T>
void DirectShowSource<T>::ApplyDVDInputSettings() {
  if (!mStatus.IsOK() || !mIsDVD || !mGraphBuilder) return;
  IGraphBuilder* graph = mGraphBuilder.Get();
  const std::map<MBString, int> modes = mDeinterlaceModes;
  for (const auto& [name, kind] : modes) {
    if (kind == 0) continue;
    ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Adopt(FindFilterByName(graph, name));
    if (!filter) continue;
    if (kind >= 2 && kind <= 4) {
      if (!DecoderDeinterlaceDiffers(kind)) continue;
      // These decoders read their mode only when made: a new instance takes the new value.
      CLSID clsid{};
      if (!GetFilterClsid(filter.Get(), clsid)) continue;
      ComPtr<IDvdState> state;
      if (mDvdInfo) mDvdInfo->GetState(state.ReleaseAndGetAddressOf());
      if (mMediaControl) ChangeGraphState(mMediaControl.Get(), &IMediaControl::Stop);
      std::vector<IPin*> upstream;
      std::vector<IPin*> downstream;
      CollectPeerPins(filter.Get(), upstream, downstream);
      graph->RemoveFilter(filter.Get());
      ApplyDecoderDeinterlace(kind);
      ComPtr<IBaseFilter> renewed;
      if (SUCCEEDED(CoCreateInstanceAs(clsid, renewed.ReleaseAndGetAddressOf())) && renewed &&
          SUCCEEDED(graph->AddFilter(renewed.Get(), name.c_str()))) {
        // The reconnection gives up the upstream list without releasing its pins.
        std::vector<IPin*> upstreamHeld = upstream;
        ReconnectFilterPins(graph, renewed.Get(), upstream, downstream);
        ReleasePinList(upstreamHeld);
      } else {
        ReleasePinList(upstream);
      }
      ReleasePinList(downstream);
      if (mMediaControl) ChangeGraphState(mMediaControl.Get(), &IMediaControl::Run);
      if (state && mDvdControl) mDvdControl->SetState(state.Get(), DVD_CMD_FLAG_Flush, nullptr);
      if (mMediaControl && AnimatedSourceImpl::IsZero(GetRate()))
        ChangeGraphState(mMediaControl.Get(), &IMediaControl::Pause);
      mReader.SetConnectionLines(DescribeGraphConnections(graph, false));
    } else if (kind == 1) {
      ComPtr<IDecoderDVDInput> input;
      if (SUCCEEDED(filter.As(input)) && input) input->SetDVDInput(DVDInputInterleaved());
    }
  }
  SetLayout(DVDInputLayout(mDVD.GetSettings().mInputSettings), true);
}

template <class T>
void DirectShowSource<T>::SetInputSettings(int inSettings) {
  PostCommand(kDSSSetInputSettings, Variant(inSettings), true);
}

template <class T>
bool DirectShowSource<T>::AddBookmark() {
  return mIsDVD && mDVD.AddBookmark();
}

template <class T>
bool DirectShowSource<T>::RestoreBookmark(int inIndex) {
  return mIsDVD && mDVD.RestoreBookmark(inIndex);
}

template <class T>
void DirectShowSource<T>::SelectUpperButton() {
  PostCommand(kDSSSelectUpperButton);
}
template <class T>
void DirectShowSource<T>::SelectLowerButton() {
  PostCommand(kDSSSelectLowerButton);
}
template <class T>
void DirectShowSource<T>::SelectLeftButton() {
  PostCommand(kDSSSelectLeftButton);
}
template <class T>
void DirectShowSource<T>::SelectRightButton() {
  PostCommand(kDSSSelectRightButton);
}

template <class T>
void DirectShowSource<T>::ActivateAtPosition(double inX, double inY) {
  Variant point(Variant::kArray);
  point[0] = inX;
  point[1] = inY;
  PostCommand(kDSSActivateAtPosition, point);
}

template <class T>
void DirectShowSource<T>::ActivateButton() {
  PostCommand(kDSSActivateButton);
}

template <class T>
void DirectShowSource<T>::SelectAtPosition(double inX, double inY) {
  Variant point(Variant::kArray);
  point[0] = inX;
  point[1] = inY;
  PostCommand(kDSSSelectAtPosition, point, true);
}

template <class T>
void DirectShowSource<T>::ShowTitleMenu() {
  PostCommand(kDSSShowTitleMenu);
}
template <class T>
void DirectShowSource<T>::ShowRootMenu() {
  PostCommand(kDSSShowRootMenu);
}
template <class T>
void DirectShowSource<T>::ShowChapterMenu() {
  PostCommand(kDSSShowChapterMenu);
}
template <class T>
void DirectShowSource<T>::ShowSubpictureMenu() {
  PostCommand(kDSSShowSubpictureMenu);
}
template <class T>
void DirectShowSource<T>::ShowAudioMenu() {
  PostCommand(kDSSShowAudioMenu);
}
template <class T>
void DirectShowSource<T>::ShowAngleMenu() {
  PostCommand(kDSSShowAngleMenu);
}

template <class T>
int DirectShowSource<T>::GetCurrentChapter() {
  vek::AutoLock lock(mTimelineLock);
  return mDVD.mCurrentChapter;
}

template <class T>
void DirectShowSource<T>::PlayChapter(int inChapter) {
  PostCommand(kDSSPlayChapter, Variant(inChapter + 1));
}

template <class T>
std::vector<DVDSubpictureEntry> DirectShowSource<T>::GetSubpictureStreams(int& outCurrent) {
  vek::AutoLock lock(mTimelineLock);
  outCurrent = mDVD.GetCurrentSubpicture();
  return mDVD.GetSubpictures();
}

template <class T>
void DirectShowSource<T>::SelectSubpicture(int inStream) {
  PostCommand(kDSSSelectSubpicture, Variant(inStream));
}

// ---- DVD navigation --------------------------------------------------------------------------------

namespace {

// Commands 15 to 20 in order.
constexpr DVD_MENU_ID kMenus[] = {DVD_MENU_Title, DVD_MENU_Root, DVD_MENU_Chapter,
                                  DVD_MENU_Subpicture, DVD_MENU_Audio, DVD_MENU_Angle};
// The navigator's picture, which points are given in.
constexpr double kDVDPictureWidth = 720.0;
constexpr double kDVDPictureHeight = 480.0;
constexpr double kDVDTickMs = 100.0;

POINT DVDPoint(const Variant& inPair) {
  return POINT{LONG(std::lround(inPair[0].AsDouble(0.0) * kDVDPictureWidth)),
               LONG(std::lround(inPair[1].AsDouble(0.0) * kDVDPictureHeight))};
}

}  // namespace

template <class T>
void DirectShowSource<T>::RunDVDCommand(const DSSCommand& inCommand) {
  IDvdControl2* control = mDvdControl.Get();
  if (control == nullptr) return;
  const int type = inCommand.mType;
  switch (type) {
    case kDSSSeek:
      DVDSeek(inCommand.mPosition);
      break;
    case kDSSFollowPosition:
      DVDFollowPosition();
      break;
    case kDSSPlayChapter:
      control->PlayChapter(ULONG(inCommand.mArgument.AsInt(1)), DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block, nullptr);
      break;
    case kDSSSelectUpperButton:
    case kDSSSelectLowerButton:
    case kDSSSelectLeftButton:
    case kDSSSelectRightButton:
      control->SelectRelativeButton(DVD_RELATIVE_BUTTON(DVD_Relative_Upper + (type - kDSSSelectUpperButton)));
      break;
    case kDSSActivateButton:
      control->ActivateButton();
      break;
    case kDSSActivateAtPosition:
      control->ActivateAtPosition(DVDPoint(inCommand.mArgument));
      break;
    case kDSSSelectAtPosition:
      control->SelectAtPosition(DVDPoint(inCommand.mArgument));
      break;
    case kDSSShowTitleMenu:
    case kDSSShowRootMenu:
    case kDSSShowChapterMenu:
    case kDSSShowSubpictureMenu:
    case kDSSShowAudioMenu:
    case kDSSShowAngleMenu:
      control->ShowMenu(kMenus[type - kDSSShowTitleMenu], DVD_CMD_FLAG_Flush, nullptr);
      break;
    case kDSSSetInputSettings: {
      const int settings = inCommand.mArgument.AsInt(0);
      bool changed = false;
      {
        vek::AutoLock lock(mTimelineLock);
        changed = settings != mDVD.GetSettings().mInputSettings;
        if (changed) mDVD.GetSettings().mInputSettings = settings;
      }
      // Not under the timeline lock: the renderers' threads take it while the graph stops.
      if (changed) ApplyDVDInputSettings();
      break;
    }
    case kDSSSelectSubpicture: {
      const int stream = inCommand.mArgument.AsInt(-1);
      if (stream < 0) {
        control->SetSubpictureState(FALSE, DVD_CMD_FLAG_None, nullptr);
      } else {
        control->SelectSubpictureStream(ULONG(stream), DVD_CMD_FLAG_None, nullptr);
        control->SetSubpictureState(TRUE, DVD_CMD_FLAG_None, nullptr);
      }
      break;
    }
    default:
      break;
  }
}

template <class T>
void DirectShowSource<T>::DVDSeek(const vek::MediaPosition& inPosition) {
  vek::TimerQueue::Cancel(mDVD.mSeekKey);
  DVDNavigation::SeekPlan plan;
  {
    vek::AutoLock lock(mTimelineLock);
    int stepping = mDVDStepping.load();
    plan = mDVD.PlanSeek(inPosition, mPosition.GetSeconds(), mFrameRate, mRate, stepping);
    mDVDStepping = stepping;
  }
  // The graph starts outside the timeline lock, which the renderers' threads take.
  if (plan.mKind == DVDNavigation::SeekPlan::kPlayNow) {
    if (plan.mFromPause && mMediaControl && mMediaControl->Run() == S_FALSE) WaitForGraphState(10);
    DVD_HMSF_TIMECODE timecode = plan.mTimecode;
    mDvdControl->PlayAtTime(&timecode, DVD_CMD_FLAG_Flush, nullptr);
  } else if (plan.mKind == DVDNavigation::SeekPlan::kDefer) {
    using Again = vek::BoundMemberCallback<DirectShowSource<T>, vek::MediaPosition, void, const vek::MediaPosition&>;
    vek::TimerQueue::Schedule(plan.mDue, std::make_unique<Again>(this, &DirectShowSource<T>::Seek, plan.mTarget),
                              mDVD.mSeekKey);
  }
}

template <class T>
void DirectShowSource<T>::DVDFollowPosition() {
  int stepping = mDVDStepping.load();
  const bool pause = DVDNavigation::CountSteppedFrame(stepping);
  mDVDStepping = stepping;
  if (pause && mMediaControl && mMediaControl->Pause() == S_FALSE) WaitForGraphState(10);
  vek::AutoLock lock(mTimelineLock);
  if (mFrameRate > 1e-6) {
    mPosition.SetSeconds(mPosition.GetSeconds() + 1.0 / mFrameRate);
    ++mPosition.mFrame;
  }
}

template <class T>
void DirectShowSource<T>::DVDPlayForwards(double inRate) {
  if (mDvdControl) mDvdControl->PlayForwards(inRate, DVD_CMD_FLAG_None, nullptr);
}

template <class T>
void DirectShowSource<T>::RefreshDVDTitle() {
  if (!mDVD.GetInfo()) return;
  vek::AutoLock lock(mTimelineLock);
  vek::MediaPosition duration;
  double frameRate = 0.0;
  const bool known = mDVD.ReadTitleTime(duration, frameRate);
  mTitleTimeKnown = known;
  if (known) {
    mDuration = duration;
    mFrameRate = frameRate;
  }
  mDVD.RefreshSubpictures();
}

template <class T>
void DirectShowSource<T>::HandleDVDEvent(long inCode, LONG_PTR inParam1, LONG_PTR inParam2) {
  IDvdInfo2* info = mDVD.GetInfo();
  switch (inCode) {
    case EC_DVD_DOMAIN_CHANGE:
      RefreshDVDTitle();
      break;
    case EC_DVD_TITLE_CHANGE: {
      RefreshDVDTitle();
      mDVD.mCurrentTitle = int(inParam1);
      ULONG chapters = 0;
      if (info != nullptr && SUCCEEDED(info->GetNumberOfChapters(ULONG(inParam1), &chapters)))
        mDVD.mChapterCount = int(chapters);
      break;
    }
    case EC_DVD_CHAPTER_START: {
      vek::AutoLock lock(mTimelineLock);
      mDVD.mCurrentChapter = int(inParam1) - 1;
      break;
    }
    case EC_DVD_SUBPICTURE_STREAM_CHANGE: {
      vek::AutoLock lock(mTimelineLock);
      mDVD.RefreshSubpictures();
      break;
    }
    case EC_DVD_BUTTON_CHANGE:
      mDVD.mButtonCount = int(inParam1);
      break;
    case EC_DVD_ERROR:
      mStatus.CheckError(int(inParam1), DVDNavigation::ErrorStatusCode(long(inParam1)));
      break;
    case EC_DVD_NO_FP_PGC:
      if (!mDvdControl || FAILED(mDvdControl->PlayTitle(1, DVD_CMD_FLAG_None, nullptr)))
        mStatus.SetError(ecDSSNoFPPGCAndCantStartTitle1);
      break;
    case EC_DVD_PARENTAL_LEVEL_CHANGE:
      if (mDvdControl) mDvdControl->AcceptParentalLevelChange(TRUE);
      break;
    case EC_DVD_CURRENT_HMSF_TIME: {
      vek::MediaPosition time;
      DvdTimecodeToMediaPosition(uint32_t(inParam1), uint32_t(inParam2), time);
      vek::AutoLock lock(mTimelineLock);
      mPosition.mTime = time.mTime;
      mPosition.mFrame = time.mFrame;
      break;
    }
    default:
      break;
  }
}

template <class T>
void DirectShowSource<T>::CancelDVDTimers() {
  vek::TimerQueue::Cancel(mDVD.mSeekKey);
  vek::TimerQueue::Cancel(mDVD.mTickKey);
}

template <class T>
void DirectShowSource<T>::ScheduleDVDTick() {
  vek::TimerQueue::Cancel(mDVD.mTickKey);
  vek::TimerQueue::Schedule(-kDVDTickMs,
                            std::make_unique<vek::MemberCallback<DirectShowSource<T>, void>>(this, &DirectShowSource<T>::DVDTick),
                            mDVD.mTickKey);
}

template <class T>
void DirectShowSource<T>::DVDTick() {
  if (!mReader.IsGraphReady() || GetState() != kSourceRunning || mEventStopRequest.load()) return;
  double rate = 0.0;
  {
    vek::AutoLock lock(mTimelineLock);
    rate = mRate;
  }
  // A still picture sends no frames while the disc plays; the consumer is refreshed all the same.
  if (!AnimatedSourceImpl::IsZero(rate)) {
    ++mRefreshCount;
    InvokeFrameCallback();
  }
  vek::TimerQueue::Schedule(-kDVDTickMs,
                            std::make_unique<vek::MemberCallback<DirectShowSource<T>, void>>(this, &DirectShowSource<T>::DVDTick),
                            mDVD.mTickKey);
}

template class DirectShowSource<CBaseRenderer>;
template class DirectShowSource<CBaseVideoRenderer>;

}  // namespace lumora
