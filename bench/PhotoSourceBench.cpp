// A 1920x1080 JPEG photo from the photo source's construction to its first frame (the file read and
// decoded on the loader thread, the frame handed out), against reading the same file and decoding
// it with tjDecompress2 into a fresh picture, as the source's first frame is.
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/JPEGFile.h"
#include "unit_webcam_service/sources/PhotoSource.h"

#include "bench/support/BenchRatio.h"
#include "bench/support/CameraLikePicture.h"
#include "vek/ByteBuffer.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vek::gfx::Image;

// The photo file, written once into a folder of its own.
const std::string& PhotoPath() {
  static const std::string path = [] {
    char folder[] = "/tmp/photobenchXXXXXX";
    const char* made = mkdtemp(folder);
    const std::string file = std::string(made ? made : "/tmp") + "/photo.jpg";
    vek::ByteBuffer jpeg;
    const vek::gfx::ImageSaveOptions options{90, nullptr};
    vek::gfx::EncodeJPEG(jpeg, vek::bench::CameraLikePicture(1920, 1080), &options);
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
      std::fwrite(jpeg.GetData(), 1, jpeg.GetSize(), out);
      std::fclose(out);
    }
    return file;
  }();
  return path;
}

struct StateWatch {
  std::mutex mLock;
  std::condition_variable mChanged;
  void Hit() {
    std::lock_guard<std::mutex> lock(mLock);
    mChanged.notify_all();
  }
  void WaitFor(lumora::FrameSource& inSource, int inState1, int inState2) {
    std::unique_lock<std::mutex> lock(mLock);
    mChanged.wait(lock, [&] {
      const int state = inSource.GetState();
      return state == inState1 || state == inState2;
    });
  }
};

void BM_Ours_PhotoFirstFrame1080p(benchmark::State& ioState) {
  const lumora::SourceURI locator{vek::Path(vek::MBString(PhotoPath()))};
  for (auto _ : ioState) {
    StateWatch watch;
    auto source = std::make_unique<lumora::PhotoSource>(locator);
    source->SetObserver(vek::NewMemberCallback(&watch, &StateWatch::Hit));
    source->Start();
    watch.WaitFor(*source, lumora::kSourceRunning, lumora::kSourceFailed);
    Image frame;
    if (!source->GetFrame(frame) || frame.GetWidth() != 1920) {
      ioState.SkipWithError("the photo did not load");
      break;
    }
    benchmark::DoNotOptimize(frame.GetPixels());
    ioState.PauseTiming();
    source->Shutdown();
    watch.WaitFor(*source, lumora::kSourceStopped, lumora::kSourceStopped);
    source.reset();
    ioState.ResumeTiming();
  }
}
BENCHMARK(BM_Ours_PhotoFirstFrame1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

#if VEK_HAVE_TURBOJPEG
void BM_Turbo_ReadAndDecode1080p(benchmark::State& ioState) {
  const std::string& path = PhotoPath();
  tjhandle handle = tjInitDecompress();
  for (auto _ : ioState) {
    vek::ByteBuffer bytes;
    if (bytes.LoadFile(vek::Path(vek::MBString(path))) == 0) {
      ioState.SkipWithError("the photo cannot be read");
      break;
    }
    std::unique_ptr<unsigned char[]> fresh(new unsigned char[size_t(1920) * 1080 * 3]);
    tjDecompress2(handle, bytes.GetData(), bytes.GetSize(), fresh.get(), 1920, 0, 1080, TJPF_RGB, 0);
    benchmark::DoNotOptimize(fresh.get());
  }
  tjDestroy(handle);
}
BENCHMARK(BM_Turbo_ReadAndDecode1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

const bool kRatios = [] {
#if VEK_HAVE_TURBOJPEG
  vek::bench::AddRatio("BM_Ours_PhotoFirstFrame1080p/real_time", "BM_Turbo_ReadAndDecode1080p/real_time", 1.3,
                       "ours reads and decodes on its loader thread");
#else
  vek::bench::AddNote("TurboJPEG: not available (goal: first frame of a 1080p JPEG photo within 1.3x of tjDecompress2)");
#endif
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
