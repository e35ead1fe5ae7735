// The classical person mattes ("WebCamClassic" and "JustMeClassic" at the service's default quality)
// run through the matte quality tool's own path, the engine driven as the camera service drives it,
// on the astronaut photo cut to 16:9 at 1280 x 720 and to 4:3 at 640 x 480, moved a few pixels a
// frame: the time of a frame in total and in each of the engine's scopes, pooled and on one core.
// With VEK_SEGREF_DIR (segref's reference masks, <name>.png) and VEK_SEGREF_PICTURES (the pictures)
// set, every picture with a mask is also held for 60 frames as the tool holds it, and its matte is
// scored (IoU, boundary F within 3 pixels); without them the scores are not measurable. No library
// does this job: the goal is under 25 ms a 1280 x 720 frame on one core.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "tests/support/TestData.h"
#include "tools/matte-quality/MatteRun.h"
#include "tools/matte-quality/MatteScore.h"
#include "tools/matte-quality/StageTimes.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vek::gfx::Image;

constexpr const char* kPresets[] = {"WebCamClassic", "JustMeClassic"};
constexpr int kWarmUpFrames = 10;
constexpr int kMove = 2;
constexpr int kHeldFrames = 60;
constexpr double kOneCoreGoalMs = 25.0;

Image LoadBGR(const fs::path& inPath) {
  Image picture;
  if (vek::gfx::LoadImage(picture, vek::Path(vek::MBString(inPath.string().c_str()))))
    picture.ConvertTo(vek::gfx::PixelFormat_BGR, false);
  return picture.GetFormat() == vek::gfx::PixelFormat_BGR ? picture : Image();
}

// The astronaut's top rows of the given aspect, scaled to the frame size.
Image AstronautFrame(int inWidth, int inHeight) {
  const auto path = vek::testing::FindTestData(vek::testing::data::kAstronaut);
  if (!path) return Image();
  const Image photo = LoadBGR(*path);
  if (!photo.IsValid()) return Image();
  const int width = int(photo.GetWidth());
  const int height = std::min(int(photo.GetHeight()), width * inHeight / inWidth);
  Image frame(photo, vek::Rect{0, 0, width, height}, true);
  frame.Resize(inWidth, inHeight, 1);
  return frame.GetDescriptor().Matches(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_BGR) ? frame
                                                                                                       : Image();
}

void Frames(benchmark::State& ioState, const char* inPreset, int inWidth, int inHeight, bool inOneCore) {
  const Image picture = AstronautFrame(inWidth, inHeight);
  if (!picture.IsValid()) {
    ioState.SkipWithError(vek::testing::MissingTestDataMessage(vek::testing::data::kAstronaut).c_str());
    return;
  }
  vek::tools::MatteRunOptions options;
  options.mPreset = inPreset;
  vek::tools::MatteRun run;
  std::string error;
  if (!run.Prepare(options, error) || !run.Begin(picture.GetDescriptor())) {
    ioState.SkipWithError(error.empty() ? "no engine could be made" : error.c_str());
    return;
  }
  vek::bench::OneThread hold(inOneCore);
  int index = 0;
  double wall = 0.0, processor = 0.0;
  auto step = [&] {
    const Image frame = vek::tools::ShiftedPicture(picture, vek::tools::HeldPictureOffset(index, 1 << 20, kMove));
    run.Step(frame, index, wall, processor);
    ++index;
  };
  for (int i = 0; i < kWarmUpFrames; ++i) step();

  vek::tools::StageTimes stages;
  stages.Start();
  double total = 0.0;
  int measured = 0;
  for (auto _ : ioState) {
    step();
    total += wall;
    ++measured;
  }
  for (const vek::tools::StageTimes::Scope& scope : stages.Collect(measured))
    ioState.counters[scope.mPath + " ms"] = scope.mWallMs;
  const double perFrame = measured > 0 ? total / measured : 0.0;
  ioState.counters["frame ms"] = perFrame;
  if (inOneCore && inWidth == 1280) {
    char note[160];
    std::snprintf(note, sizeof note, "%s at 1280x720 on one core: %.1f ms a frame (goal under %.0f ms: %s)", inPreset,
                  perFrame, kOneCoreGoalMs, perFrame < kOneCoreGoalMs ? "met" : "not met");
    vek::bench::AddNote(note);
  }
}

