// The colour cubes refining a matte along a colour guide, learning and painting once per frame as
// the engine does, at 320x240 and 640x480 on the calling thread, against OpenCV's bilateral filter
// (d = 9) of the same guide on one thread; each cube also on the pool against the calling thread
// alone. OpenCV's joint bilateral filter belongs to its contributed modules, which the project does
// not take in, so the reference is the plain filter of the three-channel guide: colour distances over
// the same neighbourhood, three channels smoothed where the joint filter smooths one. The cubes do
// other work than a windowed filter, which each ratio line says.
#include "bench/support/BenchData.h"
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCube.h"
#include "unit_webcam_service/playtime/cubes/colour/FastColourCube.h"
#include "unit_webcam_service/playtime/cubes/colour/FasterColourCube.h"
#include "unit_webcam_service/playtime/cubes/colour/RGBComponentCube.h"
#include "unit_webcam_service/playtime/cubes/colour/RGBXYCube.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using vek::gfx::Image;

struct Frame {
  Image colour;
  Image matte;
};

Frame MakeFrame(int inWidth, int inHeight) {
  std::vector<uint8_t> camera(size_t(inWidth) * size_t(inHeight) * 4);
  vek::bench::FillCameraPicture(camera.data(), inWidth, inHeight);
  Frame frame{Image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB),
              Image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8)};
  const double radius = inHeight / 3.0;
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* colour = frame.colour.GetWritableRow(y);
    uint8_t* matte = frame.matte.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      for (int c = 0; c < 3; ++c) colour[3 * x + c] = camera[(size_t(y) * size_t(inWidth) + size_t(x)) * 4 + size_t(c)];
      const double d = std::hypot(x - inWidth / 2.0, y - inHeight / 2.0) - radius;
      matte[x] = uint8_t(std::fmax(0.0, std::fmin(255.0, 128.0 - d * 20.0)));
    }
  }
  return frame;
}

// Each cube's learning and painting on the pool and on the calling thread alone, on small frames
// and a large one: the pooled side must never be the slower one. The fast cube's cells grow with
// the frame (about 0.9 GiB at 720p), so its large frame is 640x360; the colour cube's HQ mode
// learns on the calling thread and paints on the pool.
void RunCubePair(benchmark::State& state, int inCube, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const Frame frame = MakeFrame(width, height);
  Image out(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  const bool held = inOneThread && vek::WorkerPool::Acquire() > 0;
  if (inCube == 0) {
    auto cube = vek::gfx::CreateFastColourCube(width, height, 5);
    cube->Add(frame.colour, frame.matte, Image());
    for (auto _ : state) {
      cube->Add(frame.colour, frame.matte, Image());
      cube->GetValues(frame.colour, Image(), out, 0);
    }
  } else if (inCube == 1) {
    auto cube = vek::gfx::CreateFasterColourCube(width, height, 5);
    cube->UpdateValues(frame.colour, frame.matte);
    for (auto _ : state) {
      cube->UpdateValues(frame.colour, frame.matte);
      cube->OutputValues(frame.colour, out);
    }
  } else if (inCube == 2 || inCube == 3) {
    lumora::PlayTimeParams params;
    params.mAlgorithm = inCube == 2 ? 2 : 3;
    auto cube = inCube == 2 ? vek::gfx::CreateRGBXYCube(params, vek::gfx::ImageDescriptor(), width, height)
                            : vek::gfx::CreateRGBComponentCube(params, vek::gfx::ImageDescriptor(), width, height);
    cube->Update(frame.colour, frame.matte, 0.0f);
    for (auto _ : state) {
      cube->Update(frame.colour, frame.matte, 0.0f);
      cube->Apply(frame.colour, out);
    }
  } else {
    vek::gfx::ColourCube cube(128);
    cube.SetQualityMode(vek::gfx::ColourCube::kHQ);
    cube.ProcessColourDepths(frame.colour, frame.matte, 0.0f);
    for (auto _ : state) {
      cube.ProcessColourDepths(frame.colour, frame.matte, 0.0f);
      cube.Apply(frame.colour, out);
    }
  }
  if (held) vek::WorkerPool::Release();
}

const char* const kCubeNames[] = {"FastColourCube", "FasterColourCube", "RGBXYCube", "RGBComponentCube",
                                  "ColourCubeHQ"};

// Each cube on the calling thread alone, the side of its line against the reference.
void BM_FastColourCube(benchmark::State& state) { RunCubePair(state, 0, true); }
void BM_FasterColourCube(benchmark::State& state) { RunCubePair(state, 1, true); }
void BM_RGBXYCube(benchmark::State& state) { RunCubePair(state, 2, true); }
BENCHMARK(BM_FastColourCube)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FasterColourCube)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RGBXYCube)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();

