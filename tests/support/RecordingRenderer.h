// A video renderer for tests and benchmarks: takes the video subtypes it is given and records,
// for every sample rendered, the frame index in its pixels, its time stamps, the stream time and
// the monotonic time at rendering, plus the first sample shown while paused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/dshow/CBaseVideoRenderer.h"
#include "platform/dshow/FilterMapper.h"
#include "tests/support/ScriptedVideoFormats.h"

namespace vek::test {

using namespace platform::dshow;

class RecordingRenderer : public CBaseVideoRenderer {
public:
  static constexpr CLSID kClsid = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E03");

  struct Record {
    int32_t mFrameIndex = -1;
    bool mTimed = false;
    REFERENCE_TIME mStart = 0;
    REFERENCE_TIME mEnd = 0;
    REFERENCE_TIME mStreamTime = -1;  // -1 without a clock
    REFERENCE_TIME mArrivalTime = -1;  // the stream time it reached the pin, before any clock wait
    std::chrono::steady_clock::time_point mRenderedAt;
  };

  explicit RecordingRenderer(std::vector<GUID> inSubtypes, HRESULT* outResult = nullptr);

  // Registers a class that makes renderers of these subtypes, and its filter registration.
  static void Register(std::vector<GUID> inSubtypes);
  static FilterRegistration Registration(std::vector<GUID> inSubtypes, uint32_t inMerit = MERIT_NORMAL);

  HRESULT CheckMediaType(const CMediaType* inType) override;
  HRESULT SetMediaType(const CMediaType* inType) override;
  HRESULT Receive(IMediaSample* inSample) override;
  HRESULT DoRenderSample(IMediaSample* inSample) override;
  void OnReceiveFirstSample(IMediaSample* inSample) override;

  // Replaces the recording (for benchmarks, where only the call matters).
  void SetHandler(std::function<void(IMediaSample*)> inHandler);

  std::vector<Record> Records();
  // While a sample is rendered: the stream time it arrived at (-1 without a clock).
  REFERENCE_TIME ArrivalTime();
  int FirstSamplesShown();
  ScriptedVideoFormat ConnectedFormat();
  // Waits (up to inTimeout) until inCount samples were rendered.
  bool WaitForRecords(size_t inCount, std::chrono::milliseconds inTimeout);

private:
  const std::vector<GUID> mSubtypes;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Record> mRecords;
  int mFirstSamples = 0;
  ScriptedVideoFormat mFormat;
  std::function<void(IMediaSample*)> mHandler;
  REFERENCE_TIME mArrivalTime = -1;
};

}  // namespace vek::test
