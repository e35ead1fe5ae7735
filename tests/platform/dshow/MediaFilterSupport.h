// What the tests of the GStreamer filters share: a renderer log of what reached a scripted
// renderer (pixels, sizes, times), and a graph with the filters registered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"
#include "tests/support/RecordingRenderer.h"

namespace platform::dshow::test {

struct RenderedSample {
  std::vector<uint8_t> mHead;  // the first bytes
  std::vector<uint8_t> mTail;  // the last two bytes
  long mLength = 0;
  bool mTimed = false;
  REFERENCE_TIME mStart = 0;
  REFERENCE_TIME mEnd = 0;
  REFERENCE_TIME mArrival = -1;  // stream time at the renderer's pin, -1 without a clock
};

class SampleLog {
public:
  // Makes the renderer hand every sample to this log.
  void Attach(vek::test::RecordingRenderer* inRenderer);
  std::vector<RenderedSample> Samples();
  bool WaitFor(size_t inCount, std::chrono::seconds inTimeout = std::chrono::seconds(60));
  void Clear();

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<RenderedSample> mSamples;
};

// Waits for the graph's completion event (EC_COMPLETE or an abort) within the timeout.
long WaitForCompletion(IMediaEvent* inEvents, long inMilliseconds = 60000);

}  // namespace platform::dshow::test