void RegisterCubePairs() {
  for (int cube = 0; cube < 5; ++cube) {
    auto run = [cube](benchmark::State& s, bool inOneThread) { RunCubePair(s, cube, inOneThread); };
    if (cube == 0)
      vek::bench::RegisterPooledPair(kCubeNames[cube], run, {{160, 120}, {320, 180}, {640, 360}});
    else
      vek::bench::RegisterPooledPair(kCubeNames[cube], run, {{160, 120}, {320, 180}, {1280, 720}});
  }
}

#ifdef VEK_HAVE_OPENCV
void BM_OpenCVBilateral(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const Frame frame = MakeFrame(width, height);
  const cv::Mat guide(height, width, CV_8UC3, const_cast<uint8_t*>(frame.colour.GetRow(0)),
                      size_t(frame.colour.GetStride()));
  cv::Mat out;
  // One thread, as our side runs on the calling thread alone.
  cv::setNumThreads(1);
  for (auto _ : state) cv::bilateralFilter(guide, out, 9, 30.0, 5.0);
}
BENCHMARK(BM_OpenCVBilateral)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

std::string Mebibytes(double inBytes) { return std::to_string(int(inBytes / 1048576.0 + 0.5)) + " MiB"; }

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  RegisterCubePairs();
  for (const auto& [width, height] : {std::pair{320, 240}, std::pair{640, 480}}) {
    const std::string size = std::to_string(width) + "/" + std::to_string(height);
#ifdef VEK_HAVE_OPENCV
    const std::string reference = "the reference weighs the guide's three channels over a 9x9 window around each pixel";
    const std::pair<const char*, std::string> lines[] = {
        {"BM_FastColourCube", "ours splats each pixel's matte vote into 8 colour cells of each of 4 blocks' 32^3 "
                              "grids and reads 32 cells back per pixel; " + reference},
        {"BM_FasterColourCube", "ours adds each pixel's vote to one cell of its 8x8 block's 32^3 grid and paints "
                                "that cell back; " + reference},
        {"BM_RGBXYCube", "ours splats each pixel's matte into up to 32 cells of a 10x10x32^3 grid of position and "
                         "colour and slices it back; " + reference}};
    for (const auto& [cube, differs] : lines)
      vek::bench::AddRatio(std::string(cube) + "/" + size + "/real_time", "BM_OpenCVBilateral/" + size + "/real_time",
                           1.0, differs);
#endif
    // Cells: the fast cube 32^3 pairs of int32 per 16 x 16 block, the faster cube 32^3 per 8 x 8
    // block, the RGB-XY cube 10 x 10 x 32^3 cells of 12 bytes whatever the size.
    const double fast = double((width + 15) / 16) * ((height + 15) / 16) * 32768.0 * 8.0;
    const double faster = double((width + 7) / 8) * ((height + 7) / 8) * 32768.0 * 8.0;
    vek::bench::AddNote("cells at " + std::to_string(width) + "x" + std::to_string(height) + ": fast cube " +
                        Mebibytes(fast) + ", faster cube " + Mebibytes(faster) + ", RGB-XY cube " +
                        Mebibytes(3276800.0 * 12.0));
  }
  return vek::bench::RunWithRatios(argc, argv);
}
