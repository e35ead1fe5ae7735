// make-composites --pictures DIR --masks DIR --out DIR: scenes with a known person matte for the
// matte quality tool. Each picture's person (its reference mask as alpha) is laid over backgrounds
// of the test data at 640x360, 1280x720 and 1920x1080, as it is and mirrored, turned, small and two
// side by side; OUT/<W>x<H>/<scene>.png is the frame and OUT/<W>x<H>/truth/<scene>.png its matte. A
// moving scene (crossing, coming nearer, standing still) goes to OUT/<W>x<H>/moving/NNNN.png with
// its truth as OUT/<W>x<H>/truth/moving-NNNN.png, as the matte quality tool names a movie's frames.
#include "tools/make-composites/Composites.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vek::tools::BackgroundLook;
using vek::tools::Layer;
using vek::tools::Person;
using vek::tools::Placement;
using vek::tools::Plane;

constexpr int kUsageError = 1;
constexpr int kInputError = 2;
constexpr double kFps = 30.0;

struct Background {
  const char* mName;
  const char* mFile;  // in the test data folder
  BackgroundLook mLook;
};

// Busy textures, colours like skin and clothes, a dark room, a bright window, a street.
const Background kBackgrounds[] = {
    {"busy", "opencv-doc/examples/data/baboon.jpg", {}},
    {"fruits", "opencv-doc/examples/data/fruits.jpg", {}},
    {"skin", "skimage/data/coffee.png", {}},
    {"dark", "opencv-doc/examples/data/home.jpg", {0.22, 0.0}},
    {"window", "opencv-doc/examples/data/aero3.jpg", {0.3, 175.0}},
    {"street", "opencv-doc/examples/data/building.jpg", {}},
};

struct Size {
  int mWidth;
  int mHeight;
};
const Size kSizes[] = {{640, 360}, {1280, 720}, {1920, 1080}};

void PrintUsage(std::FILE* inTo) {
  std::fputs(
      "usage: make-composites --pictures DIR --masks DIR --out DIR [options]\n"
      "Lays each picture's person (DIR/<name>.png of --masks as alpha) over backgrounds of the test data\n"
      "and writes the frames and their true mattes by frame size.\n"
      "  --data DIR          the test data folder (default: $VEK_TEST_DATA, else the cache folder\n"
      "                      scripts/install-deps fills)\n"
      "  --moving NAME       the picture of the moving scene (default: the first)\n"
      "  --moving-size WxH   the moving scene's frame size (default 640x360; 0x0 for none)\n"
      "  --seconds N         the moving scene's length at 30 frames a second (default 12)\n",
      inTo);
}

fs::path DataFolder() {
  if (const char* data = std::getenv("VEK_TEST_DATA"); data && *data) return data;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
    return fs::path(cache) / "lumora-vistaro" / "testdata";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".cache" / "lumora-vistaro" / "testdata";
}

// A picture as a plane of 3 (colour) or 1 (grey) channels; false when it cannot be read.
bool LoadPlane(const fs::path& inPath, int inChannels, Plane& outPlane) {
  vek::gfx::Image image;
  if (!vek::gfx::LoadImage(image, vek::Path(vek::MBString(inPath.string().c_str())))) return false;
  image.ConvertTo(inChannels == 3 ? vek::gfx::PixelFormat_RGB : vek::gfx::PixelFormat_UInt8, false);
  const int32_t want = inChannels == 3 ? vek::gfx::PixelFormat_RGB : vek::gfx::PixelFormat_UInt8;
  if (!image.IsValid() || image.GetFormat() != want) return false;
  outPlane = Plane(int(image.GetWidth()), int(image.GetHeight()), inChannels);
  for (int y = 0; y < outPlane.mHeight; ++y) {
    const uint8_t* row = image.GetRow(y);
    float* out = outPlane.At(0, y);
    for (int i = 0; i < outPlane.mWidth * inChannels; ++i) out[i] = row[i];
  }
  return true;
}

