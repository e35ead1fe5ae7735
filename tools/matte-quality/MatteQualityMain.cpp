// matte-quality [options] PICTURE|MOVIE...: runs the camera service's engine on pictures (each held
// for a number of frames, as a still camera shows it) or movies (every frame), as the service runs
// it, and writes the person matte the composite would use as an 8-bit grey PNG per input.
#include "tools/matte-quality/MatteRun.h"
#include "tools/matte-quality/MovieReader.h"
#include "tools/matte-quality/StageTimes.h"

#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/core/TensorLibraryNetwork.h"
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaar2.h"
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"
#include "vek/Path.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vek::tools::MatteRun;
using vek::tools::MatteRunOptions;

constexpr int kUsageError = 1;
constexpr int kInputError = 2;
constexpr int kMaxFrames = 100000;
constexpr int kMaxMove = 64;

// Movie files by extension, the ones the service's camera setting plays.
constexpr const char* kMovieExtensions[] = {".avi", ".mp4", ".m4v", ".mov", ".mkv", ".webm", ".mpg", ".ts", ".wmv"};

void PrintUsage(std::FILE* inTo) {
  std::fputs(
      "usage: matte-quality [options] PICTURE|MOVIE...\n"
      "Runs the camera service's engine on each picture (held for a number of frames) or movie (every\n"
      "frame) as the service runs it, and writes the person matte its composite uses, an 8-bit grey PNG\n"
      "(255 = person): OUT/<name>.png, and for movies also OUT/<name>-<frame>.png for every frame.\n"
      "  --preset NAME   the preset (default: the one the service takes for the algorithm setting)\n"
      "  --algorithm N   the webcam settings' Algorithm for the default preset (default 0)\n"
      "  --quality N     the quality level, 0 to 100 (default: the service's default)\n"
      "  --frames N      frames a picture is held (default 60)\n"
      "  --move PX       a held picture moves PX pixels a frame, right and back (default 0)\n"
      "  --replace       the matte of a replaced background (default: of the blurred background)\n"
      "  --set KEY=VALUE changes a setting of the preset first (a \"Custom\" key, or a top-level\n"
      "                  one such as MaxPixels); repeatable\n"
      "  --out DIR       where the mattes go (default: the current folder)\n"
      "  --time          prints the engine's time of every frame (wall and processor milliseconds)\n"
      "  --debug         also writes the engine's debug view of the last frame (the view the setting\n"
      "                  \"bgDebug\" names) as OUT/<name>-debug.png\n",
      inTo);
}

bool ParseInt(const char* inText, int inLowest, int inHighest, int& outValue) {
  if (inText == nullptr || *inText == '\0') return false;
  char* end = nullptr;
  const long value = std::strtol(inText, &end, 10);
  if (*end != '\0' || value < inLowest || value > inHighest) return false;
  outValue = int(value);
  return true;
}

bool IsMovie(const fs::path& inPath) {
  std::string extension = inPath.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char inChar) { return char(std::tolower(inChar)); });
  return std::find(std::begin(kMovieExtensions), std::end(kMovieExtensions), extension) != std::end(kMovieExtensions);
}

// The face detectors read their models beside the program, as the service's do.
void CheckFaceModels() {
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
  for (const char* name : {vek::gfx::fdetector::kFaceModelFileName, vek::gfx::fdetector2::kCascadeFileNames[0],
                           vek::gfx::fdetector2::kCascadeFileNames[1]}) {
    if (!fs::exists(folder / name)) {
      std::fprintf(stderr,
                   "matte-quality: no %s beside the program (haar-convert makes it): the face detectors find no "
                   "face\n",
                   name);
    }
  }
}

// The first frames make the stages and start learning; the means leave them out.
constexpr int kWarmUpFrames = 5;

struct Timing {
  uint64_t mNetworkRunsBefore = vek::gfx::TensorLibraryNetwork::GetAnsweredRunCount();
  std::vector<double> mWall;
  std::vector<double> mProcessor;
  vek::tools::StageTimes mStages;
};

// The mean time of a frame after the warm-up, then the engine's scopes over the same frames.
void Report(const std::string& inName, Timing& ioTiming, const MatteRun& inRun) {
  const size_t frames = ioTiming.mWall.size();
  const size_t skip = std::min<size_t>(kWarmUpFrames, frames / 2);
  double wall = 0.0, processor = 0.0;
  for (size_t i = skip; i < frames; ++i) {
    wall += ioTiming.mWall[i];
    processor += ioTiming.mProcessor[i];
  }
  const double count = double(std::max<size_t>(1, frames - skip));
  lumora::PlayTime* engine = inRun.GetDriver().GetEngine();
  std::printf("%s: %zu frames at %dx%d, mean from frame %zu: %.2f ms wall, %.2f ms processor\n", inName.c_str(),
              frames, engine ? engine->GetWidth() : 0, engine ? engine->GetHeight() : 0, skip + 1, wall / count,
              processor / count);
  // A time is the preset's only when its network ran on the frames it timed.
  const uint64_t runs = vek::gfx::TensorLibraryNetwork::GetAnsweredRunCount() - ioTiming.mNetworkRunsBefore;
  if (inRun.UsesNetwork()) {
    std::printf("%s: person network runs %llu in %zu frames%s\n", inName.c_str(), static_cast<unsigned long long>(runs),
                frames, runs == 0 ? ": NOT RUN, the times above leave it out" : "");
  }
  // The scopes were recorded from the frame after the warm-up on.
  if (frames <= size_t(kWarmUpFrames)) return;
  for (const vek::tools::StageTimes::Scope& scope : ioTiming.mStages.Collect(int(frames) - kWarmUpFrames)) {
    const size_t slash = scope.mPath.rfind('/');
    const std::string name = slash == std::string::npos ? scope.mPath : scope.mPath.substr(slash + 1);
    std::printf("  %*s%-*s %7.2f ms\n", 2 * scope.mDepth, "", 40 - 2 * std::min(scope.mDepth, 10), name.c_str(),
                scope.mWallMs);
  }
}

