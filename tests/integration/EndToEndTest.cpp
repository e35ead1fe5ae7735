// The main job end to end, as scripts/run does it, on a machine root of the test's own: the
// registration of an installation, the driver host, the supervisor, the camera service with a
// generated camera, and two client applications streaming different formats at once. Afterwards
// nothing the test started may be left: no process, no shared-memory object, no socket.
#include <gtest/gtest.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ks/KsCameraList.h"
#include "platform/machine/MachineRoot.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ServiceControl.h"
#include "platform/sync/SectionView.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "tests/support/ChildProcess.h"
#include "platform/setupapi/DeviceNodes.h"
#include "tests/support/RunningSystem.h"
#include "vek/Registry.h"
#include "vek/SharedChangeCounter.h"
#include "vek/SharedMemoryInt.h"
#include "unit_webcam_service/service/StatusCard.h"
#include "vek/PixelFormat.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tools/vistaro-view/FrameImages.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestMovies.h"

namespace {

using vek::testing::SpawnProgram;
using vek::testing::SpawnProgramAs;
using vek::testing::WaitExit;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrames = 90;
constexpr int kFps = 30;
// Red and blue cells of 40 x 40 pixels, red at the top left.
constexpr const char* kCameraLocator = "gen://red,blue?cw=40&rh=40";

struct Rgb {
  int r, g, b;
};

using lumora::view::RgbImage;

Rgb At(const RgbImage& inImage, int inX, int inY) {
  const uint8_t* p = inImage.pixels.data() + (static_cast<size_t>(inY) * inImage.width + inX) * 3;
  return {p[0], p[1], p[2]};
}

bool Near(const Rgb& inColour, const Rgb& inExpected, int inTolerance) {
  return std::abs(inColour.r - inExpected.r) <= inTolerance && std::abs(inColour.g - inExpected.g) <= inTolerance &&
         std::abs(inColour.b - inExpected.b) <= inTolerance;
}

::testing::AssertionResult ShowsCheckerboard(const RgbImage& inPicture, int inTolerance) {
  if (inPicture.width != kWidth || inPicture.height != kHeight) {
    return ::testing::AssertionFailure() << "size " << inPicture.width << "x" << inPicture.height;
  }
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  // The centre of every cell: red where the cell's column and row add up to an even number.
  for (int row = 0; row < kHeight / 40; ++row) {
    for (int column = 0; column < kWidth / 40; ++column) {
      const Rgb colour = At(inPicture, column * 40 + 20, row * 40 + 20);
      const Rgb& expected = (row + column) % 2 == 0 ? red : blue;
      if (!Near(colour, expected, inTolerance)) {
        return ::testing::AssertionFailure() << "cell " << column << "," << row << " is " << colour.r << ","
                                             << colour.g << "," << colour.b;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// What one vistaro-view run received.
struct ViewRun {
  pid_t pid = -1;
  std::string output;  // its standard output
  std::string prefix;  // its image files
  int code = -1;
  std::string text;
  struct Frame {
    long long picture = 0;
    long long drops = 0;
    unsigned bytes = 0;
    long long time = 0;  // presentation time, 100-ns units
  };
  std::vector<Frame> frames;
  uid_t user = 0;  // another user to run as (with group), or 0 for the test's own
  gid_t group = 0;

  // Receives inFrames frames; the viewer waits generously for each, a loaded machine being slow.
  void Start(const std::string& inFormat, const std::string& inFolder, int inFrames = kFrames) {
    output = inFolder + "/" + inFormat + ".txt";
    prefix = inFolder + "/" + inFormat;
    const std::vector<std::string> arguments = {
        "--format", inFormat, "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "--fps",
        std::to_string(kFps), "--frames", std::to_string(inFrames), "--timeout", "20000", "--output", prefix};
    pid = user != 0 ? SpawnProgramAs(user, group, VISTARO_VIEW_PROGRAM, arguments, output.c_str())
                    : SpawnProgram(VISTARO_VIEW_PROGRAM, arguments, output.c_str());
  }
  void Finish() {
    code = WaitExit(pid, 120000);
    text.clear();
    frames.clear();
    std::ifstream in(output);
    std::string line;
    while (std::getline(in, line)) {
      text += line + "\n";
      long index = 0;
      Frame frame;
      if (std::sscanf(line.c_str(), "frame %ld: picture %lld drops %lld bytes %u time %lld", &index, &frame.picture,
                      &frame.drops, &frame.bytes, &frame.time) == 5 &&
          frame.bytes > 0) {
        frames.push_back(frame);
      }
    }
  }
  // The rate the service paced the frames at: its picture numbers over the driver's presentation
  // times, neither of which the frames a loaded machine drops change.
  double PacedRate() const {
    if (frames.size() < 2 || frames.back().time <= frames.front().time) return 0.0;
    return double(frames.back().picture - frames.front().picture) * 1e7 / double(frames.back().time - frames.front().time);
  }
};

class EndToEndTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(mSystem.TakeConsole()) << ReadText(mRoot.Path() + "/setup.txt"); }

  static std::string ReadText(const std::string& inPath) {
    std::ifstream in(inPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Short runs until the camera's picture shows (the black frame stands in while it opens).
  bool CameraShows() {
    const std::string warmUp = mRoot.Path() + "/warm-up";
    if (mkdir(warmUp.c_str(), 0700) != 0) return false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
         std::chrono::steady_clock::now() < deadline;) {
      ViewRun probe;
      probe.Start("bgr24", warmUp, 5);
      probe.Finish();
      RgbImage last;
      if (probe.code == 0 && lumora::view::ReadPng(probe.prefix + "-last.png", last) && ShowsCheckerboard(last, 2))
        return true;
    }
    return false;
  }

  // Short runs of a BGR24 client until the last frame of one is whole and meets the condition (a
  // loaded machine may take a while); that frame. A run that fails ends the wait.
  RgbImage ShortRunsUntil(ViewRun& ioRun, const std::function<bool(const RgbImage&)>& inDone) {
    RgbImage last;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
         std::chrono::steady_clock::now() < deadline;) {
      ioRun.Start("bgr24", mRoot.Path(), 5);
      ioRun.Finish();
      if (ioRun.code != 0 || !lumora::view::ReadPng(ioRun.prefix + "-last.png", last)) break;
      if (last.width == kWidth && last.height == kHeight && inDone(last)) break;
    }
    return last;
  }

  // What a removal must not leave of the installation: its folder, its menu folder, the family's key
  // and the uninstall entry (where the 32-bit installers and the installation manager keep them),
  // the camera service's record, a device node carrying the camera's hardware id, a copy of its
  // package in the driver store.
  std::vector<std::string> InstallationLeftovers() const {
    namespace registry = platform::registry;
    std::vector<std::string> left;
    for (const std::string folder : {"/drives/c/Program Files/Vek", "/share/applications/Vek"}) {
      if (access((mRoot.Path() + folder).c_str(), F_OK) == 0) left.push_back("folder " + folder);
    }
    const struct {
      const char16_t* mKey;
      registry::REGSAM mView;
    } keys[] = {{u"Software\\Vek", registry::KEY_WOW64_32KEY},
                {u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\LumoraVistaro", registry::KEY_WOW64_32KEY},
                {u"SYSTEM\\CurrentControlSet\\Services\\LumoraVistaroService", registry::KEY_WOW64_64KEY}};
    for (const auto& key : keys) {
      registry::HKEY opened = nullptr;
      if (registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, key.mKey, 0, registry::KEY_READ | key.mView, &opened) ==
          registry::ERROR_SUCCESS) {
        registry::RegCloseKey(opened);
        left.push_back("key HKLM\\" + registry::ToUtf8(key.mKey));
      }
    }
    for (const auto& node : CameraNodes()) left.push_back("device node " + registry::ToUtf8(node));
    for (const std::string& package : StoredPackages()) left.push_back("driver store " + package);
    return left;
  }

  // Every key and value of the machine's hive (both views: the 32-bit one lies under
  // Wow6432Node) and of this user's hive, as "HKLM\\key" and "HKLM\\key : value".
  static std::set<std::string> RegistryListing() {
    namespace registry = platform::registry;
    std::set<std::string> listing;
    std::function<void(registry::HKEY, const std::string&)> walk = [&](registry::HKEY inKey, const std::string& inPath) {
      listing.insert(inPath);
      char16_t name[512];
      for (uint32_t index = 0;; ++index) {
        uint32_t length = 512;
        if (registry::RegEnumValue(inKey, index, name, &length, nullptr, nullptr, nullptr) !=
            registry::ERROR_SUCCESS) {
          break;
        }
        listing.insert(inPath + " : " + registry::ToUtf8(std::u16string(name, length)));
      }
      for (uint32_t index = 0;; ++index) {
        uint32_t length = 512;
        if (registry::RegEnumKeyEx(inKey, index, name, &length) != registry::ERROR_SUCCESS) break;
        const std::u16string child(name, length);
        registry::HKEY opened = nullptr;
        if (registry::RegOpenKeyEx(inKey, child, 0, registry::KEY_READ | registry::KEY_WOW64_64KEY, &opened) ==
            registry::ERROR_SUCCESS) {
          walk(opened, inPath + "\\" + registry::ToUtf8(child));
          registry::RegCloseKey(opened);
        }
      }
    };
    registry::HKEY user = nullptr;
    if (registry::RegOpenCurrentUser(registry::KEY_READ, &user) == registry::ERROR_SUCCESS) {
      walk(user, "HKCU");
      registry::RegCloseKey(user);
    }
    walk(registry::HKEY_LOCAL_MACHINE, "HKLM");
    return listing;
  }

  // What the registry holds now that it did not hold in inBefore.
  static std::vector<std::string> RegistryAdditions(const std::set<std::string>& inBefore) {
    std::vector<std::string> added;
    for (const std::string& entry : RegistryListing()) {
      if (!inBefore.count(entry)) added.push_back(entry);
    }
    return added;
  }

  // The device nodes that carry the camera's hardware id.
  static std::vector<std::u16string> CameraNodes() {
    std::vector<std::u16string> nodes, camera;
    platform::setupapi::ListDeviceNodes(nodes);
    for (const auto& node : nodes) {
      for (const auto& id : platform::setupapi::ReadNodeTexts(node, platform::setupapi::kHardwareIdValue)) {
        if (id == u"SW\\{9E2DBAE3-C2E9-4F7C-AFA9-8DD49AC92626}") camera.push_back(node);
      }
    }
    return camera;
  }

  // The packages in the driver store (oemN.inf).
  std::vector<std::string> StoredPackages() const {
    std::vector<std::string> packages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(mRoot.Path() + "/drives/c/Windows/INF", error)) {
      if (entry.path().filename().string().rfind("oem", 0) == 0) packages.push_back(entry.path().string());
    }
    return packages;
  }

  // Stops the system: the service ran in one process and ended through its own stop, and nothing
  // the run started is left.
  void StopAndExpectClean() {
    mSystem.Stop();
    EXPECT_EQ(1u, mSystem.ServicePids().size());
    EXPECT_EQ(std::vector<std::string>{}, mSystem.ServiceFailures()) << mSystem.SupervisorLog();
    EXPECT_EQ(std::vector<std::string>{}, mSystem.Leftovers(mRoot.ShmPrefix()));
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::RunningSystem mSystem{mRoot.Path()};
};

TEST_F(EndToEndTest, TwoClientsReceiveTheGeneratedCameraInTheirFormatsAndTheRemovalLeavesNothing) {
  const std::set<std::string> registryBefore = RegistryListing();
  ASSERT_EQ(0, mSystem.Setup({"camera", kCameraLocator}));
  ASSERT_TRUE(mSystem.Start());
  ASSERT_TRUE(CameraShows());

  // The listing names each format the camera offers once, although the default size stands first
  // in the camera's list as well as in its place (and last).
  {
    const std::string listing = mRoot.Path() + "/list.txt";
    ASSERT_EQ(0, vek::testing::WaitExit(SpawnProgram(VISTARO_VIEW_PROGRAM, {"--list"}, listing.c_str()), 30000));
    std::ifstream in(listing);
    std::vector<std::string> formats;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("  format: ", 0) == 0) formats.push_back(line);
    EXPECT_EQ(1, std::count_if(formats.begin(), formats.end(),
                               [](const std::string& inLine) { return inLine.find("bgr24 640x360 ") != std::string::npos; }));
    std::vector<std::string> distinct = formats;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(distinct.end(), std::adjacent_find(distinct.begin(), distinct.end()));
    // Four formats of the thirteen sizes up to 1280x720, the bound while Width and Height are unset.
    EXPECT_EQ(4u * 13u, formats.size());
  }

  ViewRun bgr, yuy2;
  bgr.Start("bgr24", mRoot.Path());
  yuy2.Start("yuy2", mRoot.Path());
  bgr.Finish();
  yuy2.Finish();
  // The removal stops the service and the host while the supervisor still runs.
  EXPECT_EQ(0, mSystem.Uninstall()) << ReadText(mRoot.Path() + "/uninstall.txt");
  EXPECT_TRUE(vek::testing::WaitUntil([&] { return mSystem.HostPid() <= 0; }, 15000));
  mSystem.Stop();
  // The service ran in one process throughout and ended through its own stop (a crash just
  // before the stop leaves no second process, only its final status and the supervisor's log),
  // and nothing the run started is left; nor anything the installation made.
  EXPECT_EQ(1u, mSystem.ServicePids().size());
  EXPECT_EQ(std::vector<std::string>{}, mSystem.ServiceFailures()) << mSystem.SupervisorLog();
  EXPECT_EQ(std::vector<std::string>{}, mSystem.Leftovers(mRoot.ShmPrefix()));
  EXPECT_EQ(std::vector<std::string>{}, InstallationLeftovers());
  // No key or value of the installation or of the run is left in the registry: nothing added since
  // before the installation names the family, the product, the camera's device or their classes
  // (what else was added is the machine's: its hardware facts, the device tree's empty folders).
  std::vector<std::string> added = RegistryAdditions(registryBefore);
  std::erase_if(added, [](std::string inEntry) {
    for (char& c : inEntry) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* mark : {"vek", "lumora", "vistaro", "9e2dbae3", "1aa6220f", "778abfb2"}) {
      if (inEntry.find(mark) != std::string::npos) return false;
    }
    return true;
  });
  EXPECT_EQ(std::vector<std::string>{}, added);

  for (ViewRun* run : {&bgr, &yuy2}) {
    SCOPED_TRACE(run->output);
    ASSERT_EQ(0, run->code) << run->text;
    // Every frame it asked for, paced at 30 a second by the service's clock.
    EXPECT_EQ(size_t(kFrames), run->frames.size()) << run->text;
    EXPECT_GT(run->PacedRate(), 24.0) << run->text;
    EXPECT_LT(run->PacedRate(), 36.0) << run->text;
    // Picture numbers only increase, and the drop count grows by exactly the pictures skipped.
    for (size_t i = 1; i < run->frames.size(); ++i) {
      EXPECT_GT(run->frames[i].picture, run->frames[i - 1].picture) << "frame " << i;
      EXPECT_EQ(run->frames[i].drops - run->frames[i - 1].drops,
                run->frames[i].picture - run->frames[i - 1].picture - 1)
          << "frame " << i;
    }
    // The last frame shows the camera's picture.
    RgbImage last;
    ASSERT_TRUE(lumora::view::ReadPng(run->prefix + "-last.png", last));
    const int tolerance = run == &yuy2 ? 40 : 2;
    EXPECT_TRUE(ShowsCheckerboard(last, tolerance));
    RgbImage first;
    EXPECT_TRUE(lumora::view::ReadPng(run->prefix + "-first.png", first));
  }
  // Both clients were served whole frames of their own format.
  ASSERT_FALSE(bgr.frames.empty());
  ASSERT_FALSE(yuy2.frames.empty());
  EXPECT_EQ(unsigned(kWidth * kHeight * 3), bgr.frames.back().bytes);
  EXPECT_EQ(unsigned(kWidth * kHeight * 2), yuy2.frames.back().bytes);
}

TEST_F(EndToEndTest, ABlurredBackgroundMixesTheCellsWhereTheyMeet) {
  ASSERT_EQ(0, mSystem.Setup({"camera", kCameraLocator}));
  ASSERT_EQ(0, mSystem.Setup({"settings", "BlurBackground=1"}));
  ASSERT_TRUE(mSystem.Start());
  // Pixels of the last frame that are neither red nor blue (the camera has no others) and pixels
  // that are near black.
  const Rgb red{255, 0, 0}, blue{0, 0, 255}, black{0, 0, 0};
  const auto Count = [&](const RgbImage& inPicture, int& outMixed, int& outBlack) {
    outMixed = outBlack = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgb pixel = At(inPicture, x, y);
        if (Near(pixel, black, 16)) ++outBlack;
        if (!Near(pixel, red, 24) && !Near(pixel, blue, 24)) ++outMixed;
      }
    }
  };
  // Until the engine's frames arrive (black frames stand in while the camera opens).
  ViewRun bgr;
  int mixed = 0, blackPixels = 0;
  const RgbImage last = ShortRunsUntil(bgr, [&](const RgbImage& inLast) {
    Count(inLast, mixed, blackPixels);
    return blackPixels < kWidth * kHeight / 2;
  });
  StopAndExpectClean();
  // The benchmarks read how often the person network ran from the line each processing run ends
  // with; no model is registered on this root, so it never answered.
  EXPECT_NE(mSystem.SupervisorLog().find("Vistaro process: the person network answered 0 times in "),
            std::string::npos)
      << mSystem.SupervisorLog();

  ASSERT_EQ(0, bgr.code) << bgr.text;
  ASSERT_EQ(kWidth, last.width);
  ASSERT_EQ(kHeight, last.height);
  // Not black: most of the picture is the cells' colours. Not the camera's picture: the blur mixes
  // red and blue along the cells' edges.
  EXPECT_LT(blackPixels, kWidth * kHeight / 100);
  EXPECT_GT(mixed, kWidth * kHeight / 50);
}