// Every picture with a reference mask, held as the tool holds it, scored against the mask.
void Scores(benchmark::State& ioState, const char* inPreset, const fs::path& inMasks, const fs::path& inPictures) {
  double iou = 0.0, boundary = 0.0;
  int count = 0;
  for (auto _ : ioState) {
    iou = boundary = 0.0;
    count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(inPictures)) {
      const fs::path mask = inMasks / (entry.path().stem().string() + ".png");
      if (!entry.is_regular_file() || !fs::exists(mask)) continue;
      const Image picture = LoadBGR(entry.path());
      Image reference;
      if (!picture.IsValid() || !vek::gfx::LoadImage(reference, vek::Path(vek::MBString(mask.string().c_str())))) continue;
      reference.ConvertTo(vek::gfx::PixelFormat_UInt8, false);
      vek::tools::MatteRunOptions options;
      options.mPreset = inPreset;
      vek::tools::MatteRun run;
      std::string error;
      if (!run.Prepare(options, error) || !run.Begin(picture.GetDescriptor())) continue;
      double wall = 0.0, processor = 0.0;
      for (int i = 0; i < kHeldFrames; ++i) run.Step(picture, i, wall, processor);
      vek::tools::MatteScore score;
      if (!vek::tools::ScoreMatte(reference, run.FinalMatte(picture), score)) continue;
      const std::string name = entry.path().stem().string();
      ioState.counters[name + " IoU"] = score.mIoU;
      ioState.counters[name + " BF"] = score.mBoundaryF;
      iou += score.mIoU;
      boundary += score.mBoundaryF;
      ++count;
    }
  }
  if (count == 0) {
    ioState.SkipWithError("no picture in VEK_SEGREF_PICTURES has a mask in VEK_SEGREF_DIR");
    return;
  }
  ioState.counters["mean IoU"] = iou / count;
  ioState.counters["mean BF"] = boundary / count;
  char note[160];
  std::snprintf(note, sizeof note, "%s on %d reference pictures: mean IoU %.3f, mean boundary F %.3f", inPreset, count,
                iou / count, boundary / count);
  vek::bench::AddNote(note);
}

}  // namespace

int main(int argc, char** argv) {
  // One worker per processor, as the service makes the pool.
  vek::WorkerPool::Initialise(vek::Thread::kLowest);
  for (const char* preset : kPresets) {
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{640, 480}}) {
      for (const bool oneCore : {false, true}) {
        const std::string name = std::string(preset) + "/" + std::to_string(width) + "x" + std::to_string(height) +
                                 (oneCore ? "/OneCore" : "/Pooled");
        benchmark::RegisterBenchmark(name.c_str(), Frames, preset, width, height, oneCore)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  const char* masks = std::getenv("VEK_SEGREF_DIR");
  const char* pictures = std::getenv("VEK_SEGREF_PICTURES");
  if (masks && *masks && pictures && *pictures && fs::is_directory(masks) && fs::is_directory(pictures)) {
    for (const char* preset : kPresets) {
      benchmark::RegisterBenchmark((std::string(preset) + "/Scores").c_str(), Scores, preset, fs::path(masks),
                                   fs::path(pictures))
          ->Unit(benchmark::kSecond)
          ->Iterations(1)
          ->UseRealTime();
    }
  } else {
    vek::bench::AddNote("scores not measurable: VEK_SEGREF_DIR (reference masks) and VEK_SEGREF_PICTURES (the "
                        "pictures) are not both set to folders");
  }
  vek::bench::AddNote("goal: under 25 ms a 1280x720 frame on one core (" +
                      std::to_string(vek::WorkerPool::GetWorkerCount()) + " workers here for the pooled runs)");
  return vek::bench::RunWithRatios(argc, argv);
}