bool Save(const vek::gfx::Image& inMatte, const fs::path& inPath) {
  if (vek::gfx::SaveImage(inMatte, vek::Path(vek::MBString(inPath.string().c_str())), nullptr)) return true;
  std::fprintf(stderr, "matte-quality: %s cannot be written\n", inPath.c_str());
  return false;
}

// One frame through the engine, timed.
void Frame(MatteRun& ioRun, const vek::gfx::Image& inFrame, int inIndex, bool inTime, const std::string& inName,
           Timing& ioTiming) {
  double wall = 0.0, processor = 0.0;
  if (inTime && inIndex == kWarmUpFrames) ioTiming.mStages.Start();
  ioRun.Step(inFrame, inIndex, wall, processor);
  ioTiming.mWall.push_back(wall);
  ioTiming.mProcessor.push_back(processor);
  if (inTime) std::printf("%s frame %d: %.2f ms wall, %.2f ms processor\n", inName.c_str(), inIndex + 1, wall, processor);
}

vek::gfx::Image MatteOrEmpty(const MatteRun& inRun, const vek::gfx::Image& inFrame, const std::string& inName) {
  vek::gfx::Image matte = inRun.FinalMatte(inFrame);
  if (matte.IsValid()) return matte;
  // No matte: the service shows the camera picture unchanged (blur) or nothing of the person.
  std::fprintf(stderr, "matte-quality: %s: the engine gave no matte\n", inName.c_str());
  vek::gfx::Image empty(inFrame.GetWidth(), inFrame.GetHeight(), vek::gfx::PixelFormat_UInt8);
  if (empty.IsValid()) empty.FillRect(0.0f, 0.0f, 0.0f, 1.0f);
  return empty;
}

// The debug view the engine drew on its last frame, when there is one.
void SaveDebugView(const MatteRun& inRun, const std::string& inName, const fs::path& inOut) {
  lumora::PlayTime* engine = inRun.GetDriver().GetEngine();
  lumora::PlayTimeContext* context = engine ? engine->GetContext() : nullptr;
  if (context && context->mDebugImage.IsValid()) {
    Save(context->mDebugImage, inOut / (inName + "-debug.png"));
  } else {
    std::fprintf(stderr, "matte-quality: %s: the engine drew no debug view\n", inName.c_str());
  }
}

int RunPicture(MatteRun& ioRun, const fs::path& inPath, int inFrames, int inMove, bool inTime, bool inDebug,
               const fs::path& inOut) {
  const std::string name = inPath.stem().string();
  // As the camera's frames reach the engine: in the service's output format.
  vek::gfx::Image picture;
  if (vek::gfx::LoadImage(picture, vek::Path(vek::MBString(inPath.string().c_str())))) {
    picture.ConvertTo(vek::gfx::PixelFormat_BGR, false);
  }
  if (!picture.IsValid() || picture.GetFormat() != vek::gfx::PixelFormat_BGR) {
    std::fprintf(stderr, "matte-quality: %s is not a picture that can be read\n", inPath.c_str());
    return kInputError;
  }
  if (!ioRun.Begin(picture.GetDescriptor())) {
    std::fprintf(stderr, "matte-quality: no engine could be made\n");
    return kInputError;
  }
  Timing timing;
  vek::gfx::Image frame = picture;
  for (int i = 0; i < inFrames; ++i) {
    frame = vek::tools::ShiftedPicture(picture, vek::tools::HeldPictureOffset(i, inFrames, inMove));
    Frame(ioRun, frame, i, inTime, name, timing);
  }
  if (inTime) Report(name, timing, ioRun);
  if (inDebug) SaveDebugView(ioRun, name, inOut);
  return Save(MatteOrEmpty(ioRun, frame, name), inOut / (name + ".png")) ? 0 : kInputError;
}