TEST_F(EndToEndTest, WithoutACameraTheClientsGetTheNoWebcamCard) {
  // A camera locator that points nowhere: the card comes once 2 s passed without a camera.
  ASSERT_EQ(0, mSystem.Setup({"camera", ""}));
  ASSERT_TRUE(mSystem.Start());
  // The card as the service draws it on the master format (BGR at the clients' size); BGR24 frames
  // reach the client unchanged.
  vek::gfx::Image card(kWidth, kHeight, vek::gfx::PixelFormat_BGR);
  lumora::RenderStatusCard(card, vek::MBString("No webcam").Translate(), vek::MBString(), 401);
  const auto Differing = [&](const RgbImage& inPicture) {
    int differing = 0;
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* row = card.GetRow(y);
      for (int x = 0; x < kWidth; ++x) {
        const Rgb pixel = At(inPicture, x, y);
        if (pixel.r != row[3 * x + 2] || pixel.g != row[3 * x + 1] || pixel.b != row[3 * x]) ++differing;
      }
    }
    return differing;
  };
  // Until the card shows (a loaded machine may take longer than the 2 s).
  ViewRun bgr;
  const RgbImage last = ShortRunsUntil(bgr, [&](const RgbImage& inLast) { return Differing(inLast) == 0; });
  StopAndExpectClean();

  ASSERT_EQ(0, bgr.code) << bgr.text;
  ASSERT_EQ(kWidth, last.width);
  ASSERT_EQ(kHeight, last.height);
  EXPECT_EQ(0, Differing(last)) << "pixels unlike the \"No webcam\" card";
}

