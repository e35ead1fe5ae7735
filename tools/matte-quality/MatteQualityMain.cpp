// matte-quality [options] PICTURE|MOVIE...: runs the camera service's engine on pictures (each held
// for a number of frames, as a still camera shows it) or movies (every frame), as the service runs
// it, and writes the person matte the composite would use as an 8-bit grey PNG per input.
#include "tools/matte-quality/MatteRun.h"
#include "tools/matte-quality/MatteScore.h"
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
      "frame; a folder of pictures is a movie of them in name order) as the service runs it, and writes the person matte its composite uses, an 8-bit grey PNG\n"
      "(255 = person): OUT/<name>.png, and for movies also OUT/<name>-<frame>.png for every frame.\n"
      "  --preset NAME   the preset (default: the one the service takes for the algorithm setting)\n"
      "  --algorithm N   the webcam settings' Algorithm for the default preset (default 0)\n"
      "  --quality N     the quality level, 0 to 100 (default: the service's default)\n"
      "  --frames N      frames a picture is held (default 60)\n"
      "  --move PX       a held picture moves PX pixels a frame, right and back (default 0)\n"
      "  --replace       the matte of a replaced background (default: of the blurred background)\n"
      "  --tensor-library FILE  the person network's library (lib<name>.so; default: the one the\n"
      "                  machine root records, as the service finds it)\n"
      "  --model FILE    the person network's model file (default: the one the machine root records)\n"
      "  --network-mask  writes the engine's own matte at its processing size stretched bilinearly to\n"
      "                  the frame (the preset's up-scaling off) instead of the composite's\n"
      "  --truth DIR     scores each matte against DIR/<name>.png (a movie's frames against\n"
      "                  DIR/<name>-NNNN.png): IoU, MAD, boundary F within 3 px and within 3 px per\n"
      "                  360 rows, and for movies the change between frames in a 5 px band around\n"
      "                  the true outline beside the truth's own; then the means\n"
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


bool LoadFrame(const fs::path& inPath, vek::gfx::Image& outFrame);

// The scores of one run, summed for the means.
struct Scores {
  double mIoU = 0.0, mMad = 0.0, mBoundaryF = 0.0, mBoundaryFScaled = 0.0;
  double mFrameChange = 0.0, mBandChange = 0.0, mTruthBandChange = 0.0;
  int mCount = 0, mChanges = 0;

  void Add(const vek::tools::MatteScore& inScore) {
    mIoU += inScore.mIoU;
    mMad += inScore.mMad;
    mBoundaryF += inScore.mBoundaryF;
    mBoundaryFScaled += inScore.mBoundaryFScaled;
    ++mCount;
  }
  void Add(const Scores& inOther) {
    mIoU += inOther.mIoU;
    mMad += inOther.mMad;
    mBoundaryF += inOther.mBoundaryF;
    mBoundaryFScaled += inOther.mBoundaryFScaled;
    mCount += inOther.mCount;
    mFrameChange += inOther.mFrameChange;
    mBandChange += inOther.mBandChange;
    mTruthBandChange += inOther.mTruthBandChange;
    mChanges += inOther.mChanges;
  }
  void Print(const std::string& inWhat) const {
    if (mCount == 0) return;
    const double n = mCount;
    std::printf("%s: IoU %.4f MAD %.4f BF@3px %.4f BF@scaled %.4f", inWhat.c_str(), mIoU / n, mMad / n,
                mBoundaryF / n, mBoundaryFScaled / n);
    if (mChanges > 0)
      std::printf(" change %.4f edge-band change %.4f (truth %.4f)", mFrameChange / mChanges, mBandChange / mChanges,
                  mTruthBandChange / mChanges);
    std::printf("\n");
  }
};

