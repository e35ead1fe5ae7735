// vistaro-setup: what scripts/run and the installer need besides the installer's own steps.
//   vistaro-setup root              makes sure the machine root exists; prints it and its
//                                   shared-memory prefix
//   vistaro-setup machine-keys      makes the machine's keys (the installer runs it)
//   vistaro-setup person-model PREFIX
//                                   fetches, converts and records the person model of the
//                                   installation in PREFIX
//   vistaro-setup console           makes sure the service reads this user's settings
//   vistaro-setup camera LOCATOR    sets this user's camera (the webcam settings' ForegroundURI),
//                                   shown as it is (no background replacement or blur)
//   vistaro-setup settings NAME=VALUE...
//                                   sets values of this user's webcam settings
//   vistaro-setup check NAME=VALUE...
//                                   checks values as settings would store them, storing nothing
//   vistaro-setup test-camera NAME  adds a test-pattern camera named NAME (for machines without
//                                   a camera): colour bars in YUY2 and MJPG
//   vistaro-setup test-depth-camera NAME
//                                   adds a test depth camera (IntelPXC:// opens it): colour
//                                   bars with a person near the camera, its depth and mask
//   vistaro-setup cameras [--v4l2 FOLDER] [LOCATOR]
//                                   lists the cameras capture locators open; with a capture
//                                   locator (or IntelPXC://NAME, a depth camera), says which one it
//                                   opens (exit code 2: none, with the list)
//   vistaro-setup offer             prints the formats and sizes the camera offers vistaro-view
//   vistaro-setup status CODE...    prints the name and meaning of result codes
// Exit codes: 0 done, 1 bad command line or a refused value, 2 failed.

#include <cerrno>
#include <climits>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/MachineRoot.h"
#include "platform/realsense/RealSenseRuntime.h"
#include "tools/status-names/StatusNames.h"
#include "tools/vistaro-setup/CameraChoice.h"
#include "tools/vistaro-setup/PersonModel.h"
#include "tools/vistaro-setup/Registration.h"
#include "unit_webcam_service/service/OutputFormatTables.h"
#include "unit_webcam_service/sources/DepthCameraNames.h"

#include <memory>
#include <strings.h>

