// The reader's thread: opening, the commands, decoding just ahead of the clock, delivery, timers,
// the end and closing.
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/wm/AvErrors.h"
#include "platform/wm/ReaderEngine.h"
#include "platform/wm/SampleBuffer.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/rational.h>
}

namespace platform::wm {

using namespace platform::com;

namespace {

// Compressed packets held at most while one output waits for its stream's next packet.
constexpr size_t kPacketCap = 4096;
// How far ahead network content is read before delivery starts (100 ns).
constexpr int64_t kNetworkBuffer = 30000000;
constexpr int kMaxAudioChannels = 8;
// Reposition's "which video outputs may start without a key frame".
constexpr int kNoneAwaitKey = -2;
constexpr int kAllAwaitKey = -1;

int64_t Milliseconds(DWORD inValue) { return int64_t(inValue) * 10000; }

}  // namespace

void ReaderEngine::Run() {
  RunOpen();
  RunLoop();
}

// ---------------------------------------------------------------------------------------------
// Opening

void ReaderEngine::RunOpen() {
  std::string url;
  ComPtr<IStream> stream;
  void* context;
  {
    std::lock_guard lock(mMutex);
    url = mUrl;
    stream = mStream;
    context = mOpenContext;
  }
  HRESULT result;
  if (auto failure = ReaderScript::TakeFailure(ReaderCall::OpenedStatus)) {
    result = *failure;
  } else {
    mMedia = std::make_unique<MediaFile>();
    result = mMedia->Open(url, stream.Get(), &mInterrupt);
    if (SUCCEEDED(result)) result = SetUpOutputs();
  }
  if (FAILED(result)) {
    mPipelines.clear();
    mPools.clear();
    mMedia.reset();
  }
  {
    std::lock_guard lock(mMutex);
    if (mPhase == Phase::Opening) mPhase = SUCCEEDED(result) ? Phase::Opened : Phase::OpenFailed;
  }
  Notify(WMT_OPENED, result, context);
}

HRESULT ReaderEngine::SetUpOutputs() {
  const std::vector<OfferedFormat> offered = ReaderScript::OfferedFormats();
  const std::optional<REFERENCE_TIME> avgTimePerFrame = ReaderScript::AvgTimePerFrame();
  const std::optional<std::vector<BYTE>> pixelAspect = ReaderScript::PixelAspectProperty();
  std::vector<OutputInfo> outputs;
  for (const MediaStream& stream : mMedia->Streams()) {
    OutputInfo info;
    info.mVideo = stream.mVideo;
    info.mStreamNumber = stream.mNumber;
    std::vector<BYTE> aspect;
    int channels = 0;
    DWORD chunk = 0;
    if (stream.mVideo) {
      info.mWidth = stream.mWidth;
      info.mHeight = stream.mHeight;
      for (const OfferedFormat& format : offered) {
        const VideoFormatEntry* entry = FindVideoFormat(format.mSubtype);
        if (entry != nullptr && FitsSize(*entry, info.mWidth, info.mHeight))
          info.mOffered.push_back({format.mSubtype, entry->mRgb && format.mBottomUp});
      }
      if (!info.mOffered.empty()) {
        info.mFormat = FindVideoFormat(info.mOffered.front().mSubtype);
        info.mBottomUp = info.mOffered.front().mBottomUp;
      }
      if (avgTimePerFrame) {
        info.mAvgTimePerFrame = *avgTimePerFrame;
      } else if (stream.mFrameRate.num > 0 && stream.mFrameRate.den > 0) {
        info.mAvgTimePerFrame = std::llround(10000000.0 * stream.mFrameRate.den / stream.mFrameRate.num);
      }
      info.mFrameCount = stream.mFrames.size();
      if (pixelAspect) {
        aspect = *pixelAspect;
      } else if (stream.mPixelAspect.num > 0 && stream.mPixelAspect.den > 0) {
        int x = 0, y = 0;
        av_reduce(&x, &y, stream.mPixelAspect.num, stream.mPixelAspect.den, 255);
        if (x > 0 && y > 0) aspect = {BYTE(x), BYTE(y)};
      }
    } else {
      // More channels than a sound card takes are mixed down to two.
      channels = stream.mChannels <= kMaxAudioChannels ? stream.mChannels : 2;
      info.mChannels = channels;
      info.mSampleRate = stream.mSampleRate;
      chunk = DWORD(channels * 2) * DWORD(std::max(1, stream.mSampleRate / 10));
      info.mChunk = chunk;
    }
    auto pipeline = std::make_unique<OutputPipeline>(DWORD(outputs.size()), *mMedia, stream, channels, chunk, aspect);
    if (!pipeline->OpenDecoder()) continue;
    pipeline->Reposition(0, std::nullopt, OutputPipeline::kNoLimit, false);
    mPipelines.push_back(std::move(pipeline));
    mPools.push_back(std::make_shared<SamplePool>());
    outputs.push_back(std::move(info));
  }
  if (outputs.empty()) return NS_E_UNRECOGNIZED_STREAM_TYPE;

  HeaderAttributes attributes = HeaderAttributes::FromMedia(*mMedia);
  for (ReaderScript::AttributeChange& change : ReaderScript::AttributeChanges()) {
    if (change.mRemove) attributes.Remove(change.mStream, change.mName);
    else attributes.Set(change.mStream, change.mName, change.mType, std::move(change.mValue));
  }
  mDemuxEnded = false;
  mWindow = Window{};
  mLanding.reset();
  std::lock_guard lock(mMutex);
  mOutputs = std::move(outputs);
  mAttributes = std::move(attributes);
  mSeekable = mMedia->Seekable();
  mBufferPercent = 100;
  mBufferRemaining = 0;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The loop

void ReaderEngine::RunLoop() {
  std::unique_lock lock(mMutex);
  for (;;) {
    if (!mCommands.empty()) {
      const Command command = mCommands.front();
      mCommands.pop_front();
      lock.unlock();
      if (command.mKind == Command::Kind::Close) {
        RunClose();
        return;
      }
      Handle(command);
      lock.lock();
      continue;
    }
    if (mPhase != Phase::Opened || mPlay != Play::Started) {
      mWake.wait(lock);
      continue;
    }
    const Clock::time_point now = Clock::now();
    const int64_t clock = mClock.Now(now);
    Clock::time_point deadline = Clock::time_point::max();

    // The earliest timer, when it is due.
    auto timer = mTimers.end();
    for (auto it = mTimers.begin(); it != mTimers.end(); ++it) {
      if (timer == mTimers.end() || it->second.mWhen < timer->second.mWhen) timer = it;
    }
    if (timer != mTimers.end()) {
      const int64_t when = int64_t(std::min<QWORD>(timer->second.mWhen, QWORD(INT64_MAX)));
      if (when <= clock) {
        DWORD id = timer->first;
        void* param = timer->second.mParam;
        mTimers.erase(timer);
        lock.unlock();
        Notify(WMT_TIMER, S_OK, param, &id);
        lock.lock();
        continue;
      }
      deadline = mClock.WhenReaches(when, now);
    }

    // The sample due first.
    int best = -1;
    int64_t bestDue = 0;
    for (size_t i = 0; i < mPipelines.size(); ++i) {
      if (!mPipelines[i]->HasReady()) continue;
      const int64_t due = mPipelines[i]->Front().mTime - Milliseconds(mOutputs[i].mEarlyMs);
      if (best < 0 || due < bestDue) {
        best = int(i);
        bestDue = due;
      }
    }
    if (best >= 0 && bestDue <= clock) {
      ReadySample sample = mPipelines[size_t(best)]->TakeFront();
      void* context = mContext;
      ComPtr<IWMReaderCallback> callback = mSilent ? ComPtr<IWMReaderCallback>() : mCallback;
      lock.unlock();
      if (callback)
        callback->OnSample(DWORD(best), QWORD(sample.mTime), QWORD(sample.mDuration), sample.mFlags,
                           sample.mBuffer.Get(), context);
      sample.mBuffer.Reset();
      callback.Reset();
      lock.lock();
      continue;
    }

    // Decoding for an output that has nothing ready.
    if (const int output = NeedingData(); output >= 0) {
      lock.unlock();
      OutputPipeline& pipeline = *mPipelines[size_t(output)];
      HRESULT result = S_OK;
      if (pipeline.CanDecode()) pipeline.DecodeNext(*this);
      else result = ReadPacket();
      if (FAILED(result)) StopWithError(result);
      lock.lock();
      continue;
    }

    if (best >= 0) {
      deadline = std::min(deadline, mClock.WhenReaches(bestDue, now));
    } else if (std::all_of(mPipelines.begin(), mPipelines.end(), [](const auto& inPipeline) { return inPipeline->Ended(); })) {
      // Everything was delivered: the end comes when the clock has passed the last sample.
      int64_t end = 0;
      bool segment = false;
      for (const auto& pipeline : mPipelines) {
        end = std::max(end, pipeline->LastEnd());
        segment = segment || pipeline->LimitReached();
      }
      if (clock >= end) {
        mPlay = Play::Stopped;
        mClock.Freeze(now);
        void* context = mContext;
        lock.unlock();
        Notify(segment ? WMT_END_OF_SEGMENT : WMT_EOF, S_OK, context);
        lock.lock();
        continue;
      }
      deadline = std::min(deadline, mClock.WhenReaches(end, now));
    }
    if (deadline == Clock::time_point::max()) mWake.wait(lock);
    else mWake.wait_until(lock, deadline);
  }
}

int ReaderEngine::NeedingData() const {
  const size_t queued = QueuedPackets();
  for (size_t i = 0; i < mPipelines.size(); ++i) {
    const OutputPipeline& pipeline = *mPipelines[i];
    if (pipeline.HasReady() || pipeline.Ended()) continue;
    if (pipeline.CanDecode()) return int(i);
    // An output whose stream has no packet near waits while the others' queues are full.
    if (!mDemuxEnded && queued < kPacketCap) return int(i);
  }
  return -1;
}

size_t ReaderEngine::QueuedPackets() const {
  size_t queued = 0;
  for (const auto& pipeline : mPipelines) queued += pipeline->QueuedPackets();
  return queued;
}

HRESULT ReaderEngine::ReadPacket() {
  if (auto failure = ReaderScript::TakeFailure(ReaderCall::Playback)) return *failure;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return E_OUTOFMEMORY;
  const int result = mMedia->ReadPacket(packet);
  // The demuxer takes a failing read for the end: the stream knows better.
  const HRESULT streamError = mMedia->StreamError();
  if (result < 0 && FAILED(streamError)) {
    av_packet_free(&packet);
    return streamError;
  }
  if (result == AVERROR_EOF) {
    av_packet_free(&packet);
    mDemuxEnded = true;
    for (const auto& pipeline : mPipelines) pipeline->EndPackets();
    return S_OK;
  }
  if (result < 0) {
    av_packet_free(&packet);
    if (result == AVERROR(EAGAIN)) return S_OK;
    return ResultOfAvError(result);
  }
  Route(packet);
  return S_OK;
}

void ReaderEngine::Route(AVPacket* inPacket) {
  const int64_t pts = inPacket->pts != AV_NOPTS_VALUE ? inPacket->pts : inPacket->dts;
  if (mLanding && inPacket->stream_index == mLanding->mStreamIndex) {
    const Landing landing = *mLanding;
    mLanding.reset();
    if (pts != AV_NOPTS_VALUE && pts > landing.mKeyPts) {
      // The demuxer landed past the key frame the position needs: decode from the start instead.
      av_packet_free(&inPacket);
      if (mMedia->SeekToStart()) Reposition(mWindow, kNoneAwaitKey);
      return;
    }
  }
  if (pts != AV_NOPTS_VALUE) mReadTime = std::max(mReadTime, mMedia->ToTime(inPacket->stream_index, pts));
  for (const auto& pipeline : mPipelines) {
    if (pipeline->StreamIndex() == inPacket->stream_index) {
      pipeline->PushPacket(inPacket);
      return;
    }
  }
  av_packet_free(&inPacket);
}

void ReaderEngine::Reposition(const Window& inWindow, int inKeyedOutput) {
  mWindow = inWindow;
  mDemuxEnded = false;
  for (size_t i = 0; i < mPipelines.size(); ++i) {
    const std::optional<int64_t> exact =
        int(i) == inWindow.mExactOutput ? std::optional<int64_t>(inWindow.mExactPts) : std::nullopt;
    const bool awaitKey = inKeyedOutput != kNoneAwaitKey && int(i) != inKeyedOutput;
    mPipelines[i]->Reposition(inWindow.mFrom, exact, inWindow.mLimit, awaitKey);
  }
}

// ---------------------------------------------------------------------------------------------
// Commands

void ReaderEngine::Handle(const Command& inCommand) {
  switch (inCommand.mKind) {
    case Command::Kind::Start: {
      int64_t clockStart = 0;
      const HRESULT result = HandleStart(inCommand, clockStart);
      if (FAILED(result)) {
        {
          std::lock_guard lock(mMutex);
          mClock.Freeze(Clock::now());
          mPlay = Play::Stopped;
        }
        Notify(WMT_STARTED, result, inCommand.mContext);
        return;
      }
      HRESULT fillResult = S_OK;
      if (mMedia->IsNetwork()) {
        Notify(WMT_BUFFERING_START, S_OK, inCommand.mContext);
        fillResult = Fill(clockStart);
        Notify(WMT_BUFFERING_STOP, S_OK, inCommand.mContext);
      }
      {
        std::lock_guard lock(mMutex);
        mClock.Start(clockStart, inCommand.mRate, Clock::now());
        mPlay = Play::Started;
        mContext = inCommand.mContext;
      }
      Notify(WMT_STARTED, S_OK, inCommand.mContext);
      if (FAILED(fillResult)) StopWithError(fillResult);
      return;
    }
    case Command::Kind::Stop: {
      void* context;
      {
        std::lock_guard lock(mMutex);
        mClock.Freeze(Clock::now());
        mPlay = Play::Stopped;
        context = mContext;
      }
      Notify(WMT_STOPPED, S_OK, context);
      return;
    }
    case Command::Kind::Pause: {
      std::lock_guard lock(mMutex);
      if (mPlay == Play::Started) {
        mClock.Freeze(Clock::now());
        mPlay = Play::Paused;
      }
      return;
    }
    case Command::Kind::Resume: {
      std::lock_guard lock(mMutex);
      if (mPlay == Play::Paused) {
        mClock.Resume(Clock::now());
        mPlay = Play::Started;
      }
      return;
    }
    case Command::Kind::Close: return;  // the loop closes
  }
}

HRESULT ReaderEngine::HandleStart(const Command& inCommand, int64_t& outClockStart) {
  if (inCommand.mCurrent) {
    int64_t now;
    {
      std::lock_guard lock(mMutex);
      now = std::max<int64_t>(0, mClock.Now(Clock::now()));
    }
    outClockStart = now;
    const int64_t limit = inCommand.mDuration > 0 ? now + inCommand.mDuration : OutputPipeline::kNoLimit;
    mWindow.mLimit = limit;
    for (const auto& pipeline : mPipelines) pipeline->SetLimit(limit);
    return S_OK;
  }

  Window window;
  mLanding.reset();
  if (inCommand.mFrameOutput >= 0) {
    const OutputPipeline& pipeline = *mPipelines[size_t(inCommand.mFrameOutput)];
    const MediaStream& stream = *mMedia->StreamOfIndex(pipeline.StreamIndex());
    const std::vector<IndexedFrame>& frames = stream.mFrames;
    if (inCommand.mFrame >= frames.size()) return E_INVALIDARG;
    size_t key = inCommand.mFrame;
    while (key > 0 && !frames[key].mKey) --key;
    window.mFrom = std::max<int64_t>(0, mMedia->ToTime(stream.mIndex, frames[inCommand.mFrame].mPts));
    window.mExactOutput = inCommand.mFrameOutput;
    window.mExactPts = frames[inCommand.mFrame].mPts;
    if (inCommand.mFrameCount > 0 && inCommand.mFrame + inCommand.mFrameCount < frames.size())
      window.mLimit = mMedia->ToTime(stream.mIndex, frames[inCommand.mFrame + inCommand.mFrameCount].mPts);
    if (key == 0) {
      if (!mMedia->SeekToStart()) return E_FAIL;
      Reposition(window, kNoneAwaitKey);
    } else {
      if (!mMedia->SeekToPts(stream.mIndex, frames[key].mPts)) return E_FAIL;
      mLanding = Landing{stream.mIndex, frames[key].mPts};
      Reposition(window, inCommand.mFrameOutput);
    }
    outClockStart = window.mFrom;
    return S_OK;
  }

  window.mFrom = inCommand.mStart;
  window.mLimit = inCommand.mDuration > 0 ? inCommand.mStart + inCommand.mDuration : OutputPipeline::kNoLimit;
  outClockStart = window.mFrom;
  if (!mMedia->Seekable()) {
    // Only a first start from 0 gets here: nothing has been read yet.
    Reposition(window, kNoneAwaitKey);
    return S_OK;
  }
  // With a frame index, to the key frame before the frame shown at the time.
  int indexed = -1;
  for (size_t i = 0; i < mPipelines.size() && indexed < 0; ++i) {
    if (mPipelines[i]->IsVideo() && !mMedia->StreamOfIndex(mPipelines[i]->StreamIndex())->mFrames.empty())
      indexed = int(i);
  }
  if (indexed < 0) {
    if (!mMedia->SeekToTime(window.mFrom)) return E_FAIL;
    Reposition(window, window.mFrom <= 0 ? kNoneAwaitKey : kAllAwaitKey);
    return S_OK;
  }
  const MediaStream& stream = *mMedia->StreamOfIndex(mPipelines[size_t(indexed)]->StreamIndex());
  const std::vector<IndexedFrame>& frames = stream.mFrames;
  size_t shown = 0;
  for (size_t k = 0; k < frames.size() && mMedia->ToTime(stream.mIndex, frames[k].mPts) <= window.mFrom; ++k) shown = k;
  size_t key = shown;
  while (key > 0 && !frames[key].mKey) --key;
  if (key == 0) {
    if (!mMedia->SeekToStart()) return E_FAIL;
    Reposition(window, kNoneAwaitKey);
    return S_OK;
  }
  if (!mMedia->SeekToPts(stream.mIndex, frames[key].mPts)) return E_FAIL;
  mLanding = Landing{stream.mIndex, frames[key].mPts};
  Reposition(window, indexed);
  return S_OK;
}

HRESULT ReaderEngine::Fill(int64_t inFrom) {
  mReadTime = inFrom;
  {
    std::lock_guard lock(mMutex);
    mBufferPercent = 0;
    mBufferRemaining = QWORD(kNetworkBuffer);
  }
  HRESULT result = S_OK;
  while (!mDemuxEnded && QueuedPackets() < kPacketCap && !mInterrupt) {
    result = ReadPacket();
    if (FAILED(result)) break;
    const int64_t have = std::clamp<int64_t>(mReadTime - inFrom, 0, kNetworkBuffer);
    std::lock_guard lock(mMutex);
    mBufferPercent = DWORD(have * 100 / kNetworkBuffer);
    mBufferRemaining = QWORD(kNetworkBuffer - have);
    if (have >= kNetworkBuffer) break;
  }
  std::lock_guard lock(mMutex);
  mBufferPercent = 100;
  mBufferRemaining = 0;
  return result;
}

void ReaderEngine::StopWithError(HRESULT inResult) {
  void* context;
  {
    std::lock_guard lock(mMutex);
    // A read cut short by closing is no error of the movie.
    if (mInterrupt) return;
    mClock.Freeze(Clock::now());
    mPlay = Play::Stopped;
    context = mContext;
  }
  Notify(WMT_ERROR, inResult, context);
}

void ReaderEngine::Notify(WMT_STATUS inStatus, HRESULT inResult, void* inContext, DWORD* inTimerId) {
  ComPtr<IWMReaderCallback> callback;
  {
    std::lock_guard lock(mMutex);
    if (mSilent) return;
    callback = mCallback;
  }
  if (callback) callback->OnStatus(inStatus, inResult, WMT_TYPE_DWORD, reinterpret_cast<BYTE*>(inTimerId), inContext);
}

// ---------------------------------------------------------------------------------------------
// Closing

void ReaderEngine::RunClose() {
  std::map<DWORD, Timer> timers;
  {
    std::lock_guard lock(mMutex);
    timers.swap(mTimers);
  }
  // A timer's parameter may be memory of the application's: each one comes back, marked aborted.
  for (auto& [id, timer] : timers) {
    DWORD copy = id;
    Notify(WMT_TIMER, E_ABORT, timer.mParam, &copy);
  }
  mPipelines.clear();
  mPools.clear();
  mMedia.reset();
  ComPtr<IWMReaderCallback> callback;
  void* context;
  bool silent;
  {
    std::lock_guard lock(mMutex);
    callback = std::move(mCallback);
    mAdvanced.Reset();
    mStream.Reset();
    mOutputs.clear();
    mAttributes = HeaderAttributes();
    mCommands.clear();
    mClock = StreamClock();
    mPlay = Play::Stopped;
    mPhase = Phase::Idle;
    context = mOpenContext;
    silent = mSilent;
  }
  if (callback && !silent) callback->OnStatus(WMT_CLOSED, S_OK, WMT_TYPE_DWORD, nullptr, context);
}

// ---------------------------------------------------------------------------------------------
// What the pipelines ask

PipelineHost::VideoTarget ReaderEngine::VideoTargetOf(DWORD inOutput) {
  std::lock_guard lock(mMutex);
  VideoTarget target;
  if (inOutput >= mOutputs.size()) return target;
  const OutputInfo& info = mOutputs[inOutput];
  target.mFormat = info.mFormat;
  target.mWidth = info.mWidth;
  target.mHeight = info.mHeight;
  target.mBottomUp = info.mBottomUp;
  return target;
}

INSSBuffer* ReaderEngine::AllocateSample(DWORD inOutput, DWORD inSize) {
  bool allocate = false;
  ComPtr<IWMReaderCallbackAdvanced> advanced;
  void* context;
  {
    std::lock_guard lock(mMutex);
    allocate = !mSilent && inOutput < mOutputs.size() && mOutputs[inOutput].mAllocate;
    advanced = mAdvanced;
    context = mContext;
  }
  if (allocate && advanced) {
    INSSBuffer* buffer = nullptr;
    if (FAILED(advanced->AllocateForOutput(inOutput, inSize, &buffer, context))) {
      if (buffer != nullptr) buffer->Release();
      return nullptr;
    }
    return buffer;
  }
  if (inOutput >= mPools.size()) return nullptr;
  return SampleBuffer::Create(mPools[inOutput], inSize);
}

}  // namespace platform::wm