bool SavePlane(const Plane& inPlane, const fs::path& inPath) {
  vek::gfx::Image image(uint32_t(inPlane.mWidth), uint32_t(inPlane.mHeight),
                        inPlane.mChannels == 3 ? vek::gfx::PixelFormat_RGB : vek::gfx::PixelFormat_UInt8);
  if (!image.IsValid()) return false;
  for (int y = 0; y < inPlane.mHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    const float* in = inPlane.At(0, y);
    for (int i = 0; i < inPlane.mWidth * inPlane.mChannels; ++i)
      row[i] = uint8_t(std::lround(std::clamp(in[i], 0.0f, 255.0f)));
  }
  if (vek::gfx::SaveImage(image, vek::Path(vek::MBString(inPath.string().c_str())), nullptr)) return true;
  std::fprintf(stderr, "make-composites: %s cannot be written\n", inPath.c_str());
  return false;
}

bool WriteScene(const Plane& inBackground, const BackgroundLook& inLook, const std::vector<Layer>& inLayers,
                const Size& inSize, const fs::path& inFrame, const fs::path& inTruth) {
  Plane frame, truth;
  vek::tools::RenderScene(inBackground, inLook, inLayers, inSize.mWidth, inSize.mHeight, frame, truth);
  return SavePlane(frame, inFrame) && SavePlane(truth, inTruth);
}

