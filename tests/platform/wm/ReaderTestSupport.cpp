#include "tests/platform/wm/ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/wm/SampleBuffer.h"
#include "platform/wm/VideoFormats.h"
#include "tests/support/FileIStream.h"
#include "tests/support/ScopedTempFolder.h"

namespace wmtest {

using namespace platform::com;

namespace {

// The property that marks the buffers the callback allocates.
constexpr GUID kOurMark = platform::com::MakeGuid("3F6B8E21-5C4D-4E7A-9B10-2A7C6D5E4F31");

std::string Key(const vek::testing::WmvMovieOptions& inOptions) {
  std::ostringstream key;
  key << inOptions.mWidth << 'x' << inOptions.mHeight << '-' << inOptions.mFrames << '-' << inOptions.mFps << '-'
      << inOptions.mKeyInterval << '-' << inOptions.mAudioStreams << '-' << inOptions.mPixelAspectX << '-'
      << inOptions.mPixelAspectY << '-' << inOptions.mBitRate << '-' << inOptions.mTitle.size() << '-' << inOptions.mNoisy;
  return key.str();
}

}  // namespace

const std::string& MadeMovie(const vek::testing::WmvMovieOptions& inOptions) {
  static std::mutex mutex;
  static vek::testing::ScopedTempFolder folder;
  static std::map<std::string, std::string> made;
  std::lock_guard lock(mutex);
  const std::string key = Key(inOptions);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  const std::string path = folder.File("movie-" + key + ".wmv");
  if (!vek::testing::WriteWmvMovie(path, inOptions)) ADD_FAILURE() << "cannot write " << path;
  return made.emplace(key, path).first->second;
}

std::string FileBytes(const std::string& inPath) {
  std::ifstream file(inPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------------

int ReadIndex(const BYTE* inBytes, DWORD inLength, const VideoLayoutOf& inLayout) {
  const VideoFormatEntry* format = FindVideoFormat(inLayout.mSubtype);
  if (format == nullptr) return -2;
  const VideoLayout layout = LayoutOf(*format, inLayout.mWidth, inLayout.mHeight);
  if (layout.mSize == 0 || inLength < layout.mSize) return -3;
  const int64_t stride = layout.mStride[0];
  if (inLayout.mSubtype == WMMEDIASUBTYPE_YV12 || inLayout.mSubtype == WMMEDIASUBTYPE_I420 ||
      inLayout.mSubtype == WMMEDIASUBTYPE_NV12)
    return vek::testing::ReadPaintedIndexLuma(inBytes, stride, inLayout.mWidth);
  if (inLayout.mSubtype == WMMEDIASUBTYPE_YUY2 || inLayout.mSubtype == WMMEDIASUBTYPE_UYVY)
    return vek::testing::ReadPaintedIndexPacked422(inBytes, stride, inLayout.mWidth,
                                                   inLayout.mSubtype == WMMEDIASUBTYPE_YUY2);
  if (format->mBytesPerPixel == 3 || format->mBytesPerPixel == 4) {
    const BYTE* first = inLayout.mBottomUp ? inBytes + (inLayout.mHeight - 1) * stride : inBytes;
    return vek::testing::ReadPaintedIndexBgr(first, inLayout.mBottomUp ? -stride : stride, format->mBytesPerPixel,
                                             inLayout.mWidth);
  }
  if (inLayout.mSubtype == WMMEDIASUBTYPE_RGB565) {
    // Widen each pixel's green to 24-bit grey and read that.
    const BYTE* first = inLayout.mBottomUp ? inBytes + (inLayout.mHeight - 1) * stride : inBytes;
    const int64_t step = inLayout.mBottomUp ? -stride : stride;
    const size_t rowBytes = size_t(inLayout.mWidth) * 3;
    std::vector<BYTE> rows(rowBytes * 9);  // the reader looks 8 rows down
    const BYTE* source = first + step * 8;
    for (int x = 0; x < inLayout.mWidth; ++x) {
      const unsigned value = unsigned(source[2 * x]) | unsigned(source[2 * x + 1]) << 8;
      const BYTE green = BYTE(((value >> 5) & 0x3F) * 255 / 63);
      BYTE* pixel = rows.data() + rowBytes * 8 + size_t(x) * 3;
      pixel[0] = pixel[1] = pixel[2] = green;
    }
    return vek::testing::ReadPaintedIndexBgr(rows.data(), int64_t(rowBytes), 3, inLayout.mWidth);
  }
  return -2;
}

void RecordingCallback::SetVideoLayout(DWORD inOutput, VideoLayoutOf inLayout) {
  std::lock_guard lock(mMutex);
  mLayouts[inOutput] = inLayout;
}

void RecordingCallback::SetClock(IWMReaderStreamClock* inClock) {
  std::lock_guard lock(mMutex);
  mClock = inClock;
}

void RecordingCallback::OnEvent(std::function<void(const Event&)> inHook) {
  std::lock_guard lock(mMutex);
  mHook = std::move(inHook);
}

std::vector<Event> RecordingCallback::Events() const {
  std::lock_guard lock(mMutex);
  return mEvents;
}

std::vector<Event> RecordingCallback::Samples(DWORD inOutput) const {
  std::lock_guard lock(mMutex);
  std::vector<Event> samples;
  for (const Event& event : mEvents) {
    if (event.mSample && event.mOutput == inOutput) samples.push_back(event);
  }
  return samples;
}

int RecordingCallback::AllocateCalls() const { return mAllocateCalls; }

DWORD RecordingCallback::LastAllocateSize() const { return mLastAllocateSize; }

bool RecordingCallback::WaitFor(const std::function<bool(const std::vector<Event>&)>& inTest,
                                std::chrono::milliseconds inTimeout) {
  std::unique_lock lock(mMutex);
  return mChanged.wait_for(lock, inTimeout, [&] { return inTest(mEvents); });
}

bool RecordingCallback::WaitForStatus(WMT_STATUS inStatus, int inCount, std::chrono::milliseconds inTimeout) {
  return WaitFor(
      [&](const std::vector<Event>& inEvents) {
        int count = 0;
        for (const Event& event : inEvents) count += !event.mSample && event.mStatus == inStatus ? 1 : 0;
        return count >= inCount;
      },
      inTimeout);
}

int RecordingCallback::CountStatus(WMT_STATUS inStatus) const {
  std::lock_guard lock(mMutex);
  int count = 0;
  for (const Event& event : mEvents) count += !event.mSample && event.mStatus == inStatus ? 1 : 0;
  return count;
}

std::vector<BYTE> RecordingCallback::LastSampleBytes(DWORD inOutput) const {
  std::lock_guard lock(mMutex);
  auto found = mLastBytes.find(inOutput);
  return found != mLastBytes.end() ? found->second : std::vector<BYTE>();
}

void RecordingCallback::Clear() {
  std::lock_guard lock(mMutex);
  mEvents.clear();
}

void RecordingCallback::Record(Event inEvent) {
  std::function<void(const Event&)> hook;
  {
    std::lock_guard lock(mMutex);
    mEvents.push_back(inEvent);
    hook = mHook;
    mChanged.notify_all();
  }
  if (hook) hook(inEvent);
}

HRESULT RecordingCallback::OnStatus(WMT_STATUS inStatus, HRESULT inResult, WMT_ATTR_DATATYPE inType, BYTE* inValue,
                                    void* inContext) {
  Event event;
  event.mStatus = inStatus;
  event.mResult = inResult;
  event.mContext = inContext;
  event.mArrival = SteadyClock::now();
  if (inStatus == WMT_TIMER && inType == WMT_TYPE_DWORD && inValue != nullptr)
    std::memcpy(&event.mTimerId, inValue, sizeof(DWORD));
  IWMReaderStreamClock* clock;
  {
    std::lock_guard lock(mMutex);
    clock = mClock;
  }
  if (clock != nullptr) clock->GetTime(&event.mClock);
  Record(event);
  return S_OK;
}

HRESULT RecordingCallback::OnSample(DWORD inOutput, QWORD inTime, QWORD inDuration, DWORD inFlags,
                                    INSSBuffer* inSample, void* inContext) {
  Event event;
  event.mSample = true;
  event.mOutput = inOutput;
  event.mTime = inTime;
  event.mDuration = inDuration;
  event.mFlags = inFlags;
  event.mContext = inContext;
  event.mArrival = SteadyClock::now();
  IWMReaderStreamClock* clock;
  std::optional<VideoLayoutOf> layout;
  {
    std::lock_guard lock(mMutex);
    clock = mClock;
    auto found = mLayouts.find(inOutput);
    if (found != mLayouts.end()) layout = found->second;
  }
  if (clock != nullptr) clock->GetTime(&event.mClock);
  BYTE* bytes = nullptr;
  DWORD length = 0;
  if (inSample != nullptr && SUCCEEDED(inSample->GetBufferAndLength(&bytes, &length))) {
    event.mLength = length;
    {
      std::lock_guard lock(mMutex);
      if (mKeepBytes) mLastBytes[inOutput].assign(bytes, bytes + length);
    }
    if (layout) event.mIndex = ReadIndex(bytes, length, *layout);
    ComPtr<INSSBuffer3> properties;
    if (SUCCEEDED(inSample->QueryInterface(IidOf<INSSBuffer3>, properties.ReleaseAndGetVoidAddress()))) {
      DWORD size = 2;
      event.mHasAspect =
          properties->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, event.mAspect, &size) == S_OK && size == 2;
      BYTE mark = 0;
      size = 1;
      event.mOurBuffer = properties->GetProperty(kOurMark, &mark, &size) == S_OK;
    }
  }
  Record(event);
  return S_OK;
}

HRESULT RecordingCallback::AllocateForOutput(DWORD inOutput, DWORD inSize, INSSBuffer** outBuffer, void*) {
  static const std::shared_ptr<SamplePool> pool = std::make_shared<SamplePool>();
  if (outBuffer == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  ++mAllocateCalls;
  mLastAllocateSize = inSize;
  mChanged.notify_all();
  if (mFailures > 0) {
    --mFailures;
    return E_OUTOFMEMORY;
  }
  if (!mAllocateOwn) return E_FAIL;
  SampleBuffer* buffer = SampleBuffer::Create(pool, inSize);
  if (buffer == nullptr) return E_OUTOFMEMORY;
  BYTE mark = 1;
  buffer->SetProperty(kOurMark, &mark, 1);
  *outBuffer = buffer;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------

void OpenedReader::Close() {
  if (mCallback) mCallback->SetClock(nullptr);
  if (mReader && mReader->Close() == S_OK) {
    EXPECT_TRUE(mCallback->WaitForStatus(WMT_CLOSED)) << "no closed status";
  }
  mReader = nullptr;
  mAdvanced = nullptr;
  mClock = nullptr;
  mHeader = nullptr;
  mProfile = nullptr;
}

OpenedReader::~OpenedReader() { Close(); }

namespace {

void Finish(OpenedReader& ioReader) {
  ASSERT_TRUE(ioReader.mCallback->WaitForStatus(WMT_OPENED)) << "no opened status";
  for (const Event& event : ioReader.mCallback->Events()) {
    if (!event.mSample && event.mStatus == WMT_OPENED) ioReader.mOpened = event.mResult;
  }
  if (ioReader.mOpened == S_OK) LearnLayouts(ioReader);
  ioReader.mCallback->SetClock(ioReader.mClock.Get());
}

void Make(OpenedReader& outReader) {
  ASSERT_EQ(S_OK, WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, outReader.mReader.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, outReader.mReader.As(outReader.mAdvanced));
  ASSERT_EQ(S_OK, outReader.mReader.As(outReader.mClock));
  ASSERT_EQ(S_OK, outReader.mReader.As(outReader.mHeader));
  ASSERT_EQ(S_OK, outReader.mReader.As(outReader.mProfile));
  outReader.mCallback = ComPtr<RecordingCallback>::Adopt(new RecordingCallback());
}

}  // namespace

void OpenStream(OpenedReader& outReader, const std::string& inPath, IStream* inStream, void* inContext) {
  Make(outReader);
  ComPtr<IStream> stream(inStream);
  if (!stream) stream = ComPtr<IStream>::Adopt(vek::testing::FileIStream::Open(inPath));
  ASSERT_TRUE(stream) << inPath;
  ASSERT_EQ(S_OK, outReader.mAdvanced->OpenStream(stream.Get(), outReader.mCallback.Get(), inContext));
  Finish(outReader);
}

void OpenUrl(OpenedReader& outReader, const std::string& inUrl) {
  Make(outReader);
  const std::u16string url(inUrl.begin(), inUrl.end());
  ASSERT_EQ(S_OK, outReader.mReader->Open(url.c_str(), outReader.mCallback.Get(), nullptr));
  Finish(outReader);
}

void LearnLayouts(OpenedReader& ioReader) {
  DWORD outputs = 0;
  ASSERT_EQ(S_OK, ioReader.mReader->GetOutputCount(&outputs));
  for (DWORD i = 0; i < outputs; ++i) {
    ComPtr<IWMOutputMediaProps> props;
    ASSERT_EQ(S_OK, ioReader.mReader->GetOutputProps(i, props.ReleaseAndGetAddressOf()));
    const TypeCopy copy = CopyType(props.Get());
    const WM_MEDIA_TYPE* type = copy.Type();
    if (type->majortype != WMMEDIATYPE_Video || type->cbFormat < sizeof(VIDEOINFOHEADER)) continue;
    VIDEOINFOHEADER info;
    std::memcpy(&info, type->pbFormat, sizeof info);
    const bool rgb = FindVideoFormat(type->subtype) != nullptr && FindVideoFormat(type->subtype)->mRgb;
    ioReader.mCallback->SetVideoLayout(i, {type->subtype, info.bmiHeader.biWidth, std::abs(info.bmiHeader.biHeight),
                                           rgb && info.bmiHeader.biHeight > 0});
  }
}

int VideoOutput(OpenedReader& inReader) {
  DWORD outputs = 0;
  inReader.mReader->GetOutputCount(&outputs);
  for (DWORD i = 0; i < outputs; ++i) {
    ComPtr<IWMOutputMediaProps> props;
    GUID major{};
    if (SUCCEEDED(inReader.mReader->GetOutputProps(i, props.ReleaseAndGetAddressOf())) &&
        SUCCEEDED(props->GetType(&major)) && major == WMMEDIATYPE_Video)
      return int(i);
  }
  return -1;
}

int AudioOutput(OpenedReader& inReader) {
  DWORD outputs = 0;
  inReader.mReader->GetOutputCount(&outputs);
  for (DWORD i = 0; i < outputs; ++i) {
    ComPtr<IWMOutputMediaProps> props;
    GUID major{};
    if (SUCCEEDED(inReader.mReader->GetOutputProps(i, props.ReleaseAndGetAddressOf())) &&
        SUCCEEDED(props->GetType(&major)) && major == WMMEDIATYPE_Audio)
      return int(i);
  }
  return -1;
}

WORD VideoStreamNumber(OpenedReader& inReader) {
  DWORD count = 0;
  inReader.mProfile->GetStreamCount(&count);
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IWMStreamConfig> config;
    GUID type{};
    WORD number = 0;
    if (SUCCEEDED(inReader.mProfile->GetStream(i, config.ReleaseAndGetAddressOf())) &&
        SUCCEEDED(config->GetStreamType(&type)) && type == WMMEDIATYPE_Video && SUCCEEDED(config->GetStreamNumber(&number)))
      return number;
  }
  return 0;
}

TypeCopy CopyType(IWMOutputMediaProps* inProps) {
  TypeCopy copy;
  DWORD size = 0;
  EXPECT_EQ(S_OK, inProps->GetMediaType(nullptr, &size));
  copy.mStorage.resize((size + 7) / 8 + 1);
  DWORD room = DWORD(copy.mStorage.size() * 8);
  EXPECT_EQ(S_OK, inProps->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(copy.mStorage.data()), &room));
  return copy;
}

bool ReadAttribute(IWMHeaderInfo3* inHeader, WORD inStream, const char16_t* inName, WMT_ATTR_DATATYPE& outType,
                   std::vector<BYTE>& outValue) {
  WORD count = 0;
  if (inHeader->GetAttributeIndices(inStream, inName, nullptr, nullptr, &count) != S_OK || count == 0) return false;
  std::vector<WORD> indices(count);
  if (inHeader->GetAttributeIndices(inStream, inName, nullptr, indices.data(), &count) != S_OK) return false;
  DWORD length = 0;
  WORD language = 0;
  if (inHeader->GetAttributeByIndexEx(inStream, indices[0], nullptr, nullptr, &outType, &language, nullptr, &length) !=
      S_OK)
    return false;
  outValue.assign(length, 0);
  return inHeader->GetAttributeByIndexEx(inStream, indices[0], nullptr, nullptr, &outType, &language, outValue.data(),
                                         &length) == S_OK;
}

QWORD FrameTime(int inFrame, int inFps) {
  // Milliseconds rounded to nearest, as the muxer stores them.
  return QWORD(std::llround(double(inFrame) * 1000.0 / double(inFps))) * 10000;
}

}  // namespace wmtest
