#include "platform/wm/ReaderEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/wm/OutputMediaProps.h"
#include "platform/wm/StreamConfig.h"
#include "platform/wm/WideText.h"

namespace platform::wm {

using namespace platform::com;

namespace {

// Rates beyond this would carry the clock's arithmetic past what it holds.
constexpr float kFastestRate = 1000.0f;

bool ValidRate(float inRate) { return std::isfinite(inRate) && inRate > 0.0f && inRate <= kFastestRate; }

// Start positions and durations above this (about 3600 years) are refused: their sums must fit.
constexpr QWORD kLongest = QWORD(1) << 60;

}  // namespace

ReaderEngine::~ReaderEngine() {
  // The thread holds the engine while it runs, so it has ended (or was let go) by now.
  if (mThread.joinable()) mThread.detach();
}

// ---------------------------------------------------------------------------------------------
// Opening and the commands

HRESULT ReaderEngine::Open(const std::string& inUrl, IStream* inStream, IWMReaderCallback* inCallback,
                           void* inContext) {
  if (inCallback == nullptr) return E_INVALIDARG;
  if (inStream == nullptr && inUrl.empty()) return E_INVALIDARG;
  std::thread previous;
  {
    std::lock_guard lock(mMutex);
    if (mPhase != Phase::Idle) return NS_E_INVALID_REQUEST;
    mPhase = Phase::Opening;
    mPlay = Play::Stopped;
    mCallback = ComPtr<IWMReaderCallback>(inCallback);
    mAdvanced.Reset();
    mCallback.As(mAdvanced);
    mStream = ComPtr<IStream>(inStream);
    mUrl = inUrl;
    mOpenContext = inContext;
    mContext = inContext;
    mCommands.clear();
    mClock = StreamClock();
    mEverStarted = false;
    mSilent = false;
    mInterrupt = false;
    previous = std::move(mThread);
  }
  // A thread of an earlier opening has sent its closed status and touches nothing more.
  if (previous.joinable()) {
    if (previous.get_id() == std::this_thread::get_id()) previous.detach();
    else previous.join();
  }
  std::thread thread([self = shared_from_this()] { self->Run(); });
  std::lock_guard lock(mMutex);
  mThread = std::move(thread);
  return S_OK;
}

HRESULT ReaderEngine::Close() {
  std::lock_guard lock(mMutex);
  if (mPhase == Phase::Idle || mPhase == Phase::Closing) return NS_E_INVALID_REQUEST;
  mPhase = Phase::Closing;
  mInterrupt = true;
  Command command;
  command.mKind = Command::Kind::Close;
  mCommands.push_back(command);
  mWake.notify_all();
  return S_OK;
}

HRESULT ReaderEngine::Post(Command inCommand) {
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  mCommands.push_back(inCommand);
  mWake.notify_all();
  return S_OK;
}

HRESULT ReaderEngine::Start(QWORD inStart, QWORD inDuration, float inRate, void* inContext) {
  if (!ValidRate(inRate)) return E_INVALIDARG;
  const bool current = inStart == kStartAtCurrentPosition;
  if ((!current && inStart > kLongest) || inDuration > kLongest) return E_INVALIDARG;
  Command command;
  command.mKind = Command::Kind::Start;
  command.mCurrent = current;
  command.mStart = current ? 0 : int64_t(inStart);
  command.mDuration = int64_t(inDuration);
  command.mRate = inRate;
  command.mContext = inContext;
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  // Content that cannot seek plays from its start once and then only goes on.
  if (!current && !mSeekable && (inStart != 0 || mEverStarted)) return NS_E_INVALID_REQUEST;
  mEverStarted = true;
  mCommands.push_back(command);
  mWake.notify_all();
  return S_OK;
}

HRESULT ReaderEngine::StartAtPosition(WORD inStream, const void* inStart, const void* inDuration,
                                      WMT_OFFSET_FORMAT inFormat, float inRate, void* inContext) {
  if (inStart == nullptr) return E_POINTER;
  QWORD start, duration = 0;
  std::memcpy(&start, inStart, sizeof start);
  if (inDuration != nullptr) std::memcpy(&duration, inDuration, sizeof duration);
  if (inFormat == WMT_OFFSET_FORMAT_100NS) {
    if (start == kStartAtCurrentPosition) return E_INVALIDARG;
    return Start(start, duration, inRate, inContext);
  }
  if (inFormat != WMT_OFFSET_FORMAT_FRAME_NUMBERS || !ValidRate(inRate)) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  int output = -1;
  for (size_t i = 0; i < mOutputs.size(); ++i) {
    if (mOutputs[i].mVideo && mOutputs[i].mStreamNumber == inStream) output = int(i);
  }
  // Frame numbers need the stream's frame index.
  if (output < 0 || mOutputs[size_t(output)].mFrameCount == 0) return NS_E_INVALID_REQUEST;
  const size_t frames = mOutputs[size_t(output)].mFrameCount;
  if (start < 1 || start > frames) return E_INVALIDARG;
  Command command;
  command.mKind = Command::Kind::Start;
  command.mFrameOutput = output;
  command.mFrame = size_t(start - 1);
  command.mFrameCount = size_t(std::min<QWORD>(duration, frames));
  command.mRate = inRate;
  command.mContext = inContext;
  mEverStarted = true;
  mCommands.push_back(command);
  mWake.notify_all();
  return S_OK;
}

HRESULT ReaderEngine::Stop() {
  Command command;
  command.mKind = Command::Kind::Stop;
  return Post(command);
}

HRESULT ReaderEngine::Pause() {
  Command command;
  command.mKind = Command::Kind::Pause;
  return Post(command);
}

HRESULT ReaderEngine::Resume() {
  Command command;
  command.mKind = Command::Kind::Resume;
  return Post(command);
}

void ReaderEngine::Abandon() {
  std::thread thread;
  {
    std::lock_guard lock(mMutex);
    if (mPhase == Phase::Opening || mPhase == Phase::Opened || mPhase == Phase::OpenFailed) {
      // Nobody is left to hear about it.
      mSilent = true;
      mPhase = Phase::Closing;
      mInterrupt = true;
      Command command;
      command.mKind = Command::Kind::Close;
      mCommands.push_back(command);
    }
    mWake.notify_all();
    thread = std::move(mThread);
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) thread.detach();
  else thread.join();
}

// ---------------------------------------------------------------------------------------------
// Outputs

HRESULT ReaderEngine::CheckOutputLocked(DWORD inOutput) const {
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  return inOutput < mOutputs.size() ? S_OK : E_INVALIDARG;
}

MediaTypeRecord ReaderEngine::VideoType(const OutputInfo& inInfo, const VideoFormatEntry& inFormat, bool inBottomUp) {
  const VideoLayout layout = LayoutOf(inFormat, inInfo.mWidth, inInfo.mHeight);
  return MediaTypeRecord(WMMEDIATYPE_Video, *inFormat.mSubtype, true, layout.mSize, WMFORMAT_VideoInfo,
                         MakeVideoInfo(inFormat, inInfo.mWidth, inInfo.mHeight, inBottomUp, inInfo.mAvgTimePerFrame));
}

MediaTypeRecord ReaderEngine::AudioType(const OutputInfo& inInfo) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = ks::WAVE_FORMAT_PCM;
  wave.nChannels = WORD(inInfo.mChannels);
  wave.nSamplesPerSec = DWORD(inInfo.mSampleRate);
  wave.nBlockAlign = WORD(inInfo.mChannels * 2);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  wave.wBitsPerSample = 16;
  wave.cbSize = 0;
  std::vector<BYTE> block(sizeof wave);
  std::memcpy(block.data(), &wave, sizeof wave);
  return MediaTypeRecord(WMMEDIATYPE_Audio, WMMEDIASUBTYPE_PCM, true, wave.nBlockAlign, WMFORMAT_WaveFormatEx,
                         std::move(block));
}