bool ParseSize(const std::string& inText, Size& outSize) {
  int width = 0, height = 0;
  char tail = 0;
  if (std::sscanf(inText.c_str(), "%dx%d%c", &width, &height, &tail) != 2) return false;
  const bool none = width == 0 && height == 0;
  if (!none && (width < 16 || height < 16 || width > 7680 || height > 4320)) return false;
  outSize = {width, height};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path pictures, masks, out, data = DataFolder();
  std::string movingName;
  Size movingSize{640, 360};
  int seconds = 12;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto refuse = [&](const char* inWhat) {
      std::fprintf(stderr, "make-composites: %s %s\n", arg.c_str(), inWhat);
      return kUsageError;
    };
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    if (value == nullptr || *value == '\0') {
      if (arg.rfind("--", 0) == 0) return refuse("needs a value");
      std::fprintf(stderr, "make-composites: unexpected %s\n", arg.c_str());
      return kUsageError;
    }
    if (arg == "--pictures") {
      pictures = value;
    } else if (arg == "--masks") {
      masks = value;
    } else if (arg == "--out") {
      out = value;
    } else if (arg == "--data") {
      data = value;
    } else if (arg == "--moving") {
      movingName = value;
    } else if (arg == "--moving-size") {
      if (!ParseSize(value, movingSize)) return refuse("needs WxH, 16x16 to 7680x4320, or 0x0");
    } else if (arg == "--seconds") {
      char* end = nullptr;
      const long number = std::strtol(value, &end, 10);
      if (*end != '\0' || number < 1 || number > 60) return refuse("needs a whole number from 1 to 60");
      seconds = int(number);
    } else {
      std::fprintf(stderr, "make-composites: unknown option %s\n", arg.c_str());
      PrintUsage(stderr);
      return kUsageError;
    }
    ++i;
  }
  if (pictures.empty() || masks.empty() || out.empty()) {
    PrintUsage(stderr);
    return kUsageError;
  }

  // The people: every picture of the folder with its mask.
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(pictures, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (error || files.empty()) {
    std::fprintf(stderr, "make-composites: no pictures in %s\n", pictures.c_str());
    return kInputError;
  }
  std::vector<Person> people;
  for (const fs::path& file : files) {
    const fs::path maskFile = masks / (file.stem().string() + ".png");
    Plane colour, mask;
    if (!LoadPlane(file, 3, colour)) {
      std::fprintf(stderr, "make-composites: %s is not a picture that can be read\n", file.c_str());
      return kInputError;
    }
    if (!LoadPlane(maskFile, 1, mask)) {
      std::fprintf(stderr, "make-composites: %s (the mask of %s) cannot be read\n", maskFile.c_str(), file.c_str());
      return kInputError;
    }
    Person person;
    std::string why;
    if (!vek::tools::MakePerson(file.stem().string(), colour, mask, maskFile.string(), person, why)) {
      std::fprintf(stderr, "make-composites: %s\n", why.c_str());
      return kInputError;
    }
    people.push_back(std::move(person));
  }
  std::vector<Plane> backgrounds;
  for (const Background& background : kBackgrounds) {
    Plane plane;
    if (!LoadPlane(data / background.mFile, 3, plane)) {
      std::fprintf(stderr, "make-composites: the background %s cannot be read (scripts/install-deps fetches it)\n",
                   (data / background.mFile).c_str());
      return kInputError;
    }
    backgrounds.push_back(std::move(plane));
  }

  // The variants, each over the next background in turn, so every person meets every kind.
  struct Variant {
    const char* mName;
    std::vector<Placement> mPlaces;
  };
  const Variant variants[] = {
      {"mirrored", {{0.5, 0.9, 0.0, true}}},
      {"turned", {{0.5, 0.95, 9.0, false}}},
      {"small", {{0.4, 0.5, 0.0, false}}},
      {"two", {{0.27, 0.8, 0.0, false}, {0.73, 0.8, 0.0, true}}},
  };
  int written = 0;
  for (const Size& size : kSizes) {
    const fs::path folder = out / (std::to_string(size.mWidth) + "x" + std::to_string(size.mHeight));
    fs::create_directories(folder / "truth", error);
    if (error) {
      std::fprintf(stderr, "make-composites: %s cannot be made\n", (folder / "truth").c_str());
      return kUsageError;
    }
    for (size_t p = 0; p < people.size(); ++p) {
      for (size_t b = 0; b < std::size(kBackgrounds); ++b) {
        const std::string name = people[p].mName + "-" + kBackgrounds[b].mName;
        if (!WriteScene(backgrounds[b], kBackgrounds[b].mLook, {Layer{&people[p], Placement{}}}, size,
                        folder / (name + ".png"), folder / "truth" / (name + ".png")))
          return kInputError;
        ++written;
      }
      for (size_t v = 0; v < std::size(variants); ++v) {
        const size_t b = (p + v) % std::size(kBackgrounds);
        const std::string name = people[p].mName + "-" + variants[v].mName + "-" + kBackgrounds[b].mName;
        std::vector<Layer> layers;
        for (const Placement& place : variants[v].mPlaces) layers.push_back(Layer{&people[p], place});
        if (!WriteScene(backgrounds[b], kBackgrounds[b].mLook, layers, size, folder / (name + ".png"),
                        folder / "truth" / (name + ".png")))
          return kInputError;
        ++written;
      }
    }
  }

  if (movingSize.mWidth > 0) {
    const Person* mover = &people.front();
    if (!movingName.empty()) {
      const auto found = std::find_if(people.begin(), people.end(),
                                      [&](const Person& inPerson) { return inPerson.mName == movingName; });
      if (found == people.end()) {
        std::fprintf(stderr, "make-composites: no picture named %s for the moving scene\n", movingName.c_str());
        return kUsageError;
      }
      mover = &*found;
    }
    const fs::path folder = out / (std::to_string(movingSize.mWidth) + "x" + std::to_string(movingSize.mHeight));
    fs::create_directories(folder / "moving", error);
    fs::create_directories(folder / "truth", error);
    const size_t street = std::size(kBackgrounds) - 1;
    const int frames = int(seconds * kFps);
    for (int n = 0; n < frames; ++n) {
      char number[16];
      std::snprintf(number, sizeof number, "%04d", n + 1);
      const Placement place = vek::tools::MovingPlacement(n / kFps, double(seconds));
      if (!WriteScene(backgrounds[street], kBackgrounds[street].mLook, {Layer{mover, place}}, movingSize,
                      folder / "moving" / (std::string(number) + ".png"),
                      folder / "truth" / ("moving-" + std::string(number) + ".png")))
        return kInputError;
    }
    std::printf("moving scene of %s: %d frames in %s\n", mover->mName.c_str(), frames, (folder / "moving").c_str());
  }
  std::printf("%d scenes at %zu sizes in %s\n", written / int(std::size(kSizes)), std::size(kSizes), out.c_str());
  return 0;
}
