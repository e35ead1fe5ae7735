#include "tests/platform/dshow/MediaFilterSupport.h"

#include <algorithm>

namespace platform::dshow::test {

void SampleLog::Attach(vek::test::RecordingRenderer* inRenderer) {
  inRenderer->SetHandler([this, inRenderer](IMediaSample* inSample) {
    RenderedSample sample;
    BYTE* data = nullptr;
    inSample->GetPointer(&data);
    sample.mLength = inSample->GetActualDataLength();
    const long head = std::min<long>(sample.mLength, 64);
    sample.mHead.assign(data, data + head);
    if (sample.mLength >= 2) sample.mTail.assign(data + sample.mLength - 2, data + sample.mLength);
    sample.mTimed = SUCCEEDED(inSample->GetTime(&sample.mStart, &sample.mEnd));
    sample.mArrival = inRenderer->ArrivalTime();
    std::lock_guard lock(mMutex);
    mSamples.push_back(std::move(sample));
    mChanged.notify_all();
  });
}

std::vector<RenderedSample> SampleLog::Samples() {
  std::lock_guard lock(mMutex);
  return mSamples;
}

bool SampleLog::WaitFor(size_t inCount, std::chrono::seconds inTimeout) {
  std::unique_lock lock(mMutex);
  return mChanged.wait_for(lock, inTimeout, [&] { return mSamples.size() >= inCount; });
}

void SampleLog::Clear() {
  std::lock_guard lock(mMutex);
  mSamples.clear();
}

long WaitForCompletion(IMediaEvent* inEvents, long inMilliseconds) {
  long code = 0;
  if (inEvents->WaitForCompletion(inMilliseconds, &code) != S_OK) return 0;
  return code;
}

}  // namespace platform::dshow::test