MediaTypeRecord ReaderEngine::CurrentTypeLocked(const OutputInfo& inInfo) const {
  if (!inInfo.mVideo) return AudioType(inInfo);
  // A movie no offered format can hold gets a type nobody can use.
  if (inInfo.mFormat == nullptr) return MediaTypeRecord(WMMEDIATYPE_Video, GUID_NULL, false, 0, GUID_NULL, {});
  return VideoType(inInfo, *inInfo.mFormat, inInfo.mBottomUp);
}

HRESULT ReaderEngine::GetOutputCount(DWORD* outCount) {
  if (outCount == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  *outCount = DWORD(mOutputs.size());
  return S_OK;
}

HRESULT ReaderEngine::GetOutputProps(DWORD inOutput, IWMOutputMediaProps** outProps) {
  if (outProps == nullptr) return E_POINTER;
  *outProps = nullptr;
  std::lock_guard lock(mMutex);
  if (const HRESULT checked = CheckOutputLocked(inOutput); FAILED(checked)) return checked;
  *outProps = new OutputMediaProps(CurrentTypeLocked(mOutputs[inOutput]));
  return S_OK;
}

HRESULT ReaderEngine::GetOutputFormatCount(DWORD inOutput, DWORD* outCount) {
  if (outCount == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (const HRESULT checked = CheckOutputLocked(inOutput); FAILED(checked)) return checked;
  const OutputInfo& info = mOutputs[inOutput];
  *outCount = info.mVideo ? DWORD(info.mOffered.size()) : 1;
  return S_OK;
}

HRESULT ReaderEngine::GetOutputFormat(DWORD inOutput, DWORD inIndex, IWMOutputMediaProps** outProps) {
  if (outProps == nullptr) return E_POINTER;
  *outProps = nullptr;
  std::lock_guard lock(mMutex);
  if (const HRESULT checked = CheckOutputLocked(inOutput); FAILED(checked)) return checked;
  const OutputInfo& info = mOutputs[inOutput];
  if (!info.mVideo) {
    if (inIndex != 0) return E_INVALIDARG;
    *outProps = new OutputMediaProps(AudioType(info));
    return S_OK;
  }
  if (inIndex >= info.mOffered.size()) return E_INVALIDARG;
  const OfferedFormat& offered = info.mOffered[inIndex];
  *outProps = new OutputMediaProps(VideoType(info, *FindVideoFormat(offered.mSubtype), offered.mBottomUp));
  return S_OK;
}

HRESULT ReaderEngine::SetOutputProps(DWORD inOutput, IWMOutputMediaProps* inProps) {
  if (inProps == nullptr) return E_POINTER;
  // The type is read before the lock: the props may be the application's own object.
  DWORD size = 0;
  if (FAILED(inProps->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE) || size > (1u << 20))
    return NS_E_INVALID_OUTPUT_FORMAT;
  std::vector<uint64_t> storage((size + 7) / 8);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
  DWORD got = DWORD(storage.size() * 8);
  if (FAILED(inProps->GetMediaType(type, &got))) return NS_E_INVALID_OUTPUT_FORMAT;
  // What the props wrote is checked against the room it had before its format block is read.
  const BYTE* begin = reinterpret_cast<const BYTE*>(storage.data());
  const BYTE* end = begin + storage.size() * 8;
  if (type->pbFormat != nullptr &&
      (type->pbFormat < begin || type->pbFormat > end || type->cbFormat > size_t(end - type->pbFormat)))
    return NS_E_INVALID_OUTPUT_FORMAT;
  const MediaTypeRecord record = MediaTypeRecord::CopyOf(*type);

  std::lock_guard lock(mMutex);
  if (const HRESULT checked = CheckOutputLocked(inOutput); FAILED(checked)) return checked;
  OutputInfo& info = mOutputs[inOutput];
  if (!info.mVideo) {
    WAVEFORMATEX wave{}, mine{};
    const MediaTypeRecord own = AudioType(info);
    own.GetWaveFormat(mine);
    if (record.Major() != WMMEDIATYPE_Audio || !record.GetWaveFormat(wave) || wave.wFormatTag != mine.wFormatTag ||
        wave.nChannels != mine.nChannels || wave.nSamplesPerSec != mine.nSamplesPerSec ||
        wave.wBitsPerSample != mine.wBitsPerSample)
      return NS_E_INVALID_OUTPUT_FORMAT;
    return S_OK;
  }
  VIDEOINFOHEADER video{};
  if (record.Major() != WMMEDIATYPE_Video || !record.GetVideoInfo(video)) return NS_E_INVALID_OUTPUT_FORMAT;
  const auto offered = std::find_if(info.mOffered.begin(), info.mOffered.end(),
                                    [&](const OfferedFormat& inFormat) { return inFormat.mSubtype == record.Subtype(); });
  if (offered == info.mOffered.end()) return NS_E_INVALID_OUTPUT_FORMAT;
  const LONG height = video.bmiHeader.biHeight;
  if (video.bmiHeader.biWidth != info.mWidth || height == INT32_MIN || std::abs(height) != info.mHeight)
    return NS_E_INVALID_OUTPUT_FORMAT;
  const VideoFormatEntry* format = FindVideoFormat(record.Subtype());
  info.mFormat = format;
  // RGB rows run as the caller's height says; YUV rows always run top-down.
  info.mBottomUp = format->mRgb && height > 0;
  return S_OK;
}

HRESULT ReaderEngine::SetAllocateForOutput(DWORD inOutput, BOOL inAllocate) {
  std::lock_guard lock(mMutex);
  if (const HRESULT checked = CheckOutputLocked(inOutput); FAILED(checked)) return checked;
  if (inAllocate && !mAdvanced) return E_NOINTERFACE;
  mOutputs[inOutput].mAllocate = inAllocate != FALSE;
  return S_OK;
}

HRESULT ReaderEngine::GetAllocateForOutput(DWORD inOutput, BOOL* outAllocate) {
  if (outAllocate == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (const HRESULT checked = CheckOutputLocked(inOutput); FAILED(checked)) return checked;
  *outAllocate = mOutputs[inOutput].mAllocate ? TRUE : FALSE;
  return S_OK;
}

HRESULT ReaderEngine::GetMaxOutputSampleSize(DWORD inOutput, DWORD* outMax) {
  if (outMax == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (const HRESULT checked = CheckOutputLocked(inOutput); FAILED(checked)) return checked;
  const OutputInfo& info = mOutputs[inOutput];
  if (!info.mVideo) *outMax = info.mChunk;
  else *outMax = info.mFormat != nullptr ? LayoutOf(*info.mFormat, info.mWidth, info.mHeight).mSize : 0;
  return S_OK;
}

HRESULT ReaderEngine::SetOutputSetting(DWORD inOutput, LPCWSTR inName, WMT_ATTR_DATATYPE inType, const BYTE* inValue,
                                       WORD inLength) {
  if (inName == nullptr || inValue == nullptr) return E_POINTER;
  if (std::u16string(inName) != kSettingEarlyDataDelivery) return E_INVALIDARG;
  if (inType != WMT_TYPE_DWORD || inLength != sizeof(DWORD)) return E_INVALIDARG;
  DWORD milliseconds;
  std::memcpy(&milliseconds, inValue, sizeof milliseconds);
  std::lock_guard lock(mMutex);
  if (const HRESULT checked = CheckOutputLocked(inOutput); FAILED(checked)) return checked;
  mOutputs[inOutput].mEarlyMs = milliseconds;
  mWake.notify_all();
  return S_OK;
}

HRESULT ReaderEngine::GetOutputSetting(DWORD inOutput, LPCWSTR inName, WMT_ATTR_DATATYPE* outType, BYTE* outValue,
                                       WORD* ioLength) {
  if (inName == nullptr || outType == nullptr || ioLength == nullptr) return E_POINTER;
  if (std::u16string(inName) != kSettingEarlyDataDelivery) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  if (const HRESULT checked = CheckOutputLocked(inOutput); FAILED(checked)) return checked;
  *outType = WMT_TYPE_DWORD;
  if (outValue == nullptr) {
    *ioLength = sizeof(DWORD);
    return S_OK;
  }
  if (*ioLength < sizeof(DWORD)) {
    *ioLength = sizeof(DWORD);
    return STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  std::memcpy(outValue, &mOutputs[inOutput].mEarlyMs, sizeof(DWORD));
  *ioLength = sizeof(DWORD);
  return S_OK;
}

HRESULT ReaderEngine::GetBufferProgress(DWORD* outPercent, QWORD* outBuffering) {
  if (outPercent == nullptr || outBuffering == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  *outPercent = mBufferPercent;
  *outBuffering = mBufferRemaining;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Profile and header

HRESULT ReaderEngine::GetStreamCount(DWORD* outCount) {
  if (outCount == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  *outCount = DWORD(mOutputs.size());
  return S_OK;
}

HRESULT ReaderEngine::GetStream(DWORD inIndex, IWMStreamConfig** outConfig) {
  if (outConfig == nullptr) return E_POINTER;
  *outConfig = nullptr;
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  if (inIndex >= mOutputs.size()) return E_INVALIDARG;
  const OutputInfo& info = mOutputs[inIndex];
  *outConfig = new StreamConfig(info.mVideo ? WMMEDIATYPE_Video : WMMEDIATYPE_Audio, info.mStreamNumber);
  return S_OK;
}

HRESULT ReaderEngine::GetAttributeCountEx(WORD inStream, WORD* outCount) {
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  return mAttributes.CountEx(inStream, outCount);
}

HRESULT ReaderEngine::GetAttributeIndices(WORD inStream, LPCWSTR inName, WORD* ioLanguage, WORD* outIndices,
                                          WORD* ioCount) {
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  return mAttributes.Indices(inStream, inName, ioLanguage, outIndices, ioCount);
}

HRESULT ReaderEngine::GetAttributeByIndexEx(WORD inStream, WORD inIndex, LPWSTR outName, WORD* ioNameLength,
                                            WMT_ATTR_DATATYPE* outType, WORD* outLanguage, BYTE* outValue,
                                            DWORD* ioLength) {
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  return mAttributes.ByIndex(inStream, inIndex, outName, ioNameLength, outType, outLanguage, outValue, ioLength);
}

// ---------------------------------------------------------------------------------------------
// The stream clock

HRESULT ReaderEngine::GetTime(QWORD* outNow) {
  if (outNow == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  *outNow = QWORD(std::max<int64_t>(0, mClock.Now(Clock::now())));
  return S_OK;
}

HRESULT ReaderEngine::SetTimer(QWORD inWhen, void* inParam, DWORD* outId) {
  if (outId == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  const DWORD id = mNextTimerId++;
  if (mNextTimerId == 0) mNextTimerId = 1;
  mTimers[id] = {inWhen, inParam};
  *outId = id;
  mWake.notify_all();
  return S_OK;
}

HRESULT ReaderEngine::KillTimer(DWORD inId) {
  std::lock_guard lock(mMutex);
  if (!IsOpenedLocked()) return NS_E_INVALID_REQUEST;
  return mTimers.erase(inId) > 0 ? S_OK : E_INVALIDARG;
}

}  // namespace platform::wm
