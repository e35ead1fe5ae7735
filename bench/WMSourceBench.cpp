// The Windows Media source playing a 1280x720 WMV movie (made here with FFmpeg's wmv2 encoder) at
// real time to a consumer thread that reads every announced frame, against a plain libavformat,
// libavcodec and libswscale loop that decodes and converts the same file into YV12 as fast as it
// can. Both are measured in the process's CPU time, so the ratio is what the source, the reader and
// the consumer add per frame; the goal is within 1.3x. The source's statistics give the frames
// skipped between sample time stamps (goal 0), and a frame decoded into one of the source's own
// buffers is checked to reach the consumer in that very buffer (no pixel copied). The movie lasts
// VEK_BENCH_WM_SECONDS (default 2; the goal is stated for 20).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchRatio.h"
#include "platform/wm/WMInterfaces.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/WmvMovie.h"
#include "unit_webcam_service/win/WindowsMediaSource.h"
#include "vek/VirtualCallback.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

using lumora::WindowsMediaSource;
using namespace platform::wm;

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

// Reads every frame the source announces, on a thread of its own.
class Consumer {
public:
  explicit Consumer(WindowsMediaSource& inSource) : mSource(inSource) {
    inSource.SetFrameCallback(vek::NewMemberCallback(this, &Consumer::Announce));
    mThread = std::thread([this] { Run(); });
  }
  ~Consumer() {
    {
      std::lock_guard lock(mMutex);
      mStop = true;
    }
    mWake.notify_all();
    mThread.join();
  }
  int Read() const { return mRead.load(); }

private:
  void Announce() {
    {
      std::lock_guard lock(mMutex);
      ++mAnnounced;
    }
    mWake.notify_all();
  }
  void Run() {
    int seen = 0;
    std::vector<vek::gfx::Image> views;
    for (;;) {
      {
        std::unique_lock lock(mMutex);
        mWake.wait(lock, [&] { return mStop || mAnnounced != seen; });
        if (mStop) return;
        seen = mAnnounced;
      }
      if (mSource.ReadViews(views) < 0) continue;
      vek::gfx::Image frame;
      if (mSource.GetFrame(frame)) {
        benchmark::DoNotOptimize(frame.GetPixels()[frame.GetStride() * (frame.GetHeight() / 2)]);
        ++mRead;
      }
      mSource.ReleaseFrame();
    }
  }

  WindowsMediaSource& mSource;
  std::thread mThread;
  std::mutex mMutex;
  std::condition_variable mWake;
  int mAnnounced = 0;
  bool mStop = false;
  std::atomic<int> mRead{0};
};

bool WaitUntil(const std::function<bool()>& inDone, int inSeconds) {
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(inSeconds);
       std::chrono::steady_clock::now() < end;) {
    if (inDone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return inDone();
}

void BM_SourceRealTime(benchmark::State& ioState) {
  if (Movie().empty()) {
    ioState.SkipWithError("FFmpeg cannot write the movie");
    return;
  }
  lumora::FrameStatistics statistics;
  int read = 0;
  bool own = false;
  for (auto _ : ioState) {
    WindowsMediaSource source(lumora::SourceURI(vek::Path(vek::MBString(Movie()))), false);
    source.StartCommandThread();
    if (!WaitUntil([&] { return source.GetState() != lumora::kSourceStarting; }, 60) ||
        source.GetState() != lumora::kSourceRunning) {
      ioState.SkipWithError("the source did not open the movie");
      return;
    }
    own = source.UsesOwnBuffers();
    Consumer consumer(source);
    // Opening (with the reader's frame index) is not part of the playing.
    const double cpu = CpuSeconds();
    source.Play();
    if (!WaitUntil([&] { return source.IsAtEnd(); }, Seconds() * 4 + 60)) {
      ioState.SkipWithError("the movie did not end");
      return;
    }
    ioState.SetIterationTime(CpuSeconds() - cpu);
    source.GetMovieInfo(statistics);
    read = consumer.Read();
    source.Shutdown();
    WaitUntil([&] { return source.GetState() == lumora::kSourceStopped; }, 60);
  }
  ioState.counters["frames"] = statistics.mReceived;
  ioState.counters["read"] = read;
  ioState.counters["skipped"] = statistics.mDropped;
  ioState.counters["own_buffers"] = own ? 1 : 0;
}

// A sample decoded into one of the source's own buffers reaches the consumer in that buffer.
void BM_OwnBufferIdentity(benchmark::State& ioState) {
  if (Movie().empty()) {
    ioState.SkipWithError("FFmpeg cannot write the movie");
    return;
  }
  WindowsMediaSource source(lumora::SourceURI(vek::Path(vek::MBString(Movie()))), false);
  source.StartCommandThread();
  if (!WaitUntil([&] { return source.GetState() != lumora::kSourceStarting; }, 60) || !source.UsesOwnBuffers()) {
    ioState.SkipWithError("the source does not decode into its own buffers");
    return;
  }
  vek::gfx::ImageDescriptor format;
  source.GetFormat(format);
  int same = 0, total = 0;
  double time = 0;
  std::vector<vek::gfx::Image> views;
  for (auto _ : ioState) {
    INSSBuffer* sample = nullptr;
    source.AllocateForOutput(format.GetDataSize(), &sample);
    BYTE* bytes = nullptr;
    sample->GetBuffer(&bytes);
    source.OnSample(DWORD(source.GetVideoOutput()), QWORD(time * 1e7), 0, 0, sample,
                    WindowsMediaSource::ContextOf(source.GetPlayNumber()));
    sample->Release();
    time += 1.0 / kFps;
    vek::gfx::Image frame;
    if (source.ReadViews(views) >= 0 && source.GetFrame(frame)) same += frame.GetPixels() == bytes;
    source.ReleaseFrame();
    ++total;
  }
  ioState.counters["same_buffer"] = total > 0 ? double(same) / total : 0.0;
  source.Shutdown();
  WaitUntil([&] { return source.GetState() == lumora::kSourceStopped; }, 60);
}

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

BENCHMARK(BM_SourceRealTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnBufferIdentity)->Iterations(30);
BENCHMARK(BM_PlainFFmpegLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const bool kRatios = [] {
  vek::bench::AddRatio("BM_SourceRealTime/iterations:1/manual_time", "BM_PlainFFmpegLoop/iterations:1/manual_time",
                       1.3);
  vek::bench::AddNote("both times are CPU seconds of the whole process for the same frames; the source plays at "
                      "real time; goals: skipped 0, same_buffer 1");
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
