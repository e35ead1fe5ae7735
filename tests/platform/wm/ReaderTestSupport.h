// What the reader suites share: movies made once per program, a callback that records every status
// and sample (with the painted frame index read back from the sample's pixels), and opening a reader
// over a file stream or a URL.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/wm/WMInterfaces.h"
#include "tests/support/WmvMovie.h"

namespace wmtest {

using namespace platform::wm;
using platform::com::ComPtr;
using SteadyClock = std::chrono::steady_clock;

// A movie made with these options, written once per program into a temporary folder.
const std::string& MadeMovie(const vek::testing::WmvMovieOptions& inOptions);
// The file's bytes.
std::string FileBytes(const std::string& inPath);

struct Event {
  bool mSample = false;
  // Statuses
  WMT_STATUS mStatus = WMT_ERROR;
  HRESULT mResult = 0;
  DWORD mTimerId = 0;
  // Samples
  DWORD mOutput = 0;
  QWORD mTime = 0;
  QWORD mDuration = 0;
  DWORD mFlags = 0;
  DWORD mLength = 0;
  int mIndex = -2;  // the painted index of a video sample; -2 when not read
  bool mOurBuffer = false;  // a buffer the callback allocated
  bool mHasAspect = false;
  BYTE mAspect[2] = {};
  // Both
  void* mContext = nullptr;
  SteadyClock::time_point mArrival;
  QWORD mClock = 0;  // the reader's clock at arrival, when a clock was given
};

// How a video output's samples are laid out, to read the painted index back.
struct VideoLayoutOf {
  GUID mSubtype;
  int mWidth;
  int mHeight;
  bool mBottomUp;
};

class RecordingCallback final
    : public platform::com::ComObject<IWMReaderCallback, IWMReaderCallbackAdvanced> {
public:
  RecordingCallback() = default;

  void SetVideoLayout(DWORD inOutput, VideoLayoutOf inLayout);
  // Held without a reference; clear it before the reader goes.
  void SetClock(IWMReaderStreamClock* inClock);
  // Answer AllocateForOutput with buffers of our own, failing the next inFailures calls first.
  void AllocateOwn(bool inOwn, int inFailures = 0) {
    std::lock_guard lock(mMutex);
    mAllocateOwn = inOwn;
    mFailures = inFailures;
  }
  // Keeps a copy of the bytes of each output's last sample.
  void KeepBytes(bool inKeep) {
    std::lock_guard lock(mMutex);
    mKeepBytes = inKeep;
  }
  std::vector<BYTE> LastSampleBytes(DWORD inOutput) const;
  // Called after each event is recorded, on the reader's thread.
  void OnEvent(std::function<void(const Event&)> inHook);

  std::vector<Event> Events() const;
  std::vector<Event> Samples(DWORD inOutput) const;
  int AllocateCalls() const;
  DWORD LastAllocateSize() const;
  // Waits until the events satisfy the test (or the time is up).
  bool WaitFor(const std::function<bool(const std::vector<Event>&)>& inTest,
               std::chrono::milliseconds inTimeout = std::chrono::seconds(20));
  bool WaitForStatus(WMT_STATUS inStatus, int inCount = 1, std::chrono::milliseconds inTimeout = std::chrono::seconds(20));
  int CountStatus(WMT_STATUS inStatus) const;
  void Clear();

  HRESULT OnStatus(WMT_STATUS inStatus, HRESULT inResult, WMT_ATTR_DATATYPE inType, BYTE* inValue,
                   void* inContext) override;
  HRESULT OnSample(DWORD inOutput, QWORD inTime, QWORD inDuration, DWORD inFlags, INSSBuffer* inSample,
                   void* inContext) override;
  HRESULT OnStreamSample(WORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) override { return E_NOTIMPL; }
  HRESULT OnTime(QWORD, void*) override { return E_NOTIMPL; }
  HRESULT OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*) override { return E_NOTIMPL; }
  HRESULT OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) override { return E_NOTIMPL; }
  HRESULT AllocateForStream(WORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }
  HRESULT AllocateForOutput(DWORD inOutput, DWORD inSize, INSSBuffer** outBuffer, void* inContext) override;

private:
  void Record(Event inEvent);

  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Event> mEvents;
  std::map<DWORD, VideoLayoutOf> mLayouts;
  IWMReaderStreamClock* mClock = nullptr;
  std::function<void(const Event&)> mHook;
  bool mKeepBytes = false;
  std::map<DWORD, std::vector<BYTE>> mLastBytes;
  bool mAllocateOwn = false;
  int mFailures = 0;
  // Read without the lock, so a WaitFor test may ask for them.
  std::atomic<int> mAllocateCalls{0};
  std::atomic<DWORD> mLastAllocateSize{0};
};

// The painted index of a video sample's bytes, -2 when the layout has no reader here.
int ReadIndex(const BYTE* inBytes, DWORD inLength, const VideoLayoutOf& inLayout);

// A reader with its sides and callback.
struct OpenedReader {
  ComPtr<IWMReader> mReader;
  ComPtr<IWMReaderAdvanced3> mAdvanced;
  ComPtr<IWMReaderStreamClock> mClock;
  ComPtr<IWMHeaderInfo3> mHeader;
  ComPtr<IWMProfile> mProfile;
  ComPtr<RecordingCallback> mCallback;
  HRESULT mOpened = E_FAIL;  // the opened status's result

  // Closes (waiting for WMT_CLOSED) unless already closed, and lets the clock go.
  void Close();
  ~OpenedReader();
};

// Opens the file through a FileIStream (or the stream given) and waits for WMT_OPENED. The video
// layout of each video output is set from its current type.
void OpenStream(OpenedReader& outReader, const std::string& inPath, platform::com::IStream* inStream = nullptr,
                void* inContext = nullptr);
void OpenUrl(OpenedReader& outReader, const std::string& inUrl);
// Sets the video layout the callback reads with from the output's current type.
void LearnLayouts(OpenedReader& ioReader);

// Output numbers of the first video and first audio output (-1 when none).
int VideoOutput(OpenedReader& inReader);
int AudioOutput(OpenedReader& inReader);
WORD VideoStreamNumber(OpenedReader& inReader);

// The media type of a props object, with its format block.
struct TypeCopy {
  std::vector<uint64_t> mStorage;
  const WM_MEDIA_TYPE* Type() const { return reinterpret_cast<const WM_MEDIA_TYPE*>(mStorage.data()); }
};
TypeCopy CopyType(IWMOutputMediaProps* inProps);

// An attribute's type and bytes, read the two-call way; false when it is missing.
bool ReadAttribute(IWMHeaderInfo3* inHeader, WORD inStream, const char16_t* inName, WMT_ATTR_DATATYPE& outType,
                   std::vector<BYTE>& outValue);

// The time of frame k of a movie written at inFps frames a second (ASF stores milliseconds).
QWORD FrameTime(int inFrame, int inFps);

}  // namespace wmtest