namespace {

void PrintUsage(FILE* inTo = stderr) {
  std::fprintf(inTo,
               "usage: vistaro-setup root | machine-keys | person-model PREFIX | console | camera LOCATOR\n"
               "                     | settings NAME=VALUE... | check NAME=VALUE...\n"
               "                     | test-camera NAME | test-depth-camera NAME | cameras [--v4l2 FOLDER] [LOCATOR] | offer | status CODE...\n"
               "  root             make sure the machine root exists; print it and its shared-memory prefix\n"
               "  machine-keys     make the machine's keys (the installer runs it)\n"
               "  person-model PREFIX\n"
               "                   fetch, convert and record the person model of the installation in PREFIX\n"
               "  console          make sure the service reads your webcam settings\n"
               "  camera LOCATOR   set your camera, shown as it is (no blurred or replaced background):\n"
               "                     capture:            the first camera of the machine\n"
               "                     capture://NAME      the camera whose name or device path best matches NAME\n"
               "                                         (vistaro-setup cameras lists them)\n"
               "                     FILE                a movie (avi, mp4, m4v, mov, mkv, webm, mpg, ts, wmv),\n"
               "                                         played in a loop\n"
               "                     PHOTO               a photo (png, jpg, jpeg, jps, mpo, bmp, tga, tif, tiff,\n"
               "                                         ppm, pnm, ...) or a model file (lumorashelfcast), still\n"
               "                     gen://COLOUR        one colour; gen://C1,C2?cw=N&rh=N a checkerboard\n"
               "                     shm://NAME          a picture another program writes into shared memory\n"
               "                     window://TITLE      a window\n"
               "                     \"\"                  no camera (the \"No webcam\" card)\n"
               "  settings NAME=VALUE...\n"
               "                   set values of your webcam settings (ForegroundURI, ReplaceBackground,\n"
               "                   BackgroundURI, BlurBackground, SmartBlurRadius, FPS, Width, Height, ...)\n"
               "                   and of recording (ExperimentalMode, CapturePath, CapturePrefix,\n"
               "                   CaptureMemoryLimit, CaptureThreadCount); paths are made absolute, and an\n"
               "                   unknown colour, a background that is no readable movie or a value out of\n"
               "                   range is refused (exit code 1)\n"
               "  check NAME=VALUE...\n"
               "                   check values as settings would store them (exit code 1: refused); store nothing\n"
               "  test-camera NAME add a camera named NAME that shows colour bars (YUY2 and MJPG, 1280x720 and\n"
               "                   640x480 at 30 fps), for machines without a camera: capture://NAME opens it\n"
               "  test-depth-camera NAME\n"
               "                   add a depth camera named NAME that shows colour bars with a person swaying in\n"
               "                   front of them, near the camera in its depth picture: IntelPXC://NAME opens it\n"
               "                   and the service runs its depth preset\n"
               "  cameras [--v4l2 FOLDER] [LOCATOR]\n"
               "                   list the cameras capture: locators open (the V4L2 cameras of FOLDER, /dev by\n"
               "                   default, and the test cameras); with a capture locator, say which camera it\n"
               "                   opens, or that none matches (exit code 2)\n"
               "  offer            print the formats and the frame sizes the camera offers vistaro-view now (up\n"
               "                   to the webcam settings' Width x Height, 1280x720 when they are not set) and\n"
               "                   every size it can offer\n"
               "  status CODE...   print the name and meaning of result codes: 0x... for a status or HRESULT, a\n"
               "                   decimal number for a system error\n");
}

// The scripted depth-camera runtime beside this program: lib/ of an installation, or its own build
// folder in a build tree.
std::string TestDepthRuntimePath() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  self[length] = '\0';
  std::string folder(self);
  folder.erase(folder.rfind('/'));
  for (const char* candidate : {"/../lib/libVekTestDepthRuntime.so", "/../test-depth-camera/libVekTestDepthRuntime.so"}) {
    char resolved[PATH_MAX];
    if (realpath((folder + candidate).c_str(), resolved) != nullptr) return resolved;
  }
  return {};
}

std::string SizeText(int32_t inWidth, int32_t inHeight) { return std::to_string(inWidth) + "x" + std::to_string(inHeight); }

}  // namespace