int RunMovie(MatteRun& ioRun, const fs::path& inPath, bool inTime, bool inDebug, const fs::path& inOut) {
  const std::string name = inPath.stem().string();
  vek::tools::MovieReader movie;
  std::string error;
  vek::gfx::Image frame;
  if (!movie.Open(inPath.string(), error) || !movie.Next(frame, error)) {
    std::fprintf(stderr, "matte-quality: %s cannot be decoded%s%s\n", inPath.c_str(), error.empty() ? "" : ": ",
                 error.c_str());
    return kInputError;
  }
  if (!ioRun.Begin(frame.GetDescriptor())) {
    std::fprintf(stderr, "matte-quality: no engine could be made\n");
    return kInputError;
  }
  Timing timing;
  vek::gfx::Image matte;
  int index = 0;
  do {
    Frame(ioRun, frame, index, inTime, name, timing);
    matte = MatteOrEmpty(ioRun, frame, name);
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "-%04d.png", index + 1);
    if (!Save(matte, inOut / (name + numbered))) return kInputError;
    ++index;
  } while (movie.Next(frame, error));
  if (!error.empty()) std::fprintf(stderr, "matte-quality: %s: %s after frame %d\n", inPath.c_str(), error.c_str(), index);
  if (inTime) Report(name, timing, ioRun);
  if (inDebug) SaveDebugView(ioRun, name, inOut);
  return Save(matte, inOut / (name + ".png")) ? 0 : kInputError;
}

}  // namespace

int main(int argc, char** argv) {
  MatteRunOptions options;
  int frames = 60;
  int move = 0;
  bool time = false;
  bool debug = false;
  fs::path out = ".";
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto refuse = [&](const char* inWhat) {
      std::fprintf(stderr, "matte-quality: %s %s\n", arg.c_str(), inWhat);
      return kUsageError;
    };
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--time") {
      time = true;
    } else if (arg == "--debug") {
      debug = true;
    } else if (arg == "--replace") {
      options.mReplace = true;
    } else if (arg == "--preset") {
      if (value == nullptr || *value == '\0') return refuse("needs a preset name");
      options.mPreset = value;
      ++i;
    } else if (arg == "--algorithm") {
      if (!ParseInt(value, 0, 100, options.mAlgorithm)) return refuse("needs a whole number from 0 to 100");
      ++i;
    } else if (arg == "--quality") {
      if (!ParseInt(value, 0, 100, options.mQuality)) return refuse("needs a whole number from 0 to 100");
      ++i;
    } else if (arg == "--frames") {
      if (!ParseInt(value, 1, kMaxFrames, frames)) return refuse("needs a whole number from 1 to 100000");
      ++i;
    } else if (arg == "--move") {
      if (!ParseInt(value, 0, kMaxMove, move)) return refuse("needs a whole number from 0 to 64");
      ++i;
    } else if (arg == "--out") {
      if (value == nullptr || *value == '\0') return refuse("needs a folder");
      out = value;
      ++i;
    } else if (arg == "--set") {
      const std::string change = value ? value : "";
      const size_t equals = change.find('=');
      if (equals == std::string::npos || equals == 0) return refuse("needs KEY=VALUE");
      options.mChanges.emplace_back(change.substr(0, equals), change.substr(equals + 1));
      ++i;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "matte-quality: unknown option %s\n", arg.c_str());
      PrintUsage(stderr);
      return kUsageError;
    } else {
      inputs.emplace_back(arg);
    }
  }
  if (inputs.empty()) {
    PrintUsage(stderr);
    return kUsageError;
  }

  MatteRun run;
  std::string error;
  if (!run.Prepare(options, error)) {
    std::fprintf(stderr, "matte-quality: %s\n", error.c_str());
    return kUsageError;
  }
  std::error_code made;
  fs::create_directories(out, made);
  if (!fs::is_directory(out)) {
    std::fprintf(stderr, "matte-quality: %s is not a folder that can be made\n", out.c_str());
    return kUsageError;
  }
  CheckFaceModels();
  // The worker pool as the service makes it: one worker per processor.
  vek::WorkerPool::Initialise(vek::Thread::kLowest);
  if (!run.GetNetworkFailure().empty()) {
    std::fprintf(stderr, "matte-quality: the preset's person network cannot run (%s): \"%s\" runs, as in the service\n",
                 run.GetNetworkFailure().c_str(), run.GetPresetName().c_str());
  }
  if (!run.GetPresetNetworkFailure().empty()) {
    // The engine would run the rest of the preset and clear the matte: a time of that is not the
    // preset's time.
    std::fprintf(stderr, "matte-quality: the person network of \"%s\" cannot run (%s)%s\n", run.GetPresetName().c_str(),
                 run.GetPresetNetworkFailure().c_str(),
                 time ? ": --time would leave it out, so nothing is timed" : ": its matte is empty");
    if (time) return kInputError;
  }
  if (time) std::printf("preset \"%s\" at quality %d\n", run.GetPresetName().c_str(), run.GetQuality());

  int result = 0;
  for (const fs::path& input : inputs) {
    const int status = IsMovie(input) ? RunMovie(run, input, time, debug, out)
                                     : RunPicture(run, input, frames, move, time, debug, out);
    if (status != 0) result = status;
  }
  return result;
}
