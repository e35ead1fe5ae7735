// Opening a Windows Media movie: the reader, the header's timeline facts, the outputs and the
// decoded video format, own-buffer decoding and the sound.
#include <cmath>
#include <cstring>
#include <new>

#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "unit_webcam_service/gfx/image/VideoMediaTypes.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/win/WMSErrorCodes.h"
#include "unit_webcam_service/win/WMSReaderCallback.h"
#include "unit_webcam_service/win/WMSStream.h"
#include "unit_webcam_service/win/WindowsMediaSource.h"
#include "vek/AutoLock.h"

namespace lumora {

using namespace platform::com;
using namespace platform::wm;

namespace {

// A media type as the reader hands it out: the record followed by its format block, in storage
// aligned for the record.
class MediaTypeCopy {
public:
  bool Read(IWMOutputMediaProps* inProps) {
    DWORD size = 0;
    if (inProps == nullptr || FAILED(inProps->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE))
      return false;
    mStorage.assign((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    if (FAILED(inProps->GetMediaType(Get(), &size))) return false;
    // The block must lie inside what was copied.
    const auto* begin = reinterpret_cast<const uint8_t*>(mStorage.data());
    const auto* end = begin + mStorage.size() * sizeof(uint64_t);
    const WM_MEDIA_TYPE* type = Get();
    if (type->cbFormat > 0 &&
        (type->pbFormat == nullptr || type->pbFormat < begin || type->pbFormat + type->cbFormat > end)) {
      return false;
    }
    return true;
  }
  WM_MEDIA_TYPE* Get() { return reinterpret_cast<WM_MEDIA_TYPE*>(mStorage.data()); }

private:
  std::vector<uint64_t> mStorage;
};

}  // namespace

vek::Variant WindowsMediaSource::GetAttribute(WORD inStream, const char16_t* inName, WMT_ATTR_DATATYPE* outType,
                                              DWORD* outLength) {
  ComPtr<IWMHeaderInfo3> header;
  {
    std::lock_guard lock(mInterfaceLock);
    header = mHeader;
  }
  if (outType != nullptr) *outType = WMT_TYPE_BINARY;
  if (outLength != nullptr) *outLength = 0;
  if (!header) return vek::Variant();
  WORD language = 0, count = 0;
  if (FAILED(header->GetAttributeIndices(inStream, inName, &language, nullptr, &count)) || count == 0)
    return vek::Variant();
  std::vector<WORD> indices(count);
  language = 0;
  if (FAILED(header->GetAttributeIndices(inStream, inName, &language, indices.data(), &count)) || count == 0)
    return vek::Variant();
  WORD nameLength = 0;
  WMT_ATTR_DATATYPE type = WMT_TYPE_BINARY;
  DWORD length = 0;
  if (FAILED(header->GetAttributeByIndexEx(inStream, indices[0], nullptr, &nameLength, &type, &language, nullptr,
                                           &length)) ||
      length == 0) {
    return vek::Variant();
  }
  std::vector<BYTE> value(length);
  if (FAILED(header->GetAttributeByIndexEx(inStream, indices[0], nullptr, &nameLength, &type, &language,
                                           value.data(), &length)))
    return vek::Variant();
  length = std::min<DWORD>(length, DWORD(value.size()));
  if (outType != nullptr) *outType = type;
  if (outLength != nullptr) *outLength = length;

  const auto read = [&](auto inZero) {
    decltype(inZero) result = inZero;
    if (length >= sizeof result) std::memcpy(&result, value.data(), sizeof result);
    return result;
  };
  switch (type) {
    case WMT_TYPE_DWORD: return vek::Variant(int(read(uint32_t(0))));
    case WMT_TYPE_WORD: return vek::Variant(int(read(uint16_t(0))));
    case WMT_TYPE_BOOL: return vek::Variant(read(uint32_t(0)) != 0);
    case WMT_TYPE_QWORD: return vek::Variant(double(read(uint64_t(0))));
    case WMT_TYPE_STRING: {
      std::u16string text(length / 2, u'\0');
      std::memcpy(text.data(), value.data(), text.size() * 2);
      text.resize(std::char_traits<char16_t>::length(text.c_str()));
      return vek::Variant(vek::MBString(text));
    }
    default: return vek::Variant();
  }
}

bool WindowsMediaSource::DescribeOutput(IWMOutputMediaProps* inProps, double inAspect,
                                        vek::gfx::ImageDescriptor& outDescriptor, double& outFrameRate) {
  outFrameRate = 0.0;
  outDescriptor = vek::gfx::ImageDescriptor();
  MediaTypeCopy type;
  if (!type.Read(inProps)) return false;
  const WM_MEDIA_TYPE* media = type.Get();
  const bool valid = vek::gfx::DescribeVideoMediaType(outDescriptor, *media, inAspect);
  if (media->formattype == WMFORMAT_VideoInfo && media->cbFormat >= sizeof(VIDEOINFOHEADER)) {
    VIDEOINFOHEADER info;
    std::memcpy(&info, media->pbFormat, sizeof info);
    if (info.AvgTimePerFrame > 0) outFrameRate = 10000000.0 / double(info.AvgTimePerFrame);
  }
  return valid;
}

bool WindowsMediaSource::ReadWaveFormat(IWMOutputMediaProps* inProps, std::vector<uint8_t>& outBlock) {
  MediaTypeCopy type;
  if (!type.Read(inProps)) return false;
  const WM_MEDIA_TYPE* media = type.Get();
  if (media->formattype != WMFORMAT_WaveFormatEx || media->cbFormat < 18) return false;
  outBlock.assign(media->pbFormat, media->pbFormat + media->cbFormat);
  return true;
}

void WindowsMediaSource::Open() {
  ComPtr<IWMReader> reader;
  const HRESULT created = WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, reader.ReleaseAndGetAddressOf());
  const vek::Path path = GetPath();
  mSubtitlesLoaded = mSubtitles.Load(path, GetFileOpener());
  const bool url = path.IsLocator();
  {
    std::lock_guard lock(mInterfaceLock);
    mReader = reader;
  }
  bool clean;
  {
    std::lock_guard lock(mStatusLock);
    clean = mStatus.CheckHR(created, vek::StatusCode(ecWMSCreateReader));
  }
  if (!clean) {
    FailOpen();
    return;
  }

