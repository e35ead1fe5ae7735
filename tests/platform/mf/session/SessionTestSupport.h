// Test doubles of the media session's suites: scripted media and stream sinks that accept the
// types their script names, ask for samples like a presenting sink (all at once, or paced by the
// presentation clock) and record what they are given; a recorder of the session's events; topology
// building; and the movies the suites play, written through GStreamer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/mf/session/MfSessionApi.h"

namespace mfsession {

using namespace platform::mf;
using platform::com::ComObject;

// Every wait of these suites ends after this long, so a fault shows as a failure, never a hang.
inline constexpr std::chrono::seconds kWatchdog{30};
inline constexpr MFTIME kSecond = 10'000'000;

struct StreamScript {
  // Subtypes the sink takes (empty: every uncompressed video subtype the session offers).
  std::vector<GUID> mAccepts;
  // Samples the sink holds before it asks for more.
  int mCapacity = 4;
  // Paced: a held sample is let go (and another asked for) once the clock has passed its time.
  // Otherwise each sample is let go at once.
  bool mPaced = false;
};

struct ReceivedSample {
  MFTIME mTime = 0;
  MFTIME mDuration = -1;
  const BYTE* mData = nullptr;
  DWORD mLength = 0;
  GUID mSubtype{};
  bool mRequested = true;
  bool mScrubbing = false;
};

class ScriptedMediaSink;

class ScriptedStreamSink : public ComObject<IMFStreamSink, IMFMediaTypeHandler> {
public:
  ScriptedStreamSink(ScriptedMediaSink* inOwner, DWORD inIdentifier, StreamScript inScript);
  ~ScriptedStreamSink() override;

  // IMFMediaEventGenerator
  HRESULT GetEvent(DWORD inFlags, IMFMediaEvent** outEvent) override;
  HRESULT BeginGetEvent(IMFAsyncCallback* inCallback, IUnknown* inState) override;
  HRESULT EndGetEvent(IMFAsyncResult* inResult, IMFMediaEvent** outEvent) override;
  HRESULT QueueEvent(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                     const PROPVARIANT* inValue) override;
  // IMFStreamSink
  HRESULT GetMediaSink(IMFMediaSink** outMediaSink) override;
  HRESULT GetIdentifier(DWORD* outIdentifier) override;
  HRESULT GetMediaTypeHandler(IMFMediaTypeHandler** outHandler) override;
  HRESULT ProcessSample(IMFSample* inSample) override;
  HRESULT PlaceMarker(MFSTREAMSINK_MARKER_TYPE inType, const PROPVARIANT* inValue, const PROPVARIANT* inContext) override;
  HRESULT Flush() override;
  // IMFMediaTypeHandler
  HRESULT IsMediaTypeSupported(IMFMediaType* inType, IMFMediaType** outClosest) override;
  HRESULT GetMediaTypeCount(DWORD* outCount) override;
  HRESULT GetMediaTypeByIndex(DWORD inIndex, IMFMediaType** outType) override;
  HRESULT SetCurrentMediaType(IMFMediaType* inType) override;
  HRESULT GetCurrentMediaType(IMFMediaType** outType) override;
  HRESULT GetMajorType(GUID* outMajorType) override;

  // From the media sink.
  void SetClock(IMFPresentationClock* inClock);
  void OnStart(LONGLONG inOffset);
  void OnStop();
  void OnPause();
  void OnRate(float inRate);
  void Shutdown();

  // What the test reads.
  std::vector<ReceivedSample> Samples();
  int Unrequested();
  int Presented();
  bool WaitForSamples(size_t inCount, std::chrono::milliseconds inWindow = kWatchdog);
  ComPtr<IMFMediaType> CurrentType();
  std::vector<std::string> ClockLog();

private:
  void RequestLocked(int inCount);
  void ScheduleLocked();
  void OnTimer();

  ScriptedMediaSink* mOwner;  // not counted: the media sink holds this stream
  const DWORD mIdentifier;
  const StreamScript mScript;
  ComPtr<IMFMediaEventQueue> mEvents;
  std::mutex mMutex;
  std::condition_variable mChanged;
  ComPtr<IMFMediaType> mType;
  ComPtr<IMFPresentationClock> mClock;
  bool mStarted = false;
  bool mScrubbing = false;
  int mOutstanding = 0;
  int mUnrequested = 0;
  int mPresented = 0;
  std::deque<MFTIME> mHeld;
  bool mTimerSet = false;
  std::vector<ReceivedSample> mSamples;
  std::vector<std::string> mClockLog;
  bool mShutdown = false;
};

class ScriptedMediaSink : public ComObject<IMFMediaSink, IMFClockStateSink> {
public:
  explicit ScriptedMediaSink(StreamScript inScript = {});
  ~ScriptedMediaSink() override;

