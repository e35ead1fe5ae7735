// The event thread: the graph's notifications turned into state and commands.
#include "unit_webcam_service/win/DirectShowSourceInternal.h"

namespace lumora {

using namespace dss;

// ---- The event thread ----------------------------------------------------------------------------

namespace {

enum class EventEffect { kNone, kWake, kComplete, kLengthChanged, kDVDWake, kDVDQuiet };

struct EventRange {
  long mFirst;
  long mLast;
  EventEffect mEffect;
};

// Codes without an entry have no effect.
constexpr EventRange kEventTable[] = {
    {EC_COMPLETE, EC_COMPLETE, EventEffect::kComplete},
    {0x02, 0x03, EventEffect::kWake},
    {0x05, 0x0E, EventEffect::kWake},
    {0x10, 0x1D, EventEffect::kWake},
    {EC_LENGTH_CHANGED, EC_LENGTH_CHANGED, EventEffect::kLengthChanged},
    {0x1F, 0x1F, EventEffect::kWake},
    {0x24, 0x24, EventEffect::kWake},
    {0x30, 0x32, EventEffect::kWake},
    {0x50, 0x51, EventEffect::kWake},
    {0x53, 0x53, EventEffect::kWake},
    {0x55, 0x55, EventEffect::kWake},
    {EC_DVD_DOMAIN_CHANGE, EC_DVD_CHAPTER_START, EventEffect::kDVDWake},
    {0x104, 0x104, EventEffect::kWake},
    {EC_DVD_SUBPICTURE_STREAM_CHANGE, EC_DVD_SUBPICTURE_STREAM_CHANGE, EventEffect::kDVDWake},
    {0x106, 0x106, EventEffect::kWake},
    {EC_DVD_BUTTON_CHANGE, EC_DVD_STILL_OFF, EventEffect::kDVDWake},
    {EC_DVD_ERROR, EC_DVD_ERROR, EventEffect::kDVDWake},
    {0x10D, 0x10D, EventEffect::kWake},
    {EC_DVD_NO_FP_PGC, EC_DVD_NO_FP_PGC, EventEffect::kDVDWake},
    {EC_DVD_PARENTAL_LEVEL_CHANGE, EC_DVD_PARENTAL_LEVEL_CHANGE, EventEffect::kDVDWake},
    {0x112, 0x112, EventEffect::kWake},
    {EC_DVD_CURRENT_HMSF_TIME, EC_DVD_CURRENT_HMSF_TIME, EventEffect::kDVDQuiet},
    {0x200, 0x201, EventEffect::kWake},
    {0x251, 0x252, EventEffect::kWake},
    {0x300, 0x301, EventEffect::kWake},
};

EventEffect EffectOf(long inCode) {
  for (const EventRange& range : kEventTable)
    if (inCode >= range.mFirst && inCode <= range.mLast) return range.mEffect;
  return EventEffect::kNone;
}

}  // namespace

template <class T>
bool DirectShowSource<T>::StartEventThread() {
  OAEVENT handle = 0;
  if (FAILED(mMediaEvent->GetEventHandle(&handle)) || handle == 0) return false;
  mEventSource = mMediaEvent;
  mEventHandle = platform::ks::FromHANDLE(reinterpret_cast<HANDLE>(handle));
  mEventStopRequest = false;
  mEventThreadRunning = true;
  auto body = std::make_unique<vek::MemberCallback<DirectShowSource<T>, void>>(this, &DirectShowSource<T>::EventThreadMain);
  if (!mEventThread.Start(std::move(body), vek::Thread::kNormal)) {
    mEventThreadRunning = false;
    return false;
  }
  return true;
}

template <class T>
void DirectShowSource<T>::RequestEventThreadStop() {
  if (!mEventThreadRunning.load()) return;
  mEventStopRequest = true;
  platform::sync::SetEvent(*mEventHandle);
}

template <class T>
void DirectShowSource<T>::EventThreadMain() {
  while (!mEventStopRequest.load()) {
    platform::sync::WaitForOne(*mEventHandle, platform::sync::kInfinite);
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    if (mEventSource->GetEvent(&code, &param1, &param2, 0) != S_OK) continue;
    HandleGraphEvent(code, param1, param2);
    mEventSource->FreeEventParams(code, param1, param2);
  }
  PostCommand(kDSSTeardown);
  mEventThreadRunning = false;
}

template <class T>
void DirectShowSource<T>::HandleGraphEvent(long inCode, LONG_PTR inParam1, LONG_PTR inParam2) {
  bool wake = true;
  switch (EffectOf(inCode)) {
    case EventEffect::kNone:
      return;
    case EventEffect::kWake:
      break;
    case EventEffect::kComplete:
      if (GetLoop()) {
        vek::MediaPosition start;
        start.mByFrame = true;
        PostCommand(kDSSSeek, start);
        return;
      }
      mEndReached = true;
      break;
    case EventEffect::kLengthChanged:
      RefreshDuration();
      break;
    case EventEffect::kDVDQuiet:
      wake = false;
      [[fallthrough]];
    case EventEffect::kDVDWake:
      if (inCode == EC_DVD_VALID_UOPS_CHANGE) mProhibitedOperations = int(inParam1);
      if (inCode == EC_DVD_DOMAIN_CHANGE || inCode == EC_DVD_TITLE_CHANGE || inCode == EC_DVD_CHAPTER_START ||
          inCode == EC_DVD_STILL_ON || inCode == EC_DVD_STILL_OFF)
        mNavigationFrameCount = -3;
      HandleDVDEvent(inCode, inParam1, inParam2);
      break;
  }
  if (wake) InvokeFrameCallback();
  if (!mStatus.IsOK()) {
    SetLastError(mStatus);
    SetState(kSourceFailed);
  }
}

template class DirectShowSource<CBaseRenderer>;
template class DirectShowSource<CBaseVideoRenderer>;

}  // namespace lumora