  std::unique_lock status(mStatusLock);
  if (!mCallback) {
    auto* callback = new (std::nothrow) WMSReaderCallback(this);
    if (mStatus.CheckSuccess(callback != nullptr, vek::StatusCode(ecWMSReaderCallback))) {
      std::lock_guard lock(mInterfaceLock);
      mCallback = ComPtr<WMSReaderCallback>(callback);
    }
  }
  if (!url) {
    {
      std::lock_guard lock(mInterfaceLock);
      mStream.Reset();
    }
    auto* stream = new (std::nothrow) WMSStream();
    if (mStatus.CheckSuccess(stream != nullptr, vek::StatusCode(ecWMSStreamNew))) {
      ComPtr<WMSStream> held(stream);
      // The file the service opened for the user, never the path again.
      stream->Open(vek::Path(GetReadPath()));
      mStatus.UpdateStatus(stream->GetStatus());
      std::lock_guard lock(mInterfaceLock);
      mStream = held;
    }
  }
  {
    std::lock_guard lock(mInterfaceLock);
    reader.As(mAdvanced);
    reader.As(mAdvanced2);
    reader.As(mAdvanced3);
    reader.As(mHeader);
    reader.As(mProfile);
    reader.As(mClock);
  }
  mStatus.CheckSuccess(bool(mAdvanced), vek::StatusCode(ecWMSQIReader1));
  mStatus.CheckSuccess(bool(mAdvanced2), vek::StatusCode(ecWMSQIReader2));
  mStatus.CheckSuccess(bool(mAdvanced3), vek::StatusCode(ecWMSQIReader3));
  mStatus.CheckSuccess(bool(mHeader), vek::StatusCode(ecWMSQIHeader3));
  mStatus.CheckSuccess(bool(mProfile), vek::StatusCode(ecWMSQIProfile));

  if (mStatus.IsOK()) {
    ResetStatusEvent(kEventOpened);
    HRESULT hr;
    if (url) {
      const std::u16string text = path.GetText().GetWide();
      hr = reader->Open(text.c_str(), mCallback.Get(), nullptr);
    } else {
      hr = mAdvanced2->OpenStream(mStream.Get(), mCallback.Get(), nullptr);
    }
    if (mStatus.CheckHR(hr, vek::StatusCode(ecWMSOpenStream))) {
      // The opened status writes the status from the reader's thread.
      status.unlock();
      WaitFor(kEventOpened, platform::sync::kInfinite);
      status.lock();
    }
  }
  clean = mStatus.IsOK();
  status.unlock();
  if (!clean) {
    FailOpen();
    return;
  }
  if (mStopRequested) {
    // Shut down while opening: nothing more is set up.
    SetState(kSourceStopping);
    return;
  }

