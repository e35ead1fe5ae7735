// The movie source that plays local files, network addresses and the system's stream files
// through the platform's media session. Audio plays on the default output; every selected video
// stream ends in a stream sink of this source's own media sink, whose sample queue makes each
// decoded sample the current frame when the presentation clock reaches it. Frames are views of the
// decoded samples' buffers, never copies.
//
// Threads: one command thread per source opens the movie and then runs every command posted from
// any thread (close, seek, forced seek, rate, volume) and every call into the session, waiting for
// the session's completion events. The session's events arrive on a media work-queue thread
// (OnSessionEvent) and signal the command thread through the step events. The stream sinks call
// PublishFrame on media threads under the timeline lock. Consumers read frames and the position
// under the timeline lock, which the sinks share.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/mf/session/MfSessionInterfaces.h"
#include "platform/sync/Handle.h"
#include "unit_webcam_service/sources/AnimatedSourceImpl.h"
#include "unit_webcam_service/sources/MovieSource.h"
#include "unit_webcam_service/sources/SubtitleProvider.h"
#include "unit_webcam_service/sources/SubtitleSource.h"
#include "unit_webcam_service/win/MFSCommandQueue.h"
#include "unit_webcam_service/win/MFSOwner.h"
#include "vek/Status.h"
#include "vek/Thread.h"