// The service's resident memory in kB, from /proc; 0 when it cannot be read.
long ResidentKb(pid_t inPid) {
  std::ifstream status("/proc/" + std::to_string(inPid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// A movie whose headers declare 16000 x 16000 frames gets the error card whether it plays through
// the media session (an .avi) or the Windows Media reader (an .asf), and no frame of that size is
// ever made: the service's memory stays within 50 MB of where it was.
TEST_F(EndToEndTest, AMovieDeclaringHugeFramesGetsTheErrorCardOnEveryPath) {
  const std::string huge = mRoot.Path() + "/huge";
  ASSERT_TRUE(vek::test::WriteGreyMovie(huge + ".avi", 64, 48, 4, 10, [](int) { return uint8_t(128); }));
  ASSERT_TRUE(vek::test::DeclareAviFrameSize(huge + ".avi", 16000, 16000));
  std::filesystem::copy_file(huge + ".avi", huge + ".asf");
  ASSERT_EQ(0, mSystem.Setup({"camera", kCameraLocator}));
  ASSERT_TRUE(mSystem.Start());
  ASSERT_TRUE(CameraShows());
  vek::gfx::Image card(kWidth, kHeight, vek::gfx::PixelFormat_BGR);
  lumora::RenderStatusCard(card, vek::MBString("Webcam error").Translate(), vek::MBString(), 403);
  const auto Differing = [&](const RgbImage& inPicture) {
    int differing = 0;
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* row = card.GetRow(y);
      for (int x = 0; x < kWidth; ++x) {
        const Rgb pixel = At(inPicture, x, y);
        if (pixel.r != row[3 * x + 2] || pixel.g != row[3 * x + 1] || pixel.b != row[3 * x]) ++differing;
      }
    }
    return differing;
  };
  const pid_t service = mSystem.ServicePid();
  for (const char* kind : {".avi", ".asf"}) {
    SCOPED_TRACE(kind);
    const long before = ResidentKb(service);
    ASSERT_GT(before, 0);
    ASSERT_EQ(0, mSystem.Setup({"camera", huge + kind}));
    ViewRun run;
    const RgbImage last = ShortRunsUntil(run, [&](const RgbImage& inLast) { return Differing(inLast) == 0; });
    ASSERT_EQ(0, run.code) << run.text;
    EXPECT_EQ(0, Differing(last)) << "pixels unlike the \"Webcam error\" card";
    EXPECT_LT(ResidentKb(service) - before, 50 * 1024);
  }
  StopAndExpectClean();
}

}  // namespace

// The same job on a system-wide root: the host, the supervisor and the service run as its owner,
// and the client is another user in the root's group. The member gets the camera's frames and may
// write its own settings and signal their change, but changes nothing of the machine's.
namespace {

constexpr uid_t kMember = 64123;
constexpr gid_t kGroup = 64123;

// What the member tried that went otherwise than it should; exit codes of the member's child.
enum MemberStep : int {
  kDropFailed = 100,
  kMachineHiveWritten,
  kMachineHiveFileWritable,
  kServiceRecordWritable,
  kServiceRecordUnreadable,
  kProgramFilesWritable,
  kNoFrameSection,
  kFrameSectionWritable,
  kFrameSectionUnreadable,
  kOwnHiveRefused,
  kOwnHiveShared,
};

bool DropToMember() { return setgroups(0, nullptr) == 0 && setgid(kGroup) == 0 && setuid(kMember) == 0; }

// The names of the root's global frame sections present in /dev/shm.
std::vector<std::string> FrameSections(const std::string& inShmPrefix) {
  std::vector<std::string> names;
  if (DIR* dir = opendir("/dev/shm")) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind(inShmPrefix + "g.000_VistaroOutput", 0) == 0) names.push_back("/" + name);
    }
    closedir(dir);
  }
  return names;
}

