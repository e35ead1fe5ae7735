// The landmark tracker against the face shape predictor of Debian's libdlib-data on the same model
// (the predictor converted to float leaves), face and grey picture: the astronaut's face, or the
// middle of the coffee photo when the test data is absent. Both run on one thread.
#include "bench/support/BenchPhotos.h"
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/playtime/torso/landmarks/LandmarkTracker.h"

#include <benchmark/benchmark.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

const std::string kPredictor = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
constexpr int kLeft = 162, kTop = 54, kRight = 285, kBottom = 177;

std::string ConvertedModel() {
  if (!std::filesystem::exists(kPredictor)) return {};
  const auto out = std::filesystem::temp_directory_path() / ("landmark-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(out);
  const std::string command = std::string(VEK_LANDMARK_CONVERT) + " '" + kPredictor + "' '" + out.string() + "'";
  std::string model;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(out / "landmarks-LMTr.bin", std::ios::binary);
    model.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove_all(out);
  return model;
}

const vek::gfx::Image& Picture() {
  static const vek::gfx::Image picture = [] {
    if (const auto path = vek::testing::FindTestData(vek::testing::data::kAstronaut)) {
      std::ifstream file(*path, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      vek::gfx::Image grey =
          vek::gfx::DecodePNG(vek::ByteBuffer(bytes.data(), unsigned(bytes.size())), vek::gfx::PixelFormat_UInt8);
      if (grey.IsValid() && grey.GetFormat() == vek::gfx::PixelFormat_UInt8) return grey;
    }
    return vek::bench::CoffeeGrey(512, 512);
  }();
  return picture;
}

void Ours(benchmark::State& ioState) {
  static const std::string model = ConvertedModel();
  std::unique_ptr<vek::gfx::ILandmarkTracker> tracker(
      vek::gfx::CreateLandmarkTracker(reinterpret_cast<const uint8_t*>(model.data()), model.size()));
  if (!tracker) {
    ioState.SkipWithError("no converted model (libdlib-data missing)");
    return;
  }
  std::vector<vek::gfx::LandmarkPoint> shape;
  // The first call sizes the tracker's scratch lists and brings the trees into the caches.
  tracker->Track(Picture(), kLeft, kTop, kRight, kBottom, shape);
  for (auto _ : ioState) {
    tracker->Track(Picture(), kLeft, kTop, kRight, kBottom, shape);
    benchmark::DoNotOptimize(shape.data());
  }
}

void Reference(benchmark::State& ioState) {
  if (!std::filesystem::exists(kPredictor)) {
    ioState.SkipWithError("libdlib-data missing");
    return;
  }
  dlib::shape_predictor predictor;
  dlib::deserialize(kPredictor) >> predictor;
  const vek::gfx::Image& grey = Picture();
  dlib::array2d<unsigned char> image(grey.GetHeight(), grey.GetWidth());
  for (uint32_t y = 0; y < grey.GetHeight(); ++y) {
    for (uint32_t x = 0; x < grey.GetWidth(); ++x) image[y][x] = grey.GetRow(int(y))[x];
  }
  const dlib::rectangle face(kLeft, kTop, kRight, kBottom);
  benchmark::DoNotOptimize(predictor(image, face).part(0));
  for (auto _ : ioState) {
    dlib::full_object_detection parts = predictor(image, face);
    benchmark::DoNotOptimize(parts.part(0));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("LandmarkTrack", Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("DlibShapePredictor", Reference)->Unit(benchmark::kMicrosecond)->UseRealTime();
  vek::bench::AddRatio("LandmarkTrack/real_time", "DlibShapePredictor/real_time", 1.5);
  return vek::bench::RunWithRatios(argc, argv);
}
