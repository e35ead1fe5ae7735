// The Media Foundation source's sink path: one decoded 1920x1080 NV12 sample from ProcessSample
// until it is the published frame (queued, due at once on a running clock, made current, the
// owner told, the older sample dropped and its place asked for again; the request events taken as
// a session would). No library does this job, so it is reported against its budget of 50 us; the
// published frame must view the sample's own buffer ("copied_frames" counts those that did not).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/BenchRatio.h"
#include "platform/mf/MfApi.h"
#include "unit_webcam_service/win/MFSMediaSink.h"
#include "unit_webcam_service/win/MFSStreamSink.h"

namespace {

using namespace platform::mf;
using lumora::MFSMediaSink;
using lumora::MFSStreamSink;

constexpr UINT32 kWidth = 1920;
constexpr UINT32 kHeight = 1080;
constexpr DWORD kNV12Bytes = kWidth * kHeight * 3 / 2;
constexpr MFTIME kFrameTime = 333'333;
constexpr int kSamplePool = 8;

// At each published frame: is the current frame a view of the sample just delivered?
class CheckingOwner : public lumora::MFSOwner {
public:
  void PublishFrame() override {
    vek::gfx::Image frame;
    if (mStream == nullptr || !mStream->GetQueue().GetCurrentImage(frame) || frame.GetPixels() != mExpected) {
      ++mCopied;
    }
    ++mFrames;
  }
  HRESULT OnSessionEvent(IMFAsyncResult*) override { return S_OK; }

  MFSStreamSink* mStream = nullptr;
  const uint8_t* mExpected = nullptr;
  long mFrames = 0;
  long mCopied = 0;
};

void BM_ProcessSampleToPublishedFrameNV12_1080p(benchmark::State& ioState) {
  vek::CriticalSection sharedLock;
  CheckingOwner owner;
  auto sink = ComPtr<MFSMediaSink>::Adopt(new MFSMediaSink(&owner, sharedLock));
  ComPtr<IMFStreamSink> added;
  sink->AddStreamSink(0, nullptr, added.ReleaseAndGetAddressOf());
  auto* stream = dynamic_cast<MFSStreamSink*>(added.Get());
  ComPtr<IMFMediaType> type;
  MFCreateMediaType(type.ReleaseAndGetAddressOf());
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
  MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, kWidth, kHeight);
  MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, 30, 1);
  stream->SetCurrentMediaType(type.Get());
  owner.mStream = stream;

  // Decoded samples, reused round the pool; their buffers' addresses are what frames must show.
  std::vector<ComPtr<IMFSample>> samples;
  std::vector<const uint8_t*> addresses;
  for (int i = 0; i < kSamplePool; ++i) {
    ComPtr<IMFMediaBuffer> buffer;
    MFCreateMemoryBuffer(kNV12Bytes, buffer.ReleaseAndGetAddressOf());
    BYTE* data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    buffer->Unlock();
    buffer->SetCurrentLength(kNV12Bytes);
    ComPtr<IMFSample> sample;
    MFCreateSample(sample.ReleaseAndGetAddressOf());
    sample->AddBuffer(buffer.Get());
    samples.push_back(sample);
    addresses.push_back(data);
  }

  // A clock far ahead of the samples, so each one is due as it comes.
  ComPtr<IMFPresentationClock> clock;
  MFCreatePresentationClock(clock.ReleaseAndGetAddressOf());
  ComPtr<IMFPresentationTimeSource> timeSource;
  MFCreateSystemTimeSource(timeSource.ReleaseAndGetAddressOf());
  clock->SetTimeSource(timeSource.Get());
  sink->SetPresentationClock(clock.Get());
  clock->Start(MFTIME(1) << 50);

  MFTIME time = 0;
  int next = 0;
  for (auto _ : ioState) {
    IMFSample* sample = samples[size_t(next)].Get();
    owner.mExpected = addresses[size_t(next)];
    next = (next + 1) % kSamplePool;
    sample->SetSampleTime(time);
    time += kFrameTime;
    if (stream->ProcessSample(sample) != S_OK) {
      ioState.SkipWithError("sample refused");
      break;
    }
    // The session's side: take the request for the freed place.
    for (;;) {
      ComPtr<IMFMediaEvent> event;
      if (FAILED(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()))) break;
    }
  }
  ioState.counters["published_frames"] = double(owner.mFrames);
  ioState.counters["copied_frames"] = double(owner.mCopied);
  if (owner.mFrames < long(ioState.iterations())) ioState.SkipWithError("a sample was not published");

  sink->Shutdown();
  ComPtr<IMFShutdown> shutdown;
  if (SUCCEEDED(clock.As(shutdown))) shutdown->Shutdown();
}

}  // namespace

int main(int argc, char** argv) {
  vek::bench::RegisterRealTime("BM_ProcessSampleToPublishedFrameNV12_1080p",
                               BM_ProcessSampleToPublishedFrameNV12_1080p);
  vek::bench::AddNote("BM_ProcessSampleToPublishedFrameNV12_1080p: budget 50 us a sample; copied_frames must be 0 "
                      "(no reference does this job)");
  return vek::bench::RunWithRatios(argc, argv);
}