int ActAsMember(const std::string& inRoot, const std::string& inShmPrefix) {
  namespace reg = platform::registry;
  namespace sync = platform::sync;
  if (!DropToMember()) return kDropFailed;
  reg::HKEY key = nullptr;
  if (reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek\\Planted", {}, 0, reg::KEY_ALL_ACCESS, &key,
                          nullptr) != reg::ERROR_ACCESS_DENIED)
    return kMachineHiveWritten;
  const int hive = open((inRoot + "/registry/HKLM.db").c_str(), O_RDWR);
  if (hive >= 0 || errno != EACCES) return kMachineHiveFileWritable;
  // The service record: readable (its log and index stay for readers), never writable.
  constexpr std::u16string_view kRecord = u"SYSTEM\\CurrentControlSet\\Services\\LumoraVistaroService";
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kRecord, 0, reg::KEY_SET_VALUE, &key) != reg::ERROR_ACCESS_DENIED)
    return kServiceRecordWritable;
  char16_t image[512];
  uint32_t size = sizeof image;
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kRecord, 0, reg::KEY_READ, &key) != reg::ERROR_SUCCESS ||
      reg::RegQueryValueEx(key, u"ImagePath", nullptr, image, &size) != reg::ERROR_SUCCESS)
    return kServiceRecordUnreadable;
  reg::RegCloseKey(key);
  // The installation's files: neither changed nor added to.
  const std::string fileTypes = inRoot + "/inst/share/LumoraVistaro/FileTypes";
  const int planted = open((fileTypes + "/planted.lmav").c_str(), O_WRONLY | O_CREAT, 0644);
  DIR* dir = opendir(fileTypes.c_str());
  int existing = -1;
  while (const dirent* entry = dir ? readdir(dir) : nullptr) {
    if (entry->d_name[0] != '.') existing = open((fileTypes + "/" + entry->d_name).c_str(), O_WRONLY);
    if (existing >= 0) break;
  }
  if (dir) closedir(dir);
  if (planted >= 0 || existing >= 0) return kProgramFilesWritable;
  // Frame sections: read, never written, whichever way they are opened.
  const std::vector<std::string> sections = FrameSections(inShmPrefix);
  if (sections.empty()) return kNoFrameSection;
  for (const std::string& name : sections) {
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd >= 0 || errno != EACCES) return kFrameSectionWritable;
  }
  // And by the name the service gave it.
  const std::string global = "Global\\" + sections.front().substr(inShmPrefix.size() + 3);
  sync::Handle section;
  sync::SectionView view;
  if (sync::OpenSection(section, global, sync::SectionAccess::ReadWrite) != sync::kErrorAccessDenied)
    return kFrameSectionWritable;
  if (sync::OpenSection(section, global, sync::SectionAccess::Read) != sync::kSuccess ||
      view.Map(section, sync::SectionAccess::Read) != sync::kSuccess)
    return kFrameSectionUnreadable;
  // Its own settings: a hive of its own, for nobody else to read.
  const uint32_t value = 7;
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Vek\\Member", {}, 0, reg::KEY_ALL_ACCESS, &key,
                          nullptr) != reg::ERROR_SUCCESS ||
      reg::RegSetValueEx(key, u"Value", reg::REG_DWORD, &value, 4) != reg::ERROR_SUCCESS)
    return kOwnHiveRefused;
  reg::RegCloseKey(key);
  struct stat st {};
  if (stat((inRoot + "/registry/users/" + std::to_string(kMember) + "/hive.db").c_str(), &st) != 0 ||
      st.st_uid != kMember || (st.st_mode & 0077) != 0)
    return kOwnHiveShared;
  // A settings change reaches the service.
  vek::SharedChangeCounter counter("WebcamSettingsChangeID");
  counter.Increment();
  return 0;
}