namespace lumora {

class MFSCallback;
class MFSMediaSink;

class MediaFoundationSource final : public AnimatedSourceImpl,
                                    public MovieSource,
                                    public SubtitleSource,
                                    private MFSOwner {
public:
  using HRESULT = platform::com::HRESULT;

  // The session's states as the source follows them.
  enum SessionState : int { kClosed = 0, kStopped = 1, kTopologyReady = 2, kStarted = 3, kPaused = 4 };
  // The step events: 0 is set when the status failed while handling a session event and ends
  // every wait.
  enum StepEvent : int {
    kStepError = 0,
    kStepClosed = 1,
    kStepTopologyReady = 2,
    kStepStarted = 3,
    kStepPaused = 4,
    kStepStopped = 5,
    kStepRateChanged = 6,
    kStepScrubComplete = 7,
  };
  static constexpr int kStepEventCount = 8;
  // The extension of stream files (compared ignoring case) and their container's name.
  static constexpr const char* kStreamFileName = "LumoraStream";

  explicit MediaFoundationSource(const SourceURI& inLocator);
  ~MediaFoundationSource() override;
  MediaFoundationSource(const MediaFoundationSource&) = delete;
  MediaFoundationSource& operator=(const MediaFoundationSource&) = delete;

  // FrameSource
  void Shutdown() override;
  MovieSource* AsMovieSource() override { return this; }
  AnimatedSource* AsAnimatedSource() override { return this; }
  SubtitleSource* AsSubtitleSource() override { return mSubtitlesAvailable ? this : nullptr; }
  bool IsNotDVD() override { return false; }
  bool HasDecoderStereoInterface() override { return false; }
  bool IsDynamic() override { return true; }
  std::vector<vek::MBString> GetInfoLines() override;
  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override;
  bool GetFrame(vek::gfx::Image& outImage) override;
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override;
  void ReleaseFrame() override;
  int GetLatestFrameNumber() override;

  // AnimatedSource: play, pause and seek become commands; the position follows the session's
  // clock while it runs.
  void SetRate(double inRate) override;
  void Seek(const vek::MediaPosition& inPosition) override;
  vek::MediaPosition GetPosition() override;
  bool IsAtEnd() override;
  bool CanSeek() override { return mSeekable.load(); }
  bool QueryFlag() override { return true; }
  bool IsRecording() override { return false; }
  int QueryValue() override { return 0; }

  // MovieSource. The zero-copy preference is only kept: frames are always the samples' own.
  void SetVolume(double inVolume) override;
  bool GetMovieInfo(FrameStatistics& outStatistics) override;
  bool GetStreamInfo(PinConnectionInfo& outInfo) override;
  void SetZeroCopy(bool inZeroCopy) override { mOwnBufferPreference = inZeroCopy; }
  bool GetBufferState(int& outOutstanding, int& outCount) override;
  bool GetBufferingProgress(double& outFraction, vek::Duration& outDuration) override;

  // SubtitleSource
  bool GetSubtitle(vek::MBString& outText) override;
  void SetDelay(const vek::MediaPosition& inDelay) override;

  void PostCommand(const MediaCommand& inCommand) { mCommands.Post(inCommand); }

  // The locator text of the source's path; with inResolve a stream file is read (once) and its
  // stream's address answered instead.
  vek::MBString GetURL(bool inResolve);

  // For inspection.
  int GetSessionState() const { return mSessionState.load(); }
  bool IsOpened() const { return mOpened.load(); }
  bool IsScrubbing() const { return mScrubbing.load(); }
  bool IsBuffering() const { return mBuffering.load(); }
  bool HasSeveralStreamRecords() const { return mSeveralRecords; }
  int GetVideoSinkCount() const { return mVideoSinkCount; }
  bool IsReverseOrder() const { return mReverseOrder; }
  vek::Status GetStatus();
  std::vector<MediaCommand> PendingCommands() { return mCommands.Pending(); }

private:
  // MFSOwner
  void PublishFrame() override;
  HRESULT OnSessionEvent(platform::mf::IMFAsyncResult* inResult) override;

  // Command thread
  void Run();
  void ProcessCommand(const MediaCommand& inCommand);
  void ProcessSeek(const MediaCommand& inCommand);
  void ProcessRate(const MediaCommand& inCommand);
  void ProcessVolume(double inVolume);
  // inSeconds < 0: from the current position.
  void StartAt(double inSeconds);
  void PauseSession();
  void SetSessionRate(bool inThin, float inRate);
  void Close();
  bool IsAtLastFrame();
  bool HasUnrequestedSample();
  // The end of the presentation: the position stands at the duration and no longer follows the clock.
  void FreezePosition();
  void UpdateBufferingProgress();

  void ResetEvents(int inKey, bool inAlsoError);
  bool WaitEvent(int inKey, uint32_t inMilliseconds, bool inAlsoError);
  void SignalEvent(int inKey);

  // Opening (MediaFoundationSourceOpen.cpp)
  void Open();
  void Startup();
  void CreateSession();
  void CreateMediaSource();
  void LoadStreamFile();
  bool SelectStreamRecord(vek::MBString& outUrl);
  void BuildTopology(platform::com::ComPtr<platform::mf::IMFTopology>& outTopology);
  bool SelectVideoStreams(platform::com::DWORD inCount);
  void AddStreamBranch(platform::mf::IMFTopology* inTopology, platform::com::DWORD inIndex);
  bool CreateSourceNode(platform::mf::IMFStreamDescriptor* inStream,
                        platform::com::ComPtr<platform::mf::IMFTopologyNode>& outNode);
  bool CreateOutputNode(platform::mf::IMFStreamDescriptor* inStream,
                        platform::com::ComPtr<platform::mf::IMFTopologyNode>& outNode);
  void SetTopology(platform::mf::IMFTopology* inTopology);
  void ReadMediaInfo();
  void AddTransformLines();
  void FailOpen();

  // Status checks, under the status lock (the session's events write the status too).
  bool StatusOK();
  bool CheckHR(HRESULT inResult, uint32_t inCode);
  bool CheckHR(HRESULT inResult, uint32_t inCode, const vek::Variant& inDetails);
  bool CheckSuccess(bool inCondition, uint32_t inCode);
  bool CheckSuccess(bool inCondition, uint32_t inCode, const vek::Variant& inDetails);

  // The stream sinks of the media sink, in index order (timeline lock held).
  std::vector<platform::com::ComPtr<class MFSStreamSink>> StreamSinksLocked();

  vek::Thread mThread{vek::Thread::kInfinite};
  bool mThreadStarted = false;
  MFSCommandQueue mCommands;
  std::map<int, platform::sync::Handle> mStepEvents;
  // Whether the session's next event has been asked for: without it no step event can come, and
  // nothing waits for one.
  std::atomic<bool> mEventsArmed{false};

  // Written by the command thread while opening (before the session's events are asked for) and
  // after closing (once the callback is detached).
  platform::com::ComPtr<platform::mf::IMFMediaSession> mSession;
  platform::com::ComPtr<platform::mf::IMFMediaSource> mMediaSource;
  platform::com::ComPtr<platform::mf::IMFPresentationDescriptor> mPresentation;
  platform::com::ComPtr<platform::mf::IMFRateControl> mRateControl;
  platform::com::ComPtr<MFSCallback> mCallback;
  // Timeline lock: readers use them too.
  platform::com::ComPtr<platform::mf::IMFPresentationClock> mClock;
  platform::com::ComPtr<MFSMediaSink> mMediaSink;

  std::atomic<bool> mOpened{false};
  bool mStarted = false;  // MFStartup succeeded
  std::atomic<int> mSessionState{kClosed};
  bool mClockValid = false;  // timeline lock
  std::atomic<bool> mScrubbing{false};
  int mStepCount = 0;  // timeline lock
  std::atomic<bool> mAtEnd{false};
  std::atomic<bool> mSeekable{false};
  int mVideoSinkCount = 0;
  bool mTwoVideoStreams = false;
  bool mReverseOrder = false;
  std::atomic<bool> mBuffering{false};
  double mBufferingProgress = 0.0;  // timeline lock
  std::atomic<int> mBufferingFrameCount{0};
  std::mutex mDeferredLock;
  MediaCommand mDeferred;  // a rate command that came while buffering

  std::atomic<bool> mSubtitlesAvailable{false};
  vek::SubtitleProvider mSubtitles;
  vek::MediaPosition mSubtitleDelay;  // timeline lock
  std::mutex mInfoLock;
  std::vector<vek::MBString> mInfoLines;

  // Stream file
  bool mStreamFileRead = false;
  vek::Variant mStreamDocument;
  vek::Variant mStreamRecord;
  bool mSeveralRecords = false;

  std::atomic<bool> mOwnBufferPreference{true};

  std::mutex mStatusLock;
  vek::Status mStatus;
};

FrameSource* CreateMediaFoundationSource(const SourceURI& inLocator);
// Makes the class available to the source factory under "MediaFoundation".
void RegisterMediaFoundationSource();

}  // namespace lumora
