// The working part of a reader: its state, its thread and what the thread does. The COM face
// (ReaderImpl) checks nothing but pointers and injected failures and calls in here.
//
// One thread per opening does everything asynchronous: it opens the movie and reports WMT_OPENED,
// then runs the commands the application posts (start, stop, pause, resume, close) in order and,
// while started, decodes just ahead of the stream clock and delivers each output's samples when the
// clock reaches their time (audio outputs earlier by their "EarlyDataDelivery"), fires the clock's
// timers, and reports the end. Every callback comes from that thread with no lock held, so the
// application may call the reader back from inside one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/wm/HeaderAttributes.h"
#include "platform/wm/MediaTypeRecord.h"
#include "platform/wm/OutputPipeline.h"
#include "platform/wm/ReaderScript.h"
#include "platform/wm/SamplePool.h"
#include "platform/wm/StreamClock.h"
#include "platform/wm/VideoFormats.h"
#include "platform/wm/WMInterfaces.h"

namespace platform::wm {

class ReaderEngine final : public std::enable_shared_from_this<ReaderEngine>, private PipelineHost {
public:
  ReaderEngine() = default;
  ~ReaderEngine();
  ReaderEngine(const ReaderEngine&) = delete;
  ReaderEngine& operator=(const ReaderEngine&) = delete;

  // IWMReader and IWMReaderAdvanced2: opening and the play commands.
  HRESULT Open(const std::string& inUrl, com::IStream* inStream, IWMReaderCallback* inCallback, void* inContext);
  HRESULT Close();
  HRESULT Start(QWORD inStart, QWORD inDuration, float inRate, void* inContext);
  HRESULT StartAtPosition(WORD inStream, const void* inStart, const void* inDuration, WMT_OFFSET_FORMAT inFormat,
                          float inRate, void* inContext);
  HRESULT Stop();
  HRESULT Pause();
  HRESULT Resume();

  // Outputs and their formats.
  HRESULT GetOutputCount(DWORD* outCount);
  HRESULT GetOutputProps(DWORD inOutput, IWMOutputMediaProps** outProps);
  HRESULT SetOutputProps(DWORD inOutput, IWMOutputMediaProps* inProps);
  HRESULT GetOutputFormatCount(DWORD inOutput, DWORD* outCount);
  HRESULT GetOutputFormat(DWORD inOutput, DWORD inIndex, IWMOutputMediaProps** outProps);
  HRESULT SetAllocateForOutput(DWORD inOutput, BOOL inAllocate);
  HRESULT GetAllocateForOutput(DWORD inOutput, BOOL* outAllocate);
  HRESULT GetMaxOutputSampleSize(DWORD inOutput, DWORD* outMax);
  HRESULT SetOutputSetting(DWORD inOutput, LPCWSTR inName, WMT_ATTR_DATATYPE inType, const BYTE* inValue,
                           WORD inLength);
  HRESULT GetOutputSetting(DWORD inOutput, LPCWSTR inName, WMT_ATTR_DATATYPE* outType, BYTE* outValue,
                           WORD* ioLength);
  HRESULT GetBufferProgress(DWORD* outPercent, QWORD* outBuffering);

  // The profile and the header.
  HRESULT GetStreamCount(DWORD* outCount);
  HRESULT GetStream(DWORD inIndex, IWMStreamConfig** outConfig);
  HRESULT GetAttributeCountEx(WORD inStream, WORD* outCount);
  HRESULT GetAttributeIndices(WORD inStream, LPCWSTR inName, WORD* ioLanguage, WORD* outIndices, WORD* ioCount);
  HRESULT GetAttributeByIndexEx(WORD inStream, WORD inIndex, LPWSTR outName, WORD* ioNameLength,
                                WMT_ATTR_DATATYPE* outType, WORD* outLanguage, BYTE* outValue, DWORD* ioLength);

  // The stream clock.
  HRESULT GetTime(QWORD* outNow);
  HRESULT SetTimer(QWORD inWhen, void* inParam, DWORD* outId);
  HRESULT KillTimer(DWORD inId);

  // The reader's last reference went: an open movie is closed without further callbacks and the
  // thread is waited for (unless this is the thread).
  void Abandon();

private:
  using Clock = StreamClock::Clock;

  enum class Phase { Idle, Opening, Opened, OpenFailed, Closing };
  enum class Play { Stopped, Started, Paused };