class SharedRootEndToEndTest : public EndToEndTest {
protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a system root and run a client as another user";
    ASSERT_EQ(0, platform::machine::CreateSystemRoot(mRoot.Path(), kGroup));
    EndToEndTest::SetUp();
  }
};

TEST_F(SharedRootEndToEndTest, AMemberOfTheGroupUsesTheCameraButChangesNothingOfTheMachine) {
  ASSERT_EQ(0, mSystem.Setup({"camera", kCameraLocator}));
  ASSERT_TRUE(mSystem.Start()) << mSystem.SupervisorLog();
  ASSERT_TRUE(CameraShows());
  // The settings counter as the service made it, marked so that a change shows.
  auto global = std::make_unique<vek::SharedMemoryInt>();
  ASSERT_TRUE(vek::testing::WaitUntil([&] { return global->Open("WebcamSettingsChangeID", true, false); }, 15000));
  global->SetValue(1000);

  const std::string folder = mRoot.Path() + "/member";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chown(folder.c_str(), kMember, kGroup), 0);
  ViewRun bgr;
  bgr.user = kMember;
  bgr.group = kGroup;
  bgr.Start("bgr24", folder);
  // While it streams the frame sections exist: what else the member may and may not do.
  ASSERT_TRUE(vek::testing::WaitUntil([&] { return !FrameSections(mRoot.ShmPrefix()).empty(); }, 15000));
  const std::string root = mRoot.Path(), prefix = mRoot.ShmPrefix();
  vek::testing::ChildProcess member([&] { return ActAsMember(root, prefix); });
  EXPECT_EQ(0, member.Wait(20000));
  EXPECT_NE(1000u, global->GetValue()) << "the member's settings change did not arrive";
  global.reset();
  bgr.Finish();
  mSystem.Stop();
  EXPECT_EQ(std::vector<std::string>{}, mSystem.ServiceFailures()) << mSystem.SupervisorLog();
  EXPECT_EQ(std::vector<std::string>{}, mSystem.Leftovers(mRoot.ShmPrefix()));

  // The member was served every frame it asked for (the pace is the per-user runs' to check).
  ASSERT_EQ(0, bgr.code) << bgr.text;
  EXPECT_EQ(size_t(kFrames), bgr.frames.size()) << bgr.text;
  RgbImage last;
  ASSERT_TRUE(lumora::view::ReadPng(bgr.prefix + "-last.png", last));
  EXPECT_TRUE(ShowsCheckerboard(last, 2));
  ASSERT_FALSE(bgr.frames.empty());
  EXPECT_EQ(unsigned(kWidth * kHeight * 3), bgr.frames.back().bytes);
}