  HRESULT GetCharacteristics(DWORD* outCharacteristics) override;
  HRESULT AddStreamSink(DWORD inIdentifier, IMFMediaType* inType, IMFStreamSink** outStreamSink) override;
  HRESULT RemoveStreamSink(DWORD inIdentifier) override;
  HRESULT GetStreamSinkCount(DWORD* outCount) override;
  HRESULT GetStreamSinkByIndex(DWORD inIndex, IMFStreamSink** outStreamSink) override;
  HRESULT GetStreamSinkById(DWORD inIdentifier, IMFStreamSink** outStreamSink) override;
  HRESULT SetPresentationClock(IMFPresentationClock* inClock) override;
  HRESULT GetPresentationClock(IMFPresentationClock** outClock) override;
  HRESULT Shutdown() override;

  HRESULT OnClockStart(MFTIME inSystemTime, LONGLONG inStartOffset) override;
  HRESULT OnClockStop(MFTIME inSystemTime) override;
  HRESULT OnClockPause(MFTIME inSystemTime) override;
  HRESULT OnClockRestart(MFTIME inSystemTime) override;
  HRESULT OnClockSetRate(MFTIME inSystemTime, float inRate) override;

  // A stream sink made with this sink's script.
  ComPtr<ScriptedStreamSink> AddStream(DWORD inIdentifier);

private:
  std::vector<ComPtr<ScriptedStreamSink>> Streams();

  const StreamScript mScript;
  std::mutex mMutex;
  std::map<DWORD, ComPtr<ScriptedStreamSink>> mStreams;
  ComPtr<IMFPresentationClock> mClock;
  bool mShutdown = false;
};

// The session's events as they come (BeginGetEvent again after each, until MESessionClosed).
class SessionEvents : public ComObject<IMFAsyncCallback> {
public:
  struct Event {
    MediaEventType mType = MEUnknown;
    HRESULT mStatus = S_OK;
    std::optional<UINT32> mTopologyStatus;
  };

  explicit SessionEvents(IMFMediaSession* inSession);
  HRESULT GetParameters(DWORD* outFlags, DWORD* outQueue) override;
  HRESULT Invoke(IMFAsyncResult* inResult) override;

  // Waits until an event of the type has come (after inAfter events); its index, or -1 after the
  // watchdog.
  int WaitFor(MediaEventType inType, size_t inAfter = 0, std::chrono::milliseconds inWindow = kWatchdog);
  std::vector<Event> All();
  // The types of the events from inFrom on.
  std::vector<MediaEventType> Types(size_t inFrom = 0);
  size_t Count();

private:
  // Counted: a request the session completes after the test let go of it still finds it. The
  // session's shutdown completes the last request, which lets go of it.
  const ComPtr<IMFMediaSession> mSession;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Event> mEvents;
};

// Source node -> output node branches of the listed streams of a presentation descriptor; each
// output holds the object given (null: none).
ComPtr<IMFTopology> MakeTopology(IMFMediaSource* inSource, IMFPresentationDescriptor* inDescriptor,
                                 const std::vector<std::pair<DWORD, ComPtr<IUnknown>>>& inOutputs);

// Resolves a locator into a media source and its presentation descriptor.
HRESULT OpenSource(const std::string& inLocator, ComPtr<IMFMediaSource>& outSource,
                   ComPtr<IMFPresentationDescriptor>& outDescriptor);

// Runs a gst-launch description to its end (writing a movie the suites play); false on failure.
bool RunPipeline(const std::string& inDescription);

// A Matroska movie of JPEG frames: each track a test pattern of its own at the size and rate,
// tagged with its bit rate (bits a second), optionally with a raw sound track.
bool WriteMatroska(const std::string& inPath, int inWidth, int inHeight, int inFrames, int inFps,
                   const std::vector<unsigned>& inTrackBitrates, bool inSound = false);

// Lowers the rank of decoder factories to none while it lives: decoding bins pass them over.
class HiddenDecoders {
public:
  explicit HiddenDecoders(std::vector<std::string> inFactories);
  ~HiddenDecoders();
  HiddenDecoders(const HiddenDecoders&) = delete;
  HiddenDecoders& operator=(const HiddenDecoders&) = delete;

private:
  std::vector<std::pair<std::string, unsigned>> mRanks;
};

}  // namespace mfsession