  vek::gfx::StereoLayout layout = vek::gfx::StereoLayout::FromLocator(path.GetText(), true, false);
  SetLayout(layout, true);

  // Timeline facts of the header.
  WMT_ATTR_DATATYPE durationType = WMT_TYPE_BINARY;
  DWORD durationLength = 0;
  const vek::Variant duration = GetAttribute(0, kAttributeDuration, &durationType, &durationLength);
  const double durationTicks = duration.AsDouble(0.0);
  const double durationSeconds = durationTicks / 10000000.0;
  mSound.SetRawDuration(durationType == WMT_TYPE_QWORD && durationLength == 8 ? QWORD(durationTicks) : 0);
  mSeekable = GetAttribute(0, kAttributeSeekable).AsBool(false) || GetAttribute(0, kAttributeStridable).AsBool(false);

  DWORD streams = 0;
  bool videoFound = false;
  if (SUCCEEDED(mProfile->GetStreamCount(&streams))) {
    for (DWORD i = 0; i < streams; ++i) {
      ComPtr<IWMStreamConfig> config;
      GUID major{};
      WORD number = 0;
      if (FAILED(mProfile->GetStream(i, config.ReleaseAndGetAddressOf())) || !config ||
          FAILED(config->GetStreamType(&major)) || FAILED(config->GetStreamNumber(&number)))
        continue;
      if (major == WMMEDIATYPE_Video && !videoFound) {
        mVideoStream = number;
        videoFound = true;
      } else if (major == WMMEDIATYPE_Audio) {
        mAudioStream = number;
      }
    }
  }

  // The decoder that plays the pictures, after the bitrate line, as the media session names its own.
  const std::string decoder = GetAttribute(mVideoStream, kAttributeVideoDecoder).AsString("");
  if (!decoder.empty()) {
    std::lock_guard lock(mInfoLock);
    mInfoLines.resize(1);
    mInfoLines.push_back(vek::MBString("Video Decoder: " + decoder));
  }

  const int aspectX = GetAttribute(mVideoStream, kAttributeAspectRatioX).AsInt(0);
  const int aspectY = GetAttribute(mVideoStream, kAttributeAspectRatioY).AsInt(0);
  const double aspect = aspectX >= 1 && aspectY >= 1 ? double(aspectX) / aspectY : 1.0;

  vek::gfx::ImageDescriptor format;
  double frameRate = 0.0;
  DWORD outputs = 0;
  if (SUCCEEDED(reader->GetOutputCount(&outputs))) {
    for (DWORD i = 0; i < outputs; ++i) {
      ComPtr<IWMOutputMediaProps> props;
      GUID major{};
      if (FAILED(reader->GetOutputProps(i, props.ReleaseAndGetAddressOf())) || !props || FAILED(props->GetType(&major)))
        continue;
      if (major == WMMEDIATYPE_Video) {
        mVideoOutput = int32_t(i);
        DescribeOutput(props.Get(), aspect, format, frameRate);
      } else if (major == WMMEDIATYPE_Audio) {
        mAudioOutput = int32_t(i);
        std::vector<uint8_t> block;
        if (ReadWaveFormat(props.Get(), block)) mSound.SetAudioFormat(block.data(), uint32_t(block.size()));
      }
    }
  }
  if (!(frameRate > 0) || !std::isfinite(frameRate)) frameRate = 0.0;

  const double frames = GetAttribute(mVideoStream, kAttributeNumberOfFrames).AsDouble(0.0);
  int frameCount = 0;
  if (frames < 1) {
    mHasFrameCount = false;
    if (frameRate == 0) frameRate = GetAttribute(mVideoStream, kAttributeVideoFrameRate).AsDouble(0.0);
  } else {
    mHasFrameCount = true;
    frameCount = int(std::min(frames, double(INT32_MAX)));
    // A header without a duration gives no frame rate this way.
    if (frameRate == 0 && durationSeconds > 0) frameRate = frames / durationSeconds;
  }
  if (!(frameRate > 0) || !std::isfinite(frameRate)) frameRate = 0.0;
  if (frameCount == 0) frameCount = int(std::min(durationSeconds * frameRate, double(INT32_MAX)));
  mSubtitles.ConvertFrameTimes(frameRate);