// What the installer leaves on the root: the installation's files, its registration in both views,
// the camera's page, one device node carrying the camera's hardware id and one copy of its package
// in the driver store. Run over an installation (everything running) it updates: one node still,
// one copy, and the camera comes back.
TEST_F(EndToEndTest, TheInstallerInstallsTheSystemAndInstallingAgainUpdatesItWithOneDeviceNode) {
  ASSERT_EQ(0, mSystem.Setup({"camera", kCameraLocator}));
  ASSERT_TRUE(mSystem.Start()) << ReadText(mRoot.Path() + "/installer.txt");
  const std::string installed = mRoot.Path() + "/drives/c/Program Files/Vek";
  for (const char* file : {"bin/LumoraVistaroService", "bin/LumoraVistaro", "bin/LumoraVistaro.inf", "bin/vistaro-view",
                           "lib/libVekNSIS.so", "lib/libLumoraVistaroKSProxyPlugin.so", "share/Vek/VekInstallerUtils64",
                           "share/Vek/VekMUI.strings", "share/LumoraVistaro/FileTypes/generated.lmav"}) {
    EXPECT_EQ(0, access((installed + "/" + file).c_str(), R_OK)) << file;
  }
  for (int view : {1, 2}) {
    EXPECT_EQ("C:\\Program Files\\Vek\\share\\Vek",
              vek::RegistryGetString(1, vek::MBString("Software\\Vek\\InstallCommon"), false, view)) << view;
    EXPECT_EQ("C:\\Program Files\\Vek\\lib\\libVekMUI.so",
              vek::RegistryGetString(1, vek::MBString("Software\\Vek\\Dlls\\VekMUI"), false, view)) << view;
  }
  EXPECT_EQ("Vekmont Imaging",
            vek::RegistryGetString(
                1, vek::MBString("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\LumoraVistaro\\Publisher"), false, 1));
  // The entry's command runs the installed removal, its program quoted for the blank in its path.
  EXPECT_EQ("\"C:\\Program Files\\Vek\\bin\\VekInstallManager\" -uninstall",
            vek::RegistryGetString(
                1, vek::MBString("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\LumoraVistaro\\UninstallString"),
                false, 1));
  EXPECT_EQ(0, access((installed + "/bin/VekInstallManager").c_str(), X_OK));
  const auto expectPage = [&] {
    EXPECT_EQ(installed + "/lib/libLumoraVistaroKSProxyPlugin.so",
              std::filesystem::weakly_canonical(vek::RegistryGetString(
                  4, vek::MBString("CLSID\\{1AA6220F-E965-41C1-BE79-5F5E0BD737CA}\\InprocServer32\\"), false, 2)).string());
    EXPECT_GT(vek::RegistryGetValueSize(vek::MBString("SYSTEM\\CurrentControlSet\\Services\\Vek"),
                                        vek::MBString("PropertyPages"), 3, 2),
              2);
  };
  expectPage();
  const std::vector<std::u16string> nodes = CameraNodes();
  EXPECT_EQ(1u, nodes.size());
  EXPECT_EQ(1u, StoredPackages().size());
  ASSERT_TRUE(CameraShows());

  // The same node, updated rather than made again; the package's copy it replaced took nothing
  // of the registration with it.
  ASSERT_TRUE(mSystem.Start()) << ReadText(mRoot.Path() + "/installer.txt");
  EXPECT_EQ(nodes, CameraNodes());
  EXPECT_EQ(1u, StoredPackages().size());
  expectPage();
  std::filesystem::remove_all(mRoot.Path() + "/warm-up");
  EXPECT_TRUE(CameraShows());

  // The update stopped and started the service: a second process, both ended through their stops.
  mSystem.Stop();
  EXPECT_EQ(std::vector<std::string>{}, mSystem.ServiceFailures()) << mSystem.SupervisorLog();
  EXPECT_EQ(std::vector<std::string>{}, mSystem.Leftovers(mRoot.ShmPrefix()));
}

// A per-user root is its user's machine: another user cannot even look into it.
TEST_F(EndToEndTest, APerUserRootRefusesEveryOtherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  ASSERT_TRUE(mSystem.Start());
  vek::testing::ChildProcess stranger([] {
    if (!DropToMember()) return 100;
    if (platform::machine::EnsureRoot() != EACCES) return 1;
    if (!platform::ks::ListVideoInputCameras().empty()) return 2;
    platform::scm::SC_HANDLE manager = nullptr;
    if (platform::scm::OpenSCManager(platform::scm::SC_MANAGER_CONNECT, &manager) == platform::scm::NO_ERROR) return 3;
    platform::registry::HKEY key = nullptr;
    if (platform::registry::RegOpenKeyEx(platform::registry::HKEY_LOCAL_MACHINE, u"SYSTEM", 0,
                                         platform::registry::KEY_READ, &key) == platform::registry::ERROR_SUCCESS)
      return 4;
    return 0;
  });
  EXPECT_EQ(0, stranger.Wait(20000));
  mSystem.Stop();
}

}  // namespace
