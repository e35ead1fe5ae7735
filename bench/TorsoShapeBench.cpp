// The torso model's shape rasterisation (called hundreds of times a frame by the search) and its
// frame update before the refinement pass, at 320 x 240. No library does this job: the figures are
// reported against budgets of 20 us a shape and 2 ms an update.
#include "bench/support/BenchData.h"
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vek::gfx;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

TorsoFace Face() {
  TorsoFace face;
  face.mCentreX = 161.3;
  face.mCentreY = 70.6;
  face.mWidth = 64.2;
  face.mHeight = 78.9;
  face.mX0 = 129;
  face.mY0 = 31;
  face.mX1 = 193;
  face.mY1 = 110;
  return face;
}

vek::Variant Settings(const char* inModel) {
  vek::Variant map;
  map["torsoModel"] = inModel;
  map["torsoHairMode"] = "any";
  map["torsoEarMode"] = "Ear";
  return map;
}

template <class M>
void BuildSpans(benchmark::State& ioState, const char* inModel) {
  M modeller;
  modeller.Configure(Settings(inModel));
  modeller.SetUp(Face(), kWidth, kHeight, false);
  typename M::Shape shape{};
  modeller.FreshShape(&shape);
  modeller.Clamp(shape, false);
  SpanList spans;
  for (auto _ : ioState) {
    modeller.BuildSpans(shape, kWidth, kHeight, spans);
    benchmark::DoNotOptimize(spans.data());
  }
}

Image Frame() {
  Image argb(kWidth, kHeight, vek::gfx::PixelFormat_BGRA);
  vek::bench::FillCameraPicture(argb.GetWritablePixels(), kWidth, kHeight);
  Image rgb(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) rgb.GetWritableRow(y)[3 * x + c] = argb.GetRow(y)[4 * x + c];
  return rgb;
}

void UpdateToRefinement(benchmark::State& ioState, int inKind) {
  const Image frame = Frame();
  std::unique_ptr<Torso> torso(CreateTorso(inKind));
  torso->Configure(Settings("Relaxed"));
  const ImageView<vekBGR> view(frame);
  const TorsoFace face = Face();
  for (auto _ : ioState) benchmark::DoNotOptimize(torso->Update(view, face));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BuildSpansPoint", BuildSpans<PointModeller>, "")
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BuildSpansTorso", BuildSpans<TorsoModeller>, "")
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BuildSpansRelaxed", BuildSpans<RelaxedModeller>, "Relaxed")
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BuildSpansRelaxedShoulders", BuildSpans<RelaxedModeller>, "Relaxed Shoulders")
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("UpdateTorsoModeller", UpdateToRefinement, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("UpdateRelaxedModeller", UpdateToRefinement, 1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  vek::bench::AddNote("No library does this job. Budgets: BuildSpans* under 20 us a shape, Update* under 2 ms "
                      "before the refinement pass, which Update* now includes (bench_torso_fit times the fit).");
  return vek::bench::RunWithRatios(argc, argv);
}