int main(int inCount, char** inArguments) {
  const std::vector<std::string> arguments(inArguments + 1, inArguments + inCount);
  if (arguments.empty()) {
    PrintUsage();
    return 1;
  }
  const std::string& command = arguments[0];
  if (command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  if (command == "root" && arguments.size() == 1) {
    if (const int error = platform::machine::EnsureRoot()) {
      std::fprintf(stderr, "vistaro-setup: the machine root %s cannot be used: %s\n",
                   platform::machine::RootPath().c_str(), std::strerror(error));
      return 2;
    }
    std::printf("%s\n%s\n", platform::machine::RootPath().c_str(), platform::machine::ShmPrefix().c_str());
    return 0;
  }
  if (command == "machine-keys" && arguments.size() == 1) {
    std::vector<std::string> report;
    const bool ok = lumora::setup::WriteMachineKeys(report);
    for (const std::string& line : report) std::printf("  %s\n", line.c_str());
    return ok ? 0 : 2;
  }
  if (command == "person-model" && arguments.size() == 2) {
    std::vector<std::string> report;
    // The model is fetched and converted with the converter's own lines shown as they come.
    const bool ok = lumora::setup::InstallPersonModel(lumora::setup::InstallLayout(arguments[1]), report);
    for (const std::string& line : report) std::printf("  %s\n", line.c_str());
    return ok ? 0 : 2;
  }
  if (command == "console" && arguments.size() == 1) {
    std::string report;
    const bool ok = lumora::setup::EnsureConsoleUser(report);
    std::printf("  %s\n", report.c_str());
    return ok ? 0 : 2;
  }
  if ((command == "camera" && arguments.size() == 2) || (command == "settings" && arguments.size() >= 2)) {
    std::vector<std::string> assignments(arguments.begin() + 1, arguments.end());
    // The camera as it is: neither a replaced nor a blurred background.
    if (command == "camera") assignments = {"ForegroundURI=" + arguments[1], "ReplaceBackground=0", "BlurBackground=0"};
    std::string error;
    std::vector<lumora::setup::CheckedSetting> checked;
    if (!lumora::setup::CheckWebcamSettings(assignments, checked, error)) {
      std::fprintf(stderr, "vistaro-setup: %s\n", error.c_str());
      return 1;
    }
    std::vector<std::string> stored;
    if (!lumora::setup::SetWebcamSettings(assignments, error, &stored)) {
      std::fprintf(stderr, "vistaro-setup: %s\n", error.c_str());
      return 2;
    }
    for (const std::string& assignment : stored) std::printf("  %s\n", assignment.c_str());
    return 0;
  }
  if (command == "check" && arguments.size() >= 2) {
    // As settings would store them, without storing: scripts/run refuses before it starts anything.
    std::string error;
    std::vector<lumora::setup::CheckedSetting> checked;
    if (!lumora::setup::CheckWebcamSettings({arguments.begin() + 1, arguments.end()}, checked, error)) {
      std::fprintf(stderr, "vistaro-setup: %s\n", error.c_str());
      return 1;
    }
    for (const lumora::setup::CheckedSetting& setting : checked)
      std::printf("  %s=%s\n", setting.mName.c_str(), setting.mText.c_str());
    return 0;
  }
  if (command == "test-camera" && arguments.size() == 2) {
    std::string error;
    if (!lumora::setup::AddTestCamera(arguments[1], error)) {
      std::fprintf(stderr, "vistaro-setup: %s\n", error.c_str());
      return 2;
    }
    std::printf("  test camera \"%s\": capture://%s\n", arguments[1].c_str(), arguments[1].c_str());
    return 0;
  }
  if (command == "test-depth-camera" && arguments.size() == 2) {
    std::string error;
    if (!lumora::setup::AddTestDepthCamera(arguments[1], TestDepthRuntimePath(), error)) {
      std::fprintf(stderr, "vistaro-setup: %s\n", error.c_str());
      return 2;
    }
    std::printf("  test depth camera \"%s\": IntelPXC://%s\n", arguments[1].c_str(), arguments[1].c_str());
    return 0;
  }
  if (command == "offer" && arguments.size() == 1) {
    std::string line = "formats:";
    for (const lumora::setup::ViewerFormat& format : lumora::setup::ViewerFormats()) line += std::string(" ") + format.mName;
    const lumora::setup::ViewerOffer offer = lumora::setup::CurrentViewerOffer();
    line += "\nsizes:";
    for (const lumora::PackedSize size : offer.mSizes) line += " " + SizeText(lumora::SizeWidth(size), lumora::SizeHeight(size));
    line += "\nbound: ";
    if (offer.mBoundWidth <= 0 || offer.mBoundHeight <= 0) {
      line += "none (the webcam settings' Width x Height is " + SizeText(offer.mBoundWidth, offer.mBoundHeight) + ")";
    } else {
      line += SizeText(offer.mBoundWidth, offer.mBoundHeight) +
              (offer.mSettingsSet ? " (the webcam settings' Width x Height)"
                                  : " (the default: the webcam settings' Width and Height are not set)");
    }
    line += "\nall sizes:";
    for (const lumora::PackedSize size : lumora::GetOutputSizeTable())
      line += " " + SizeText(lumora::SizeWidth(size), lumora::SizeHeight(size));
    std::printf("%s\n", line.c_str());
    return 0;
  }
  if (command == "cameras" && arguments.size() <= 4) {
    std::string folder = "/dev";
    std::string locator;
    bool locatorGiven = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
      if (arguments[i] == "--v4l2" && i + 1 < arguments.size()) {
        folder = arguments[++i];
      } else if (!locatorGiven) {
        locator = arguments[i];
        locatorGiven = true;
      } else {
        PrintUsage();
        return 1;
      }
    }
    const bool depth = locatorGiven && locator.size() >= 11 && strncasecmp(locator.c_str(), "IntelPXC://", 11) == 0;
    if (locatorGiven && !depth && !lumora::setup::IsCaptureLocator(locator)) {
      std::fprintf(stderr, "vistaro-setup: not a capture locator (capture:, capture://NAME or IntelPXC://NAME): %s\n",
                   locator.c_str());
      return 1;
    }
    if (depth) {
      // The depth cameras the runtime lists, matched as the depth camera source matches them.
      const std::unique_ptr<platform::realsense::SdkSession> session = platform::realsense::SdkSession::Create();
      const std::vector<std::string> names = lumora::ListDepthCameraNames(session ? session->Get() : nullptr);
      const std::string wanted = lumora::DepthCameraNameOf(vek::Path(vek::MBString(locator.c_str())));
      for (const std::string& name : names) {
        if (!lumora::DepthCameraNameMatches(name, wanted)) continue;
        std::printf("%s opens the depth camera \"%s\"\n", locator.c_str(), name.c_str());
        return 0;
      }
      std::fprintf(stderr, "vistaro-setup: %s matches no depth camera (a depth camera's name must contain it)\n",
                   locator.c_str());
      if (names.empty()) {
        std::fprintf(stderr, "no depth camera: no depth-camera runtime with a camera is registered (vistaro-setup "
                             "test-depth-camera NAME adds one)\n");
      } else {
        std::fprintf(stderr, "depth cameras:\n");
        for (const std::string& name : names) std::fprintf(stderr, "  IntelPXC://%s\n", name.c_str());
      }
      return 2;
    }
    if (const int error = platform::machine::EnsureRoot()) {
      std::fprintf(stderr, "vistaro-setup: the machine root %s cannot be used: %s\n",
                   platform::machine::RootPath().c_str(), std::strerror(error));
      return 2;
    }
    const std::vector<lumora::setup::CameraEntry> cameras = lumora::setup::ListCameras(folder);
    const int chosen = locatorGiven ? lumora::setup::ChooseCamera(cameras, locator) : -1;
    if (locatorGiven && chosen >= 0) {
      std::printf("%s opens \"%s\": %s\n", locator.c_str(), cameras[size_t(chosen)].mName.c_str(),
                  cameras[size_t(chosen)].mDetails.c_str());
      return 0;
    }
    FILE* to = locatorGiven ? stderr : stdout;
    if (locatorGiven) {
      std::fprintf(to, "vistaro-setup: %s matches no camera (a camera's name or device path must contain it)\n",
                   locator.c_str());
    }
    if (cameras.empty()) {
      std::fprintf(to, "no camera: no V4L2 camera in %s that this user may open, and no test camera (vistaro-setup "
                       "test-camera NAME adds one)\n", folder.c_str());
    } else {
      std::fprintf(to, "cameras (capture: opens the first; capture://NAME the best match of NAME):\n");
      for (const lumora::setup::CameraEntry& camera : cameras)
        std::fprintf(to, "  capture://%s\n      %s; device path %s\n", camera.mName.c_str(), camera.mDetails.c_str(),
                     camera.mDevicePath.c_str());
    }
    return locatorGiven ? 2 : 0;
  }
  if (command == "status" && arguments.size() >= 2) {
    for (size_t i = 1; i < arguments.size(); ++i) {
      const std::string& text = arguments[i];
      const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
      char* end = nullptr;
      errno = 0;
      const unsigned long long code = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
      if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || code > 0xFFFFFFFFull) {
        std::fprintf(stderr, "vistaro-setup: not a code: %s\n", text.c_str());
        return 1;
      }
      const auto bits = static_cast<uint32_t>(code);
      std::printf("%s\n", hex ? lumora::tools::DescribeStatus(static_cast<int32_t>(bits)).c_str()
                               : lumora::tools::DescribeError(bits).c_str());
    }
    return 0;
  }
  PrintUsage();
  return 1;
}
