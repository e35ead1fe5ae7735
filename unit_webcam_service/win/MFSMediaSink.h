// The Media Foundation source's own media sink: the video streams of its topology end here, one
// stream sink each, instead of in a renderer. It can preroll, follows the presentation clock and
// passes every clock change on to its stream sinks, and supports any rate.
//
// It shares the owner's lock with its stream sinks (see MFSStreamSink). After Shutdown (by the
// session, or by SetOwner(null) when the source closes) every method answers MF_E_SHUTDOWN. Never
// shut it down while holding the shared lock.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/mf/MfSinkInterfaces.h"
#include "unit_webcam_service/win/MFSOwner.h"
#include "unit_webcam_service/win/MFSStreamSink.h"
#include "vek/CriticalSection.h"
#include "vek/ShutdownManager.h"

#include <atomic>
#include <map>
#include <vector>

namespace lumora {

class MFSMediaSink
    : public platform::com::ComObject<platform::mf::IMFMediaSink, platform::mf::IMFClockStateSink,
                                      platform::mf::IMFGetService, platform::mf::IMFMediaSinkPreroll,
                                      platform::mf::IMFRateSupport> {
public:
  using HRESULT = platform::com::HRESULT;
  using DWORD = platform::com::DWORD;

  MFSMediaSink(MFSOwner* inOwner, vek::CriticalSection& inSharedLock);

  // IMFMediaSink. Stream sinks are listed in the order of their identifiers.
  HRESULT GetCharacteristics(DWORD* outCharacteristics) override;
  HRESULT AddStreamSink(DWORD inIdentifier, platform::mf::IMFMediaType* inType,
                        platform::mf::IMFStreamSink** outStreamSink) override;
  HRESULT RemoveStreamSink(DWORD inIdentifier) override;
  HRESULT GetStreamSinkCount(DWORD* outCount) override;
  HRESULT GetStreamSinkByIndex(DWORD inIndex, platform::mf::IMFStreamSink** outStreamSink) override;
  HRESULT GetStreamSinkById(DWORD inIdentifier, platform::mf::IMFStreamSink** outStreamSink) override;
  // A clock without a time source is kept but not followed (MF_E_CLOCK_NO_TIME_SOURCE).
  HRESULT SetPresentationClock(platform::mf::IMFPresentationClock* inClock) override;
  HRESULT GetPresentationClock(platform::mf::IMFPresentationClock** outClock) override;
  HRESULT Shutdown() override;

  // IMFClockStateSink: passed on to every stream sink.
  HRESULT OnClockStart(platform::mf::MFTIME inSystemTime, platform::com::LONGLONG inStartOffset) override;
  HRESULT OnClockStop(platform::mf::MFTIME inSystemTime) override;
  HRESULT OnClockPause(platform::mf::MFTIME inSystemTime) override;
  HRESULT OnClockRestart(platform::mf::MFTIME inSystemTime) override;
  HRESULT OnClockSetRate(platform::mf::MFTIME inSystemTime, float inRate) override;

  // IMFGetService: the rate-control service is this sink's rate support.
  HRESULT GetService(platform::com::REFGUID inService, platform::com::REFIID inIid, void** outObject) override;

  // IMFMediaSinkPreroll
  HRESULT NotifyPreroll(platform::mf::MFTIME inUpcomingStartTime) override;

  // IMFRateSupport: every finite rate in either direction, down to 0.
  HRESULT GetSlowestRate(platform::mf::MFRATE_DIRECTION inDirection, platform::com::BOOL inThin,
                         float* outRate) override;
  HRESULT GetFastestRate(platform::mf::MFRATE_DIRECTION inDirection, platform::com::BOOL inThin,
                         float* outRate) override;
  HRESULT IsRateSupported(platform::com::BOOL inThin, float inRate, float* outNearestRate) override;

  // For the source. Null also shuts the sink down.
  void SetOwner(MFSOwner* inOwner);
  // The stream sink at an index in identifier order; false when shut down or out of range.
  bool GetStreamSink(DWORD inIndex, platform::com::ComPtr<MFSStreamSink>& outStreamSink);
  // Flushes every stream sink (a seek).
  void FlushAll();

private:
  ~MFSMediaSink() override;

  // The stream sinks, in identifier order, taken under the shared lock.
  std::vector<platform::com::ComPtr<MFSStreamSink>> StreamSinksLocked();

  MFSOwner* mOwner;
  vek::CriticalSection& mSharedLock;
  vek::CriticalSection mOwnerLock;
  vek::ShutdownManager mGuard;
  std::atomic<bool> mShutdownBegun{false};
  platform::com::ComPtr<platform::mf::IMFPresentationClock> mClock;
  std::map<DWORD, platform::com::ComPtr<MFSStreamSink>> mStreamSinks;
};

}  // namespace lumora