  struct Command {
    enum class Kind { Start, Stop, Pause, Resume, Close } mKind = Kind::Start;
    bool mCurrent = false;     // start from the current position
    int64_t mStart = 0;        // 100 ns
    int64_t mDuration = 0;     // 100 ns, 0 to the end
    int mFrameOutput = -1;     // a start at a frame of this output's stream
    size_t mFrame = 0;         // 0-based
    size_t mFrameCount = 0;    // 0 to the end
    double mRate = 1.0;
    void* mContext = nullptr;
  };

  // What the application's threads may ask about an output (under the lock).
  struct OutputInfo {
    bool mVideo = false;
    WORD mStreamNumber = 0;
    int mWidth = 0, mHeight = 0;
    std::vector<OfferedFormat> mOffered;  // video: what fits the size
    REFERENCE_TIME mAvgTimePerFrame = 0;
    size_t mFrameCount = 0;  // video: frames of the index
    const VideoFormatEntry* mFormat = nullptr;
    bool mBottomUp = false;
    int mChannels = 0, mSampleRate = 0;
    DWORD mChunk = 0;  // audio: the most bytes of one sample
    bool mAllocate = false;
    DWORD mEarlyMs = 0;
  };

  struct Timer {
    QWORD mWhen;
    void* mParam;
  };

  // Where delivery starts and ends, kept to start over after a seek that landed too late.
  struct Window {
    int64_t mFrom = 0;
    int mExactOutput = -1;
    int64_t mExactPts = 0;
    int64_t mLimit = OutputPipeline::kNoLimit;
  };
  struct Landing {
    int mStreamIndex;
    int64_t mKeyPts;
  };

  // Application side.
  HRESULT Post(Command inCommand);
  bool IsOpenedLocked() const { return mPhase == Phase::Opened; }
  HRESULT CheckOutputLocked(DWORD inOutput) const;
  MediaTypeRecord CurrentTypeLocked(const OutputInfo& inInfo) const;
  static MediaTypeRecord VideoType(const OutputInfo& inInfo, const VideoFormatEntry& inFormat, bool inBottomUp);
  static MediaTypeRecord AudioType(const OutputInfo& inInfo);

  // The thread.
  void Run();
  void RunOpen();
  HRESULT SetUpOutputs();
  void RunLoop();
  void RunClose();
  void Handle(const Command& inCommand);
  HRESULT HandleStart(const Command& inCommand, int64_t& outClockStart);
  // Applies the window to every output; inKeyedOutput is the output whose stream the demuxer was
  // put on a key frame of (kNoneAwaitKey: all of them, kAllAwaitKey: none).
  void Reposition(const Window& inWindow, int inKeyedOutput);
  HRESULT ReadPacket();
  void Route(AVPacket* inPacket);
  HRESULT Fill(int64_t inFrom);
  int NeedingData() const;
  size_t QueuedPackets() const;
  void Notify(WMT_STATUS inStatus, HRESULT inResult, void* inContext, DWORD* inTimerId = nullptr);
  void StopWithError(HRESULT inResult);

  // PipelineHost, on the thread.
  VideoTarget VideoTargetOf(DWORD inOutput) override;
  INSSBuffer* AllocateSample(DWORD inOutput, DWORD inSize) override;

  // Shared, under mMutex.
  mutable std::mutex mMutex;
  std::condition_variable mWake;
  Phase mPhase = Phase::Idle;
  Play mPlay = Play::Stopped;
  std::deque<Command> mCommands;
  StreamClock mClock;
  void* mContext = nullptr;
  void* mOpenContext = nullptr;
  com::ComPtr<IWMReaderCallback> mCallback;
  com::ComPtr<IWMReaderCallbackAdvanced> mAdvanced;
  com::ComPtr<com::IStream> mStream;
  std::string mUrl;
  std::vector<OutputInfo> mOutputs;
  HeaderAttributes mAttributes;
  bool mSeekable = false;
  bool mEverStarted = false;
  std::map<DWORD, Timer> mTimers;
  DWORD mNextTimerId = 1;
  DWORD mBufferPercent = 100;
  QWORD mBufferRemaining = 0;
  bool mSilent = false;  // no more callbacks: the reader was released
  std::atomic<bool> mInterrupt{false};
  std::thread mThread;

  // The thread's own.
  std::unique_ptr<MediaFile> mMedia;
  std::vector<std::unique_ptr<OutputPipeline>> mPipelines;
  std::vector<std::shared_ptr<SamplePool>> mPools;
  bool mDemuxEnded = false;
  Window mWindow;
  std::optional<Landing> mLanding;
  int64_t mReadTime = 0;  // the latest packet time read while buffering
};

}  // namespace platform::wm