  // The decoded video format: YV12 before YUY2 before the rest; among equals the last offered.
  DWORD formats = 0;
  if (mVideoOutput >= 0 && SUCCEEDED(reader->GetOutputFormatCount(DWORD(mVideoOutput), &formats))) {
    for (DWORD j = 0; j < formats; ++j) {
      ComPtr<IWMOutputMediaProps> props;
      if (FAILED(reader->GetOutputFormat(DWORD(mVideoOutput), j, props.ReleaseAndGetAddressOf())) || !props) continue;
      vek::gfx::ImageDescriptor candidate;
      double unused = 0;
      DescribeOutput(props.Get(), aspect, candidate, unused);
      if (format.mFormat == vek::gfx::PixelFormat_Unknown || candidate.mFormat == vek::gfx::PixelFormat_YV12 ||
          (candidate.mFormat == vek::gfx::PixelFormat_YUY2 && format.mFormat != vek::gfx::PixelFormat_YV12)) {
        if (SUCCEEDED(reader->SetOutputProps(DWORD(mVideoOutput), props.Get()))) format = candidate;
      }
    }
  }

  {
    vek::AutoLock lock(mTimelineLock);
    mDuration = vek::MediaPosition();
    mDuration.SetSeconds(durationSeconds);
    mDuration.mFrame = frameCount;
    mFrameRate = frameRate;
  }

  {
    std::lock_guard lock(mStatusLock);
    clean = mStatus.CheckSuccess(format.IsValid(), vek::StatusCode(ecWMSFormatOk));
  }
  if (clean) {
    mFlipRows = format.mBottomUp != 0;
    format.mBottomUp = 0;  // delivered images are top-down
    {
      vek::AutoLock lock(mTimelineLock);
      mOutputFormat = format;
    }
    mOwnBuffers = false;
    if (mAdvanced) {
      const DWORD output = DWORD(mVideoOutput);
      BOOL allocate = FALSE;
      mAdvanced->SetAllocateForOutput(output, TRUE);
      mAdvanced->GetAllocateForOutput(output, &allocate);
      const HRESULT set = mAdvanced->SetAllocateForOutput(output, mOwnBufferPreference ? TRUE : FALSE);
      DWORD largest = 0;
      allocate = FALSE;
      if (SUCCEEDED(set) && SUCCEEDED(mAdvanced->GetAllocateForOutput(output, &allocate)) && allocate &&
          SUCCEEDED(mAdvanced->GetMaxOutputSampleSize(output, &largest))) {
        mOwnBuffers = true;
        mAllocator->Preallocate(largest, 4);
      }
    }
  }

  mSound.SetReader(mAdvanced2.Get(), mClock.Get(), DWORD(mAudioOutput));
  if (mSound.HasAudioFormat()) mSound.Setup();

  if (!clean) {
    FailOpen();
    return;
  }
  mOpened = true;
  SetState(kSourceRunning);
}

void WindowsMediaSource::FailOpen() {
  {
    std::lock_guard lock(mStatusLock);
    mStatus.SetDetail("FILE", vek::Variant(GetPath().GetParts(vek::kPathFull)));
    SetLastError(mStatus);
  }
  SetState(kSourceFailed);
}

void WindowsMediaSource::RefreshAttributes() {
  {
    std::lock_guard lock(mInterfaceLock);
    if (!mHeader) return;
  }
  WMT_ATTR_DATATYPE type = WMT_TYPE_BINARY;
  DWORD length = 0;
  const double ticks = GetAttribute(0, kAttributeDuration, &type, &length).AsDouble(0.0);
  mSound.SetRawDuration(type == WMT_TYPE_QWORD && length == 8 ? QWORD(ticks) : 0);
  mSeekable = GetAttribute(0, kAttributeSeekable).AsBool(false) || GetAttribute(0, kAttributeStridable).AsBool(false);
  const double frames = GetAttribute(mVideoStream, kAttributeNumberOfFrames).AsDouble(0.0);
  vek::AutoLock lock(mTimelineLock);
  mDuration.SetSeconds(ticks / 10000000.0);
  if (frames >= 1) {
    mHasFrameCount = true;
    mDuration.mFrame = int(std::min(frames, double(INT32_MAX)));
    if (mFrameRate == 0 && mDuration.GetSeconds() > 0) mFrameRate = frames / mDuration.GetSeconds();
  }
}

}  // namespace lumora
