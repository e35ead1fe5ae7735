// The torso stages at 320 x 240 on the made head-and-shoulders video: the filter stage's mixer (two
// maximiser growths over the smoothed frame) on a trimap of the cut-out, and the model stage's
// output step (the trimap of a fitted torso model). No library does these jobs: each is reported
// against a budget of 3 ms.
#include "bench/support/BenchRatio.h"
#include "tests/unit_webcam_service/playtime/torso/HeadShouldersSequence.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/post/TorsoFilterProcess.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"
#include "unit_webcam_service/playtime/torso/TorsoStages.h"

#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace vek::gfx;

constexpr int kW = 320, kH = 240;

// 255 inside the cut-out, 0 outside, 128 within 6 pixels of its edge along rows and columns.
Image Trimap(const Image& inCutOut) {
  Image trimap(kW, kH, PixelFormat_UInt8);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool in = inCutOut.GetRow(y)[x] > 127;
      bool edge = false;
      for (int d = -6; d <= 6 && !edge; ++d) {
        const int xx = std::clamp(x + d, 0, kW - 1), yy = std::clamp(y + d, 0, kH - 1);
        edge = (inCutOut.GetRow(y)[xx] > 127) != in || (inCutOut.GetRow(yy)[x] > 127) != in;
      }
      trimap.GetWritableRow(y)[x] = edge ? 128 : in ? 255 : 0;
    }
  return trimap;
}

void Mixer(benchmark::State& ioState) {
  testing::HeadShouldersSequence sequence(kW, kH);
  if (!sequence.IsValid()) {
    ioState.SkipWithError("the astronaut and coffee photos are missing (scripts/install-deps)");
    return;
  }
  const testing::HeadShouldersFrame frame = sequence.Frame(0);
  const Image trimap = Trimap(frame.mCutOut);
  lumora::PlayTimeParams params;
  params.mCustom = vek::Variant(vek::Variant::kStringMap);
  params.mCustom["trimapFilter"] = "mixed";
  std::unique_ptr<lumora::PlayTimeProcess> stage(lumora::CreateTorsoFilterProcess(params, kW, kH));
  lumora::PlayTimeContext context;
  context.SetProcessingSize(kW, kH, false);
  context.NewInput(frame.mFrame, frame.mFrame, 0);
  for (auto _ : ioState) {
    context.mMatte = trimap;
    stage->Process(context);
    benchmark::DoNotOptimize(context.mMatte.GetPixels());
  }
}

void OutputStep(benchmark::State& ioState) {
  testing::HeadShouldersSequence sequence(kW, kH);
  if (!sequence.IsValid()) {
    ioState.SkipWithError("the astronaut and coffee photos are missing (scripts/install-deps)");
    return;
  }
  TorsoImpl<TorsoModeller> torso;
  vek::Variant settings(vek::Variant::kStringMap);
  settings["torsoTemplateWeight"] = 0;
  torso.Configure(settings);
  for (int i = 0; i < 3; ++i) {
    const testing::HeadShouldersFrame frame = sequence.Frame(i);
    torso.Update(ImageView<vekBGR>(frame.mFrame), testing::TorsoFaceOf(frame));
  }
  Image output;
  for (auto _ : ioState) {
    torso.GetTrimap(output);
    benchmark::DoNotOptimize(output.GetPixels());
  }
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  vek::bench::RegisterRealTime("TorsoFilterMixer", Mixer);
  vek::bench::RegisterRealTime("TorsoModelTrimapOutput", OutputStep);
  vek::bench::AddNote("No library does these jobs. Budget: TorsoFilterMixer and TorsoModelTrimapOutput under 3 ms "
                      "each at 320 x 240.");
  return vek::bench::RunWithRatios(argc, argv);
}