// A truth mask for a frame: "UInt8" of the frame's size with a person; else a message naming the
// file and false, and nothing is scored.
bool LoadTruth(const fs::path& inPath, const vek::gfx::Image& inFrame, vek::gfx::Image& outTruth) {
  outTruth = vek::gfx::Image();
  if (!vek::gfx::LoadImage(outTruth, vek::Path(vek::MBString(inPath.string().c_str())))) {
    std::fprintf(stderr, "matte-quality: the truth %s cannot be read\n", inPath.c_str());
    return false;
  }
  outTruth.ConvertTo(vek::gfx::PixelFormat_UInt8, false);
  if (!outTruth.IsValid() || outTruth.GetFormat() != vek::gfx::PixelFormat_UInt8) {
    std::fprintf(stderr, "matte-quality: the truth %s is not a grey picture\n", inPath.c_str());
    return false;
  }
  if (outTruth.GetWidth() != inFrame.GetWidth() || outTruth.GetHeight() != inFrame.GetHeight()) {
    std::fprintf(stderr, "matte-quality: the truth %s is %ux%u, its frame %ux%u: not scored\n", inPath.c_str(),
                 outTruth.GetWidth(), outTruth.GetHeight(), inFrame.GetWidth(), inFrame.GetHeight());
    return false;
  }
  bool person = false;
  for (uint32_t y = 0; y < outTruth.GetHeight() && !person; ++y) {
    const uint8_t* row = outTruth.GetRow(int(y));
    person = std::any_of(row, row + outTruth.GetWidth(), [](uint8_t inValue) { return inValue >= 128; });
  }
  if (!person) {
    std::fprintf(stderr, "matte-quality: the truth %s shows no person: not scored\n", inPath.c_str());
    return false;
  }
  return true;
}

int RunPicture(MatteRun& ioRun, const fs::path& inPath, int inFrames, int inMove, bool inTime, bool inDebug,
               const fs::path& inOut, const fs::path& inTruth, Scores& ioScores) {
  const std::string name = inPath.stem().string();
  // As the camera's frames reach the engine: in the service's output format.
  vek::gfx::Image picture;
  if (!LoadFrame(inPath, picture)) {
    std::fprintf(stderr, "matte-quality: %s is not a picture that can be read\n", inPath.c_str());
    return kInputError;
  }
  vek::gfx::Image truth;
  if (!inTruth.empty() && !LoadTruth(inTruth / (name + ".png"), picture, truth)) return kInputError;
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
  const vek::gfx::Image matte = MatteOrEmpty(ioRun, frame, name);
  if (!Save(matte, inOut / (name + ".png"))) return kInputError;
  vek::tools::MatteScore score;
  if (truth.IsValid() && vek::tools::ScoreMatte(truth, matte, score)) {
    std::printf("%s %ux%u: IoU %.4f MAD %.4f BF@3px %.4f BF@%dpx %.4f\n", name.c_str(), frame.GetWidth(),
                frame.GetHeight(), score.mIoU, score.mMad, score.mBoundaryF, score.mScaledTolerance,
                score.mBoundaryFScaled);
    ioScores.Add(score);
  }
  return 0;
}

// A camera picture as the engine takes it, in the service's output format; false when unreadable.
bool LoadFrame(const fs::path& inPath, vek::gfx::Image& outFrame) {
  outFrame = vek::gfx::Image();
  if (vek::gfx::LoadImage(outFrame, vek::Path(vek::MBString(inPath.string().c_str()))))
    outFrame.ConvertTo(vek::gfx::PixelFormat_BGR, false);
  return outFrame.IsValid() && outFrame.GetFormat() == vek::gfx::PixelFormat_BGR;
}

// A movie's frames: from the file's decoder, or the pictures of a folder in name order.
class Frames {
public:
  bool Open(const fs::path& inPath, std::string& outError) {
    if (!fs::is_directory(inPath)) return mMovie.Open(inPath.string(), outError);
    mFolder = true;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(inPath, error))
      if (entry.is_regular_file()) mFiles.push_back(entry.path());
    std::sort(mFiles.begin(), mFiles.end());
    if (error || mFiles.empty()) outError = "the folder holds no pictures";
    return !mFiles.empty();
  }
  bool Next(vek::gfx::Image& outFrame, std::string& outError) {
    if (!mFolder) return mMovie.Next(outFrame, outError);
    if (mNext >= mFiles.size()) return false;
    const fs::path& file = mFiles[mNext++];
    if (LoadFrame(file, outFrame)) return true;
    outError = file.string() + " is not a picture that can be read";
    return false;
  }

