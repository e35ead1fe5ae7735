// The movie source that plays Windows Media files and network addresses through the platform's
// asynchronous Windows Media reader. Decoded video samples become images in a triple buffer (copied,
// or the reader decodes straight into this source's own buffers), the timeline follows the samples,
// the sound plays in step with the reader's stream clock, and sidecar subtitles are shown.
//
// Threads: one command thread per source opens the movie and then runs every command posted from
// any thread (seek, rate, volume, shut down); the reader calls back on its own threads; consumers
// read frames on theirs.
//
// Lock order, never nested otherwise: the sound lock, then the timeline lock (with the step list's
// own lock inside it), the frame lock, the frame-source callback lock. The command thread never
// holds the timeline or frame lock while it takes the sound lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/sync/Handle.h"
#include "platform/wm/WMInterfaces.h"
#include "unit_webcam_service/gfx/image/TripleBuffer.h"
#include "unit_webcam_service/sources/AnimatedSourceImpl.h"
#include "unit_webcam_service/sources/MovieSource.h"
#include "unit_webcam_service/sources/SubtitleProvider.h"
#include "unit_webcam_service/sources/SubtitleSource.h"
#include "unit_webcam_service/win/FrameStepList.h"
#include "unit_webcam_service/win/MediaCommand.h"
#include "unit_webcam_service/win/WMSCommandQueue.h"
#include "unit_webcam_service/win/WMSReaderClient.h"
#include "unit_webcam_service/win/WMSSound.h"
#include "unit_webcam_service/win/WMSSoundHost.h"
#include "vek/SmartAllocator.h"
#include "vek/Thread.h"

