// Writing frame sequences at 1280 x 720 BGR against what the same work costs done by hand: a SEQB file
// of raw records against fwrite of the same pixel bytes, a stream of separate JPEG files against
// tjCompress2 at quality 95 writing the same files, and the producer's WriteFrame against memcpy
// of its view.
#include "unit_webcam_service/sources/FrameSequence.h"

#include "bench/support/BenchRatio.h"

#include "vek/PixelFormat.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace {

using vek::gfx::Image;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int kRawFrames = 30;
constexpr int kJpegFrames = 10;

// A camera-like picture: gradients with a little noise, so JPEG has realistic work.
Image Picture(int inFrame) {
  Image image(kWidth, kHeight, vek::gfx::PixelFormat_BGR);
  uint32_t seed = 12345u + uint32_t(inFrame);
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 29) - 4;
      row[3 * x + 0] = uint8_t(std::clamp(int(x * 255 / kWidth) + noise, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(int(y * 255 / kHeight) + noise, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(int((x + y + uint32_t(inFrame)) % 256) + noise, 0, 255));
    }
  }
  return image;
}

const std::vector<Image>& Pictures() {
  static const std::vector<Image> pictures = [] {
    std::vector<Image> made;
    for (int i = 0; i < 4; ++i) made.push_back(Picture(i));
    return made;
  }();
  return pictures;
}

// A folder of this process's own, emptied between runs and removed at exit.
const std::filesystem::path& Folder() {
  static const struct Made {
    std::filesystem::path mPath = std::filesystem::temp_directory_path() /
                                  ("vek-sequence-bench-" + std::to_string(getpid()));
    Made() { std::filesystem::create_directories(mPath); }
    ~Made() {
      std::error_code ignored;
      std::filesystem::remove_all(mPath, ignored);
    }
  } folder;
  return folder.mPath;
}

void EmptyFolder() {
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) std::filesystem::remove_all(entry.path());
}

vek::Path PathOf(const std::filesystem::path& inPath) { return vek::Path(vek::MBString(inPath.string())); }

size_t RowBytes() { return size_t(kWidth) * 3; }

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// ---- raw records in one file ----

// One timed recording: a new sequence of the given stream with inFrames frames, written, waited
// for and closed; the files are removed untimed.
void RecordOnce(benchmark::State& ioState, const char* inFile, const char* inStream, int32_t inThreads, int inFrames) {
  const std::vector<Image>& pictures = Pictures();
  auto sequence = lumora::CreateFrameSequence(PathOf(Folder() / inFile));
  sequence->AddStream(0, vek::MBString(inStream));
  if (inThreads > 0) sequence->SetThreadCount(inThreads);
  for (int i = 0; i < inFrames; ++i) {
    if (!sequence->WriteFrame(i, {pictures[size_t(i) % pictures.size()]}, i / 30.0)) {
      ioState.SkipWithError("WriteFrame failed");
      break;
    }
  }
  sequence->WaitForQueue(60.0);
  sequence->Close();
  ioState.PauseTiming();
  sequence.reset();
  EmptyFolder();
  ioState.ResumeTiming();
}

void BM_Ours_RawSequenceWrite(benchmark::State& ioState) {
  for (auto _ : ioState) RecordOnce(ioState, "raw.seq", "", 0, kRawFrames);
  ioState.SetBytesProcessed(int64_t(ioState.iterations()) * kRawFrames * int64_t(RowBytes() * kHeight));
}

void BM_Fwrite_RawBytes(benchmark::State& ioState) {
  const std::vector<Image>& pictures = Pictures();
  const std::string path = (Folder() / "plain.raw").string();
  for (auto _ : ioState) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
      ioState.SkipWithError("fopen failed");
      break;
    }
    for (int i = 0; i < kRawFrames; ++i) {
      const Image& picture = pictures[size_t(i) % pictures.size()];
      for (uint32_t y = 0; y < kHeight; ++y) std::fwrite(picture.GetRow(int(y)), 1, RowBytes(), file);
    }
    std::fclose(file);
    ioState.PauseTiming();
    EmptyFolder();
    ioState.ResumeTiming();
  }
  ioState.SetBytesProcessed(int64_t(ioState.iterations()) * kRawFrames * int64_t(RowBytes() * kHeight));
}

// ---- one JPEG file per frame ----

void BM_Ours_JpegStreamWrite(benchmark::State& ioState) {
  // One encoder, as the reference has one thread.
  for (auto _ : ioState) RecordOnce(ioState, "jpeg.seq", "frame%04d.jpg", 1, kJpegFrames);
}

