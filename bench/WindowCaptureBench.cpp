// The window source's capture path at 1920 x 1080: one capture of a window through XComposite and
// XShm (on a server of the benchmark's own), and the conversion of the captured "BGRA" into "RGB"
// on one thread, against libyuv's ARGBToRGB24 (BGRA to BGR) and ARGBToRAW (BGRA to RGB, the same
// swap as ours).
#include "bench/support/BenchRatio.h"
#include "platform/display/WindowCapture.h"
#include "tests/support/ScopedXServer.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#ifdef VEK_HAVE_LIBYUV
#include <libyuv.h>
#endif

#include <random>
#include <vector>

#include <X11/Xlib.h>

namespace {

using namespace vek::gfx;

constexpr int kWidth = 1920, kHeight = 1080;

void BM_WindowCapture_XShm(benchmark::State& state) {
  vek::testing::ScopedXServer server(kWidth + 64, kHeight + 64);
  if (!server.IsRunning()) {
    state.SkipWithError(("no X server: " + server.Error()).c_str());
    return;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("cannot connect");
    return;
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0x336699);
  XMapWindow(display, window);
  XSync(display, False);
  {
    platform::display::WindowCapture capture(reinterpret_cast<platform::display::HWND>(uintptr_t(window)), kWidth,
                                             kHeight);
    if (!capture.IsValid() || !capture.Capture()) {
      state.SkipWithError("capture failed");
    } else {
      if (!capture.UsesSharedMemory()) state.SetLabel("without XShm");
      Image rgb(kWidth, kHeight, PixelFormat_RGB);
      const int held = vek::WorkerPool::Acquire();
      for (auto _ : state) {
        capture.Capture();
        const Image view(ImageDescriptor(kWidth, kHeight, PixelFormat_BGRA), const_cast<uint8_t*>(capture.GetBits()),
                         ImageDataKind_Dumb);
        view.CopyRegion(rgb, 0, 0, 0, 1);
        benchmark::DoNotOptimize(rgb.GetPixels());
      }
      if (held > 0) vek::WorkerPool::Release();
    }
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

const Image& Captured() {
  static const Image frame = [] {
    Image img(kWidth, kHeight, PixelFormat_BGRA);
    uint8_t* p = img.GetWritablePixels();
    std::mt19937 random(1920);
    for (size_t i = 0; i < size_t(kWidth) * kHeight * 4; ++i) p[i] = uint8_t(random());
    return img;
  }();
  return frame;
}

void BM_Ours_BGRAToRGB(benchmark::State& state) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  const Image& src = Captured();
  Image out(kWidth, kHeight, PixelFormat_RGB);
  const int held = vek::WorkerPool::Acquire();  // one thread, like the reference
  for (auto _ : state) {
    src.CopyRegion(out, 0, 0, 0, 1);
    benchmark::DoNotOptimize(out.GetPixels());
    benchmark::ClobberMemory();
  }
  if (held > 0) vek::WorkerPool::Release();
}

#ifdef VEK_HAVE_LIBYUV
void BM_Libyuv_ARGBToRGB24(benchmark::State& state) {
  const Image& src = Captured();
  std::vector<uint8_t> dst(size_t(kWidth) * kHeight * 3);
  for (auto _ : state) {
    libyuv::ARGBToRGB24(src.GetPixels(), src.GetStride(), dst.data(), kWidth * 3, kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
void BM_Libyuv_ARGBToRAW(benchmark::State& state) {
  const Image& src = Captured();
  std::vector<uint8_t> dst(size_t(kWidth) * kHeight * 3);
  for (auto _ : state) {
    libyuv::ARGBToRAW(src.GetPixels(), src.GetStride(), dst.data(), kWidth * 3, kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Libyuv_ARGBToRGB24)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libyuv_ARGBToRAW)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_WindowCapture_XShm)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Ours_BGRAToRGB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
#ifdef VEK_HAVE_LIBYUV
  vek::bench::AddRatio("BM_Ours_BGRAToRGB/real_time", "BM_Libyuv_ARGBToRGB24/real_time", 1.5);
  vek::bench::AddRatio("BM_Ours_BGRAToRGB/real_time", "BM_Libyuv_ARGBToRAW/real_time", 1.5);
#else
  vek::bench::AddNote("libyuv: not available");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
