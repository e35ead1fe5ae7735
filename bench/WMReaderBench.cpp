// The Windows Media reader playing a 1280x720 WMV movie (made here with FFmpeg's wmv2 encoder) at
// real time (and as fast as it goes) into YV12, against a plain libavformat, libavcodec and libswscale loop that decodes and
// converts the same file into the same layout as fast as it can. Both are measured in the process's
// CPU time (the reader's pacing waits cost none), so the ratio is what the reader's thread, clock
// and sample objects add; the goal is within 1.3x. The movie lasts VEK_BENCH_WM_SECONDS (default 2).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/BenchRatio.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/wm/WMInterfaces.h"
#include "tests/support/FileIStream.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/WmvMovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace platform::wm;
using platform::com::ComPtr;

constexpr int kWidth = 1280, kHeight = 720, kFps = 30;

int Seconds() {
  const char* text = std::getenv("VEK_BENCH_WM_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 2;
  return seconds > 0 ? seconds : 2;
}

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

const std::string& Movie() {
  static vek::testing::ScopedTempFolder folder;
  static const std::string path = [] {
    vek::testing::WmvMovieOptions options;
    options.mWidth = kWidth;
    options.mHeight = kHeight;
    options.mFps = kFps;
    options.mFrames = Seconds() * kFps;
    options.mKeyInterval = 60;
    options.mBitRate = 4000000;
    options.mNoisy = true;
    const std::string file = folder.File("bench.wmv");
    return vek::testing::WriteWmvMovie(file, options) ? file : std::string();
  }();
  return path;
}

// Counts the video samples and waits for the statuses.
class CountingCallback final : public platform::com::ComObject<IWMReaderCallback> {
public:
  HRESULT OnStatus(WMT_STATUS inStatus, HRESULT inResult, WMT_ATTR_DATATYPE, BYTE*, void*) override {
    std::lock_guard lock(mMutex);
    mStatuses.push_back(inStatus);
    if (inStatus == WMT_OPENED) mOpened = inResult;
    mChanged.notify_all();
    return S_OK;
  }
  HRESULT OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer* inSample, void*) override {
    BYTE* bytes = nullptr;
    DWORD length = 0;
    inSample->GetBufferAndLength(&bytes, &length);
    benchmark::DoNotOptimize(bytes[length / 2]);
    std::lock_guard lock(mMutex);
    ++mFrames;
    return S_OK;
  }
  bool WaitFor(WMT_STATUS inStatus) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(Seconds() * 4 + 60), [&] {
      for (WMT_STATUS status : mStatuses) {
        if (status == inStatus) return true;
      }
      return false;
    });
  }
  int Frames() {
    std::lock_guard lock(mMutex);
    return mFrames;
  }
  HRESULT Opened() {
    std::lock_guard lock(mMutex);
    return mOpened;
  }

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<WMT_STATUS> mStatuses;
  HRESULT mOpened = E_FAIL;
  int mFrames = 0;
};

void PlayThrough(benchmark::State& ioState, float inRate) {
  if (Movie().empty()) {
    ioState.SkipWithError("FFmpeg cannot write the movie");
    return;
  }
  int frames = 0;
  double wall = 0;
  for (auto _ : ioState) {
    ComPtr<IWMReader> reader;
    ComPtr<IWMReaderAdvanced2> advanced;
    WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, reader.ReleaseAndGetAddressOf());
    reader.As(advanced);
    ComPtr<CountingCallback> callback = ComPtr<CountingCallback>::Adopt(new CountingCallback());
    ComPtr<platform::com::IStream> stream =
        ComPtr<platform::com::IStream>::Adopt(vek::testing::FileIStream::Open(Movie()));
    advanced->OpenStream(stream.Get(), callback.Get(), nullptr);
    if (!callback->WaitFor(WMT_OPENED) || callback->Opened() != S_OK) {
      ioState.SkipWithError("the reader did not open the movie");
      return;
    }
    // Opening (with its frame index) is not part of the playing.
    const double cpu = CpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    reader->Start(0, 0, inRate, nullptr);
    if (!callback->WaitFor(WMT_EOF)) {
      ioState.SkipWithError("the movie did not end");
      return;
    }
    ioState.SetIterationTime(CpuSeconds() - cpu);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    frames = callback->Frames();
    reader->Close();
    callback->WaitFor(WMT_CLOSED);
  }
  ioState.counters["frames"] = frames;
  ioState.counters["wall_s"] = wall;
}

// At real time, the goal's case; as fast as the reader goes (rate 1000), what its own work costs
// without the pauses between frames (after which caches are cold and the processor may run slower).
void BM_ReaderRealTime(benchmark::State& ioState) { PlayThrough(ioState, 1.0f); }
void BM_ReaderFastest(benchmark::State& ioState) { PlayThrough(ioState, 1000.0f); }

void BM_PlainFFmpegLoop(benchmark::State& ioState) {
  if (Movie().empty()) {
    ioState.SkipWithError("FFmpeg cannot write the movie");
    return;
  }
  int frames = 0;
  std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3 / 2);
  for (auto _ : ioState) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, Movie().c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      ioState.SkipWithError("cannot open the movie");
      return;
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
    decoder->thread_count = 1;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    frames = 0;
    // As for the reader, opening is not part of it.
    const double cpu = CpuSeconds();
    // YV12's planes: Y, then V, then U.
    uint8_t* planes[3] = {picture.data(), picture.data() + kWidth * kHeight * 5 / 4, picture.data() + kWidth * kHeight};
    int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    auto receive = [&] {
      while (avcodec_receive_frame(decoder, frame) == 0) {
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), kWidth,
                                      kHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        benchmark::DoNotOptimize(picture[picture.size() / 2]);
        ++frames;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) receive();
      av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    ioState.SetIterationTime(CpuSeconds() - cpu);
  }
  ioState.counters["frames"] = frames;
}

BENCHMARK(BM_ReaderRealTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderFastest)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFFmpegLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const bool kRatios = [] {
  vek::bench::AddRatio("BM_ReaderRealTime/iterations:1/manual_time", "BM_PlainFFmpegLoop/iterations:1/manual_time", 1.3);
  vek::bench::AddRatio("BM_ReaderFastest/iterations:1/manual_time", "BM_PlainFFmpegLoop/iterations:1/manual_time");
  vek::bench::AddNote("both times are CPU seconds of the whole process; the reader plays at real time (wall_s)");
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
