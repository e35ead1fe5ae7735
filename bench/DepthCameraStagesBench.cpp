// The depth-camera stages for a whole frame: the webcam stage with depth at its 256 x 144 on every
// worker (budget 5 ms) and the gaze correction relief at 640 x 360 (budget 1 ms). No library does
// either job, so they are reported against their budgets alone.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/enhance/GazeCorrection.h"
#include "unit_webcam_service/playtime/engine/enhance/WebCamWithDepth.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceModes.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDepthWidth = vek::gfx::WebCamWithDepth::kWidth;
constexpr int kDepthHeight = vek::gfx::WebCamWithDepth::kHeight;

// A person (head disc over a widening body) near the camera in front of a textured wall, with
// speckled depth holes.
void DepthFrame(vek::gfx::Image& outColour, vek::gfx::Image& outDepth) {
  outColour = vek::gfx::Image(kDepthWidth, kDepthHeight, vek::gfx::PixelFormat_RGB);
  outDepth = vek::gfx::Image(kDepthWidth, kDepthHeight, vek::gfx::PixelFormat_UInt8);
  uint32_t noise = 12345;
  for (int y = 0; y < kDepthHeight; ++y)
    for (int x = 0; x < kDepthWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      const bool head = std::hypot(x - 128.0, y - 40.0) < 18.0;
      const bool body = y >= 60 && std::abs(x - 128) < 30 + (y - 60) / 2;
      const bool person = head || body;
      const int t = int(30 * std::sin(x * 0.21) * std::cos(y * 0.17));
      uint8_t* pixel = outColour.GetWritableRow(y) + 3 * x;
      pixel[0] = uint8_t(person ? 200 + t / 2 : 90 + t);
      pixel[1] = uint8_t(person ? 120 - t : 110 + t);
      pixel[2] = uint8_t(person ? 70 : 130 - t);
      outDepth.GetWritableRow(y)[x] = (noise >> 24) < 12 ? 0 : person ? uint8_t(200 + (x + y) % 20) : uint8_t(70 + x % 30);
    }
}

void SetFace(lumora::PlayTimeContext& ioContext) {
  ioContext.mFaceState.NewFrame();
  ioContext.mFaceState.mFace = {114, 28, 142, 58};
  ioContext.mFaceState.mFound = true;
  ioContext.mFaceState.mDone = true;
}

void WebCamWithDepthFrame(benchmark::State& ioState) {
  vek::gfx::Image colour, depth;
  DepthFrame(colour, depth);
  lumora::PlayTimeParams params;
  params.mEnhanceMode = lumora::EnhanceMode_WebCamWithDepth;
  std::unique_ptr<vek::gfx::WebCamWithDepth> stage(vek::gfx::WebCamWithDepth::Create(params));
  lumora::PlayTimeContext context;
  context.mProcessingWidth = kDepthWidth;
  context.mProcessingHeight = kDepthHeight;
  context.mCurrentImage = colour;
  context.mReferenceImage = colour;
  const auto frame = [&] {
    SetFace(context);
    context.mMatte.AssignDetached(depth);
    stage->Process(context);
  };
  frame();  // sizes everything and starts tracking
  for (auto _ : ioState) {
    frame();
    benchmark::DoNotOptimize(context.mMatte.GetPixels());
  }
}

// A face-landmark record with the landmarks spread over a face-sized box of the 1280 x 720 frame.
vek::gfx::Image FaceRecord() {
  std::vector<uint8_t> bytes(size_t(vek::gfx::GazeCorrection::kRecordWidth), 0);
  std::memcpy(bytes.data(), "FACE", 4);
  const int32_t count = vek::gfx::GazeCorrection::kLandmarkCount;
  std::memcpy(bytes.data() + 140, &count, 4);
  for (int k = 0; k < count; ++k) {
    const float x = 520.0f + float(k % 9) * 30.0f + float(k % 4) * 3.0f;
    const float y = 200.0f + float(k / 9) * 38.0f + float(k % 3) * 4.0f;
    std::memcpy(bytes.data() + 160 + 72 * k, &x, 4);
    std::memcpy(bytes.data() + 164 + 72 * k, &y, 4);
  }
  vek::gfx::Image record(uint32_t(bytes.size()), 1, vek::gfx::PixelFormat_UInt8);
  std::memcpy(record.GetWritableRow(0), bytes.data(), bytes.size());
  return record;
}

void GazeCorrectionFrame(benchmark::State& ioState) {
  lumora::PlayTimeParams params;
  params.mEnhanceMode = lumora::EnhanceMode_GazeCorrection;
  vek::gfx::GazeCorrection stage(params);
  lumora::PlayTimeContext context;
  context.mProcessingWidth = 640;
  context.mProcessingHeight = 360;
  context.mSideImages[lumora::PlayTimeContext::kSideSecondView] = FaceRecord();
  const vek::gfx::Image result(640, 360, vek::gfx::PixelFormat_UInt8);
  for (auto _ : ioState) {
    context.mMatte = result;
    stage.Process(context);
    benchmark::DoNotOptimize(context.mMatte.GetPixels());
  }
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  vek::bench::RegisterRealTime("WebCamWithDepthFrame", WebCamWithDepthFrame);
  vek::bench::RegisterRealTime("GazeCorrectionFrame", GazeCorrectionFrame);
  const int workers = vek::WorkerPool::GetWorkerCount();
  vek::bench::AddNote("WebCamWithDepthFrame: budget 5 ms a frame at 256 x 144 on all workers (" +
                      std::to_string(workers) + " here); GazeCorrectionFrame: budget 1 ms a frame at 640 x 360. "
                      "No library does these jobs: there is no reference to compare with.");
  return vek::bench::RunWithRatios(argc, argv);
}