private:
  vek::tools::MovieReader mMovie;
  bool mFolder = false;
  std::vector<fs::path> mFiles;
  size_t mNext = 0;
};

int RunMovie(MatteRun& ioRun, const fs::path& inPath, bool inTime, bool inDebug, const fs::path& inOut,
             const fs::path& inTruth, Scores& ioScores) {
  const std::string name = (inPath.has_filename() ? inPath : inPath.parent_path()).stem().string();
  Frames movie;
  std::string error;
  vek::gfx::Image frame;
  if (!movie.Open(inPath, error) || !movie.Next(frame, error)) {
    std::fprintf(stderr, "matte-quality: %s cannot be decoded%s%s\n", inPath.c_str(), error.empty() ? "" : ": ",
                 error.c_str());
    return kInputError;
  }
  if (!ioRun.Begin(frame.GetDescriptor())) {
    std::fprintf(stderr, "matte-quality: no engine could be made\n");
    return kInputError;
  }
  Timing timing;
  Scores scores;
  vek::gfx::Image matte, truth, previousMatte, previousTruth;
  int index = 0;
  do {
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "-%04d", index + 1);
    // A frame whose truth is missing or wrong ends the movie's scoring: nothing half scored.
    if (!inTruth.empty() && !LoadTruth(inTruth / (name + numbered + ".png"), frame, truth)) return kInputError;
    Frame(ioRun, frame, index, inTime, name, timing);
    matte = MatteOrEmpty(ioRun, frame, name);
    if (!Save(matte, inOut / (name + numbered + ".png"))) return kInputError;
    vek::tools::MatteScore score;
    if (truth.IsValid() && vek::tools::ScoreMatte(truth, matte, score)) {
      scores.Add(score);
      double frameChange = 0.0, bandChange = 0.0, truthFrameChange = 0.0, truthBandChange = 0.0;
      if (previousMatte.IsValid() && vek::tools::MatteChange(truth, previousMatte, matte, frameChange, bandChange) &&
          vek::tools::MatteChange(truth, previousTruth, truth, truthFrameChange, truthBandChange)) {
        scores.mFrameChange += frameChange;
        scores.mBandChange += bandChange;
        scores.mTruthBandChange += truthBandChange;
        ++scores.mChanges;
      }
      previousMatte = matte;
      previousTruth = truth;
    }
    ++index;
  } while (movie.Next(frame, error));
  if (!error.empty()) std::fprintf(stderr, "matte-quality: %s: %s after frame %d\n", inPath.c_str(), error.c_str(), index);
  if (inTime) Report(name, timing, ioRun);
  if (inDebug) SaveDebugView(ioRun, name, inOut);
  if (!Save(matte, inOut / (name + ".png"))) return kInputError;
  if (scores.mCount > 0) {
    scores.Print(name + " " + std::to_string(frame.GetWidth()) + "x" + std::to_string(frame.GetHeight()) + ", " +
                 std::to_string(scores.mCount) + " frames");
    ioScores.Add(scores);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  MatteRunOptions options;
  int frames = 60;
  int move = 0;
  bool time = false;
  bool debug = false;
  fs::path out = ".";
  fs::path truth;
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
    } else if (arg == "--network-mask") {
      options.mNetworkMask = true;
    } else if (arg == "--truth") {
      if (value == nullptr || *value == '\0' || !fs::is_directory(value)) return refuse("needs a folder of truth masks");
      truth = value;
      ++i;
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
    } else if (arg == "--tensor-library" || arg == "--model") {
      if (value == nullptr || *value == '\0') return refuse("needs a file");
      (arg == "--model" ? options.mModel : options.mTensorLibrary) = value;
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
  Scores scores;
  for (const fs::path& input : inputs) {
    const int status = IsMovie(input) || fs::is_directory(input)
                           ? RunMovie(run, input, time, debug, out, truth, scores)
                           : RunPicture(run, input, frames, move, time, debug, out, truth, scores);
    if (status != 0) result = status;
  }
  if (scores.mCount > 0) scores.Print("mean of " + std::to_string(scores.mCount) + " scored");
  return result;
}
