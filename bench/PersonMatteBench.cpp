// The default person preset's whole engine step on a 1280x720 frame of a real person, as the
// service runs it, side by side with the person network's inference alone on the frame the network
// stage hands it (the processing size padded to multiples of 32): goals, the step within 15 ms of
// one core and at most 1.5x the inference. One worker and one network thread. Needs the converted
// model of the test data (scripts/install-deps); without it the benchmarks say so.
#include "bench/support/BenchRatio.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "unit_webcam_service/playtime/core/PaddedFrame.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/TensorLibraryNetwork.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"
#include "unit_webcam_service/playtime/engine/TorsoCnn.h"
#include "vek/ByteBuffer.h"
#include "vek/MBString.h"
#include "vek/PixelFormat.h"
#include "vek/Registry.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The machine root with the library and the model recorded, for the whole run.
struct Installation {
  Installation() {
    const auto model = vek::testing::FindTestData(vek::testing::data::kPersonModel);
    mReady = model.has_value();
    for (int view : {1, 2}) {
      vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Dlls\\LumoraAiTf"), vek::MBString(LUMORA_AI_TF_LIBRARY),
                               view);
      if (model)
        vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Files\\BGRDat.au"), vek::MBString(model->string()),
                                 view);
    }
  }
  vek::testing::ScopedMachineRoot mRoot;
  bool mReady = false;
};

Installation& Installed() {
  static Installation installation;
  return installation;
}

// The astronaut's upper 16:9 part at 1280x720, RGB.
Image Frame() {
  const auto path = vek::testing::FindTestData(vek::testing::data::kAstronaut);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Image photo =
      vek::gfx::DecodePNG(vek::ByteBuffer(bytes.data(), unsigned(bytes.size())), vek::gfx::PixelFormat_RGB);
  Image frame(photo, vek::Rect{0, 0, 512, 288}, true);
  frame.Resize(kWidth, kHeight, 1);
  return frame;
}

lumora::PlayTimeParams ServiceParams() {
  lumora::PlayTimeParams params;
  params.FromVariant(vek::Variant::FromFragments(lumora::GetPlayTimePresets(), "WebCam", 50));
  params.mCustom["useDepth"] = "Off";
  params.mCustom["hardAlphaCutoff"] = false;
  params.mCustom["smoothSmartAlpha"] = 2;
  params.mCustom["recolouring"] = "None";
  return params;
}

void BM_WebCamPresetEngineStep720p(benchmark::State& state) {
  const Image frame = Frame();
  if (!Installed().mReady || !frame.IsValid()) {
    state.SkipWithError("no converted person model or photo in the test data (scripts/install-deps)");
    return;
  }
  std::unique_ptr<lumora::PlayTime> engine(lumora::CreatePlayTime());
  engine->SetInputFormat(frame.GetDescriptor(), true);
  engine->SetParams(ServiceParams(), true);
  for (int i = 0; i < 5; ++i) engine->SetInput(frame);
  for (auto _ : state) {
    engine->SetInput(frame);
    benchmark::DoNotOptimize(engine->GetResultGrey());
  }
}

void BM_NetworkInferenceAlone720p(benchmark::State& state) {
  const Image frame = Frame();
  if (!Installed().mReady || !frame.IsValid()) {
    state.SkipWithError("no converted person model or photo in the test data (scripts/install-deps)");
    return;
  }
  const lumora::PlayTimeParams params = ServiceParams();
  // The processing size the engine takes for 1280x720 at this budget (factor 4), padded as the
  // network stage pads it.
  Image small = frame;
  small.Resize(kWidth / 4, kHeight / 4, 1);
  const auto size = vek::gfx::PaddedSize::Of(int(small.GetWidth()), int(small.GetHeight()));
  Image padded(uint32_t(size.mPaddedWidth), uint32_t(size.mPaddedHeight), vek::gfx::PixelFormat_RGB);
  vek::gfx::FillPaddedFrame(small.GetPixels(), small.GetStride(), size.mWidth, size.mHeight, 0,
                            padded.GetWritablePixels(), padded.GetStride(), size.mPaddedWidth, size.mPaddedHeight);
  vek::gfx::TensorLibraryNetwork network(lumora::TorsoCnn::LibraryOf(params), lumora::TorsoCnn::ModelOf(params));
  if (!network.IsValid()) {
    state.SkipWithError(network.GetFailure().c_str());
    return;
  }
  const vek::gfx::TensorImageRecord record{padded.GetPixels(), padded.GetStride(), size.mPaddedWidth,
                                           size.mPaddedHeight, 1};
  for (auto _ : state) benchmark::DoNotOptimize(network.Run(record));
}

}  // namespace

BENCHMARK(BM_WebCamPresetEngineStep720p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NetworkInferenceAlone720p)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // One core: one worker, and the network told the same through the library's thread export.
  vek::WorkerPool::InitialiseWithCount(3, 1);
  vek::bench::AddNote("BM_WebCamPresetEngineStep720p: goal within 15 ms of one core");
  vek::bench::AddRatio("BM_WebCamPresetEngineStep720p/real_time", "BM_NetworkInferenceAlone720p/real_time", 1.5);
  return vek::bench::RunWithRatios(argc, argv);
}