#if VEK_HAVE_TURBOJPEG
void BM_Turbo_JpegFiles(benchmark::State& ioState) {
  const std::vector<Image>& pictures = Pictures();
  tjhandle handle = tjInitCompress();
  for (auto _ : ioState) {
    for (int i = 0; i < kJpegFrames; ++i) {
      const Image& picture = pictures[size_t(i) % pictures.size()];
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      if (tjCompress2(handle, picture.GetPixels(), int(kWidth), picture.GetStride(), int(kHeight), TJPF_BGR, &jpeg,
                      &size, TJSAMP_420, 95, 0) != 0) {
        ioState.SkipWithError("tjCompress2 failed");
        break;
      }
      char name[32];
      std::snprintf(name, sizeof(name), "frame%04d.jpg", i);
      if (FILE* file = std::fopen((Folder() / name).string().c_str(), "wb")) {
        std::fwrite(jpeg, 1, size, file);
        std::fclose(file);
      }
      tjFree(jpeg);
    }
    ioState.PauseTiming();
    EmptyFolder();
    ioState.ResumeTiming();
  }
  tjDestroy(handle);
}
#endif

// ---- the producer's side ----

// Only the calls are timed (by hand: pausing the timer costs more than the call); the queue is
// drained between batches so it never reaches its limit.
void BM_Ours_WriteFrameCall(benchmark::State& ioState) {
  const std::vector<Image>& pictures = Pictures();
  auto sequence = lumora::CreateFrameSequence(PathOf(Folder() / "producer.seq"));
  sequence->AddStream(0, vek::MBString());
  int frame = 0;
  // A first batch, untimed, makes the buffers the queue keeps: a short run would otherwise time
  // only calls that fault in new buffers.
  for (; frame < 16; ++frame) {
    if (!sequence->WriteFrame(frame, {pictures[size_t(frame) % pictures.size()]}, frame / 30.0)) {
      ioState.SkipWithError("WriteFrame failed");
      return;
    }
    if ((frame + 1) % 8 == 0) sequence->WaitForQueue(60.0);
  }
  double processor = 0.0;
  for (auto _ : ioState) {
    const double processorStart = ThreadSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bool written = sequence->WriteFrame(frame, {pictures[size_t(frame) % pictures.size()]}, frame / 30.0);
    ioState.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    processor += ThreadSeconds() - processorStart;
    if (!written) {
      ioState.SkipWithError("WriteFrame failed");
      break;
    }
    if (++frame % 8 == 0) sequence->WaitForQueue(60.0);
  }
  // The calls' own processor time: the rest of their wall time went to the encoders beside them.
  if (ioState.iterations() > 0) ioState.counters["call CPU us"] = processor / double(ioState.iterations()) * 1e6;
  sequence->WaitForQueue(60.0);
  sequence->Close();
  sequence.reset();
  EmptyFolder();
}

void BM_Memcpy_View(benchmark::State& ioState) {
  const std::vector<Image>& pictures = Pictures();
  std::vector<uint8_t> copy(RowBytes() * kHeight);
  int frame = 0;
  for (auto _ : ioState) {
    const Image& picture = pictures[size_t(frame++) % pictures.size()];
    for (uint32_t y = 0; y < kHeight; ++y) std::memcpy(copy.data() + y * RowBytes(), picture.GetRow(int(y)), RowBytes());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

const bool kRegistered = [] {
  vek::bench::RegisterRealTime("BM_Ours_RawSequenceWrite", BM_Ours_RawSequenceWrite, benchmark::kMillisecond);
  vek::bench::RegisterRealTime("BM_Fwrite_RawBytes", BM_Fwrite_RawBytes, benchmark::kMillisecond);
  vek::bench::AddRatio("BM_Ours_RawSequenceWrite/real_time", "BM_Fwrite_RawBytes/real_time", 1.3,
                       "ours deflates each picture (the raw records are compressed, at zlib level 1 in 8 or 16 "
                       "chunks on the worker pool) and writes the description, 24-byte record heads and the index; "
                       "the reference writes the pixels as they are");
  vek::bench::RegisterRealTime("BM_Ours_JpegStreamWrite", BM_Ours_JpegStreamWrite, benchmark::kMillisecond);
#if VEK_HAVE_TURBOJPEG
  vek::bench::RegisterRealTime("BM_Turbo_JpegFiles", BM_Turbo_JpegFiles, benchmark::kMillisecond);
  vek::bench::AddRatio("BM_Ours_JpegStreamWrite/real_time", "BM_Turbo_JpegFiles/real_time", 1.2,
                       "ours also writes the description document");
#else
  vek::bench::AddNote("JPEG streams: turbojpeg is missing, so there is no reference");
#endif
  benchmark::RegisterBenchmark("BM_Ours_WriteFrameCall", BM_Ours_WriteFrameCall)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime();
  vek::bench::RegisterRealTime("BM_Memcpy_View", BM_Memcpy_View);
  vek::bench::AddRatio("BM_Ours_WriteFrameCall/manual_time", "BM_Memcpy_View/real_time", 1.5,
                       "ours copies into one of the buffers the queue keeps, cold, while its encoders run beside it; "
                       "the reference copies into one warm buffer");
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