namespace lumora {

class WMSReaderCallback;
class WMSStream;

class WindowsMediaSource final : public AnimatedSourceImpl,
                                 public MovieSource,
                                 public SubtitleSource,
                                 public WMSReaderClient,
                                 private WMSSoundHost {
public:
  using HRESULT = platform::com::HRESULT;
  using DWORD = platform::com::DWORD;
  using QWORD = platform::wm::QWORD;

  // The reader's states as the source follows them.
  enum ReaderState : int { kReaderStopped = 0, kReaderEndOfSegment = 1, kReaderStarted = 2, kReaderPaused = 3 };
  // The keys of the status events: the reader's statuses they follow, and the first sample.
  static constexpr int kEventOpened = 1;
  static constexpr int kEventStarted = 11;
  static constexpr int kEventClosed = 13;
  static constexpr int kEventFirstSample = 52;
  // How long a seek or a pause waits for the first sample at its new place.
  static constexpr uint32_t kFirstSampleWaitMs = 700;

  // Without inStart the command thread waits for StartCommandThread, so that the own-buffer
  // preference and the observer can be set before the movie opens.
  explicit WindowsMediaSource(const SourceURI& inLocator, bool inStart = true);
  ~WindowsMediaSource() override;
  WindowsMediaSource(const WindowsMediaSource&) = delete;
  WindowsMediaSource& operator=(const WindowsMediaSource&) = delete;

  // FrameSource
  void Shutdown() override;
  MovieSource* AsMovieSource() override { return this; }
  AnimatedSource* AsAnimatedSource() override { return this; }
  SubtitleSource* AsSubtitleSource() override { return mSubtitlesLoaded ? this : nullptr; }
  bool IsNotDVD() override { return false; }
  bool HasDecoderStereoInterface() override { return false; }
  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override;
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override;
  bool GetFrame(vek::gfx::Image& outImage) override;
  void ReleaseFrame() override;
  int GetLatestFrameNumber() override;
  std::vector<vek::MBString> GetInfoLines() override;
  bool IsDynamic() override { return true; }

  // AnimatedSource
  void SetRate(double inRate) override;
  void Seek(const vek::MediaPosition& inPosition) override;
  vek::MediaPosition GetPosition() override;
  bool IsAtEnd() override;
  bool CanSeek() override { return mSeekable.load(); }

  // MovieSource: the own-buffer preference is the zero-copy switch; the buffer state tells whether
  // the reader decodes into this source's buffers, and how many of them are out.
  void SetVolume(double inVolume) override;
  bool GetMovieInfo(FrameStatistics& outStatistics) override;
  bool GetStreamInfo(PinConnectionInfo& outInfo) override;
  void SetZeroCopy(bool inZeroCopy) override { mOwnBufferPreference = inZeroCopy; }
  bool GetBufferState(int& outOutstanding, int& outCount) override;
  bool GetBufferingProgress(double& outFraction, vek::Duration& outDuration) override;

  // SubtitleSource
  bool GetSubtitle(vek::MBString& outText) override;
  void SetDelay(const vek::MediaPosition& inDelay) override;

  // WMSReaderClient: the reader's calls, on its threads.
  void OnStatus(platform::wm::WMT_STATUS inStatus, HRESULT inResult, void* inContext) override;
  void OnSample(DWORD inOutput, QWORD inTime, QWORD inDuration, DWORD inFlags, platform::wm::INSSBuffer* inSample,
                void* inContext) override;
  HRESULT AllocateForOutput(DWORD inSize, platform::wm::INSSBuffer** outBuffer) override;

  // Starts the thread that opens the movie (once; nothing when the file is missing).
  void StartCommandThread();
  void PostCommand(const MediaCommand& inCommand) { mCommands.Post(inCommand); }
  void RefreshBufferingProgress();

  // For inspection.
  int GetReaderState() const { return mReaderState.load(); }
  int32_t GetVideoOutput() const { return mVideoOutput; }
  int32_t GetAudioOutput() const { return mAudioOutput; }
  int GetPlayNumber() { return mSound.GetPlayNumber(); }
  bool UsesOwnBuffers() const { return mOwnBuffers.load(); }
  bool IsOpened() override { return mOpened.load(); }
  WMSSound& GetSound() { return mSound; }
  bool HasStream() const;

  // The play number as the context the reader carries with a start's samples.
  static void* ContextOf(int inPlayNumber) { return reinterpret_cast<void*>(intptr_t(inPlayNumber)); }

private:
  // Command thread
  void Run();
  void Open();
  void ProcessCommand(const MediaCommand& inCommand);
  void ProcessSeek(vek::MediaPosition inPosition);
  void ProcessSetRate(double inRate);
  void ProcessSetVolume(double inVolume);
  void Close();
  void PauseReader();
  void ResumeReader();
  // Lets go of the callback (nothing reaches this source after it returns) and of the reader.
  void DetachCallback();
  // Waits for a status event; the opened event also gives up when the source is shut down.
  bool WaitFor(int inKey, uint32_t inMilliseconds);
  void ResetStatusEvent(int inKey);
  void SetStatusEvent(int inKey);
  void FailOpen();

  // Opening
  vek::Variant GetAttribute(platform::com::WORD inStream, const char16_t* inName,
                            platform::wm::WMT_ATTR_DATATYPE* outType = nullptr, DWORD* outLength = nullptr);
  bool DescribeOutput(platform::wm::IWMOutputMediaProps* inProps, double inAspect,
                      vek::gfx::ImageDescriptor& outDescriptor, double& outFrameRate);
  bool ReadWaveFormat(platform::wm::IWMOutputMediaProps* inProps, std::vector<uint8_t>& outBlock);
  void RefreshAttributes();

  // Samples
  void DeliverVideo(double inTime, const uint8_t* inBytes, DWORD inLength, platform::wm::INSSBuffer* inSample);
  bool CopySample(const vek::gfx::ImageDescriptor& inFormat, double inTime, const uint8_t* inBytes, DWORD inLength,
                  bool inFlip);

  // The reader's stream clock, in 100-ns units (0 without a clock).
  int64_t ClockNow();
  void SetFailed(uint32_t inCode);

  // WMSSoundHost
  bool IsRateNonZero() override;
  bool IsOnCommandThread() override;
  void PostStartSound() override;

  vek::Thread mThread{vek::Thread::kInfinite};
  bool mThreadStarted = false;
  bool mMayStart = false;  // the movie exists or is an address
  WMSCommandQueue mCommands;
  std::atomic<uint32_t> mThreadId{0};
  std::atomic<bool> mOpened{false};
  std::atomic<bool> mStopRequested{false};
  platform::sync::Handle mStopEvent;  // set by Shutdown: ends the wait for the opened status

  vek::gfx::TripleBuffer mFrames{1};
  int mReadSlot = -1;
  int mLastReadSlot = -1;
  vek::gfx::Image mReadImage;  // the frame held for reading
  std::atomic<bool> mOwnBufferPreference{true};
  std::atomic<bool> mOwnBuffers{false};
  vek::SmartAllocator* mAllocator = nullptr;
  int mLatestFrame = -1;
  vek::gfx::ImageDescriptor mOutputFormat;  // timeline lock
  bool mFlipRows = false;

  // The reader's sides. The command thread changes them under the interface lock; other threads
  // copy what they use under it.
  mutable std::mutex mInterfaceLock;
  platform::com::ComPtr<platform::wm::IWMReader> mReader;
  platform::com::ComPtr<platform::wm::IWMReaderAdvanced> mAdvanced;
  platform::com::ComPtr<platform::wm::IWMReaderAdvanced2> mAdvanced2;
  platform::com::ComPtr<platform::wm::IWMReaderAdvanced3> mAdvanced3;
  platform::com::ComPtr<platform::wm::IWMProfile> mProfile;
  platform::com::ComPtr<platform::wm::IWMHeaderInfo3> mHeader;
  platform::com::ComPtr<platform::wm::IWMReaderStreamClock> mClock;
  platform::com::ComPtr<WMSReaderCallback> mCallback;
  platform::com::ComPtr<WMSStream> mStream;

  std::atomic<bool> mSeekable{false};
  std::atomic<bool> mHasFrameCount{false};
  double mLastNonZeroRate = 1.0;
  std::atomic<int> mReaderState{kReaderStopped};
  FrameStepList mSteps;
  std::atomic<bool> mEndReached{false};
  std::atomic<bool> mEndWhilePaused{false};
  // Whether a picture came since the movie last started again from its end (true before that).
  std::atomic<bool> mPictureThisPass{true};
  std::map<int, platform::sync::Handle> mStatusEvents;

  std::atomic<bool> mBuffering{false};
  double mBufferingFraction = 0.0;  // timeline lock
  vek::Duration mBufferingTime;     // timeline lock

  platform::com::WORD mVideoStream = 0;
  platform::com::WORD mAudioStream = 0;
  int32_t mVideoOutput = -1;
  int32_t mAudioOutput = -1;

  WMSSound mSound;

  vek::CriticalSection mFrameLock;
  FrameStatistics mStatistics;      // frame lock
  double mLastSampleTime = -1.0;    // frame lock
  std::atomic<bool> mAwaitingFirstSample{false};

  bool mSubtitlesLoaded = false;
  vek::SubtitleProvider mSubtitles;
  vek::MediaPosition mSubtitleDelay;  // timeline lock
  std::mutex mInfoLock;
  std::vector<vek::MBString> mInfoLines;

  std::mutex mStatusLock;  // the status is written by the callbacks too
  vek::Status mStatus;
};

FrameSource* CreateWindowsMediaSource(const SourceURI& inLocator);
// Makes the class available to the source factory under "WindowsMedia".
void RegisterWindowsMediaSource();

}  // namespace lumora
