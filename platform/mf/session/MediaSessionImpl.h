// The media session (MFCreateMediaSession) over GStreamer. It plays a topology of one media source:
// every stream whose source node leads to a stream sink becomes a video branch, to the audio
// renderer's activation object an audio branch (see PlaybackBranch); decoders and converters are
// GStreamer's and appear in the full topology as transform nodes.
//
// Every call that changes the state is checked at once and then runs on the session's own serial
// work queue, in the order of the calls, and completes with its event (failures included). The
// presentation clock reads its time from the pipeline (PipelineTimeSourceImpl); the session starts,
// pauses, stops and rates it, and it tells the sinks. Rate 0 scrubs: the pipeline stays paused and
// each start shows the one frame at its position (MESessionScrubSampleComplete once every video
// sink has shown it). Network sources pause the pipeline while they buffer (MEBufferingStarted and
// MEBufferingStopped). The end of every played stream, once the clock has passed the last frame,
// stops the session with MESessionTopologyStatus (MF_TOPOSTATUS_ENDED) and MESessionEnded.
//
// Failure injection: besides the entry points, each session event can be armed by its name
// ("MESessionStarted", ...): the event then carries the armed status instead of its own.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/mf/session/MfSessionInterfaces.h"
#include "platform/mf/session/PipelineTimeSourceImpl.h"
#include "platform/mf/session/PlaybackBranch.h"
#include "platform/mf/session/TopologyImpl.h"

namespace platform::mf {

class MediaSessionImpl
    : public ComObject<IMFMediaSession, IMFGetService, IMFRateControl, IMFSimpleAudioVolume, IPropertyStore> {
public:
  static HRESULT Create(IMFMediaSession** outSession);
  ~MediaSessionImpl() override;

  // IMFMediaEventGenerator: the session's events.
  HRESULT GetEvent(DWORD inFlags, IMFMediaEvent** outEvent) override;
  HRESULT BeginGetEvent(IMFAsyncCallback* inCallback, IUnknown* inState) override;
  HRESULT EndGetEvent(IMFAsyncResult* inResult, IMFMediaEvent** outEvent) override;
  HRESULT QueueEvent(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                     const PROPVARIANT* inValue) override;

  // IMFMediaSession. One topology per session (a second is MF_E_INVALIDREQUEST). Pause needs a
  // started session; a pause that meets a session the end has stopped completes without effect.
  HRESULT SetTopology(DWORD inFlags, IMFTopology* inTopology) override;
  HRESULT Start(const GUID* inTimeFormat, const PROPVARIANT* inStartPosition) override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT Close() override;
  HRESULT Shutdown() override;
  HRESULT GetClock(IMFClock** outClock) override;
  HRESULT GetFullTopology(DWORD inFlags, TOPOID inTopologyId, IMFTopology** outTopology) override;

  // IMFGetService
  HRESULT GetService(REFGUID inService, REFIID inIid, void** outObject) override;

  // IMFRateControl: forward rates; 0 scrubs. MESessionRateChanged when applied.
  HRESULT SetRate(BOOL inThin, float inRate) override;
  HRESULT GetRate(BOOL* outThin, float* outRate) override;

  // IMFSimpleAudioVolume
  HRESULT SetMasterVolume(float inLevel) override;
  HRESULT GetMasterVolume(float* outLevel) override;
  HRESULT SetMute(BOOL inMute) override;
  HRESULT GetMute(BOOL* outMute) override;

  // IPropertyStore: the network source's statistics (MFNETSOURCE_BUFFERPROGRESS_ID, VT_I4 percent).
  HRESULT GetCount(DWORD* outCount) override;
  HRESULT GetAt(DWORD inIndex, PROPERTYKEY* outKey) override;
  HRESULT GetValue(REFPROPERTYKEY inKey, PROPVARIANT* outValue) override;
  HRESULT SetValue(REFPROPERTYKEY inKey, const PROPVARIANT* inValue) override;
  HRESULT Commit() override;

private:
  enum class State { Empty, Stopped, Started, Paused, Closed };
  struct Link;

  MediaSessionImpl() = default;
  HRESULT Initialise();

  // Runs on the serial queue, holding the session; from outside threads (bus, feeds, timers) the
  // linked form runs only while the session lives and is not shut down.
  HRESULT Post(std::function<void(MediaSessionImpl&)> inOperation);
  static void PostLinked(const std::shared_ptr<Link>& inLink, std::function<void(MediaSessionImpl&)> inOperation);

  void QueueSessionEvent(MediaEventType inType, HRESULT inStatus, std::optional<UINT32> inTopologyStatus = {});

  // The operations.
  void DoSetTopology(const ComPtr<IMFTopology>& inTopology);
  HRESULT LoadTopology(const ComPtr<IMFTopology>& inTopology);
  HRESULT BuildFullTopology(const std::vector<ComPtr<IMFTopologyNode>>& inNodes,
                            const std::vector<std::pair<IMFTopologyNode*, PlaybackBranch*>>& inPlayed);
  void DoStart(std::optional<MFTIME> inPosition);
  void DoPause();
  void DoStop();
  void DoClose();
  void DoSetRate(float inRate);
  void Teardown();

  // Outside events, on the serial queue.
  void OnFeedNote(size_t inBranch, StreamFeed::Note inNote, uint64_t inGeneration);
  void OnBusEvent(const gst::BusEvent& inEvent, int inErrorNumber);
  void CheckEnd(uint64_t inGeneration);
  void CancelEndTimer();

  void SetPipelinePlaying();
  std::vector<std::shared_ptr<StreamFeed>> Feeds() const;
  void ApplyVolume();

  // Fixed at creation.
  ComPtr<IMFMediaEventQueue> mEvents;
  ComPtr<IMFPresentationClock> mClock;
  ComPtr<PipelineTimeSourceImpl> mTimeSource;
  DWORD mQueue = 0;
  bool mQueueAllocated = false;
  std::shared_ptr<Link> mLink;

  // Guarded by mMutex: what callers see and set.
  mutable std::mutex mMutex;
  bool mShutdown = false;
  bool mTopologyGiven = false;
  bool mClosing = false;
  State mCommitted = State::Empty;
  float mRate = 1.0f;
  float mVolume = 1.0f;
  bool mMute = false;
  bool mNetwork = false;
  ComPtr<TopologyImpl> mFullTopology;
  std::shared_ptr<SourcePipeline> mStatisticsSource;
  std::vector<gst::ObjectPtr<GstElement>> mVolumes;

  // The serial queue's own state.
  State mState = State::Empty;
  std::shared_ptr<SourcePipeline> mPipeline;
  std::vector<std::unique_ptr<PlaybackBranch>> mBranches;
  std::vector<ComPtr<IMFMediaSink>> mMediaSinks;
  std::vector<ComPtr<IMFActivate>> mActivates;
  uint64_t mGeneration = 0;
  double mGstRate = 1.0;   // the rate of the pipeline's last seek
  float mAppliedRate = 1.0f;
  bool mAtOrigin = false;  // nothing played since the topology was set
  bool mBuffering = false;
  bool mBusEnded = false;
  int mErrorsSeen = 0;
  std::set<size_t> mScrubWaiting;
  ComPtr<IUnknown> mEndTimer;
  bool mTornDown = false;
};

}  // namespace platform::mf
