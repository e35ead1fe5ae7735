// vistaro-setup: the installation step of scripts/run, until the installer exists.
//   vistaro-setup root              makes sure the machine root exists; prints it and its
//                                   shared-memory prefix
//   vistaro-setup install PREFIX    writes the registration of the installation in PREFIX
//   vistaro-setup console           makes sure the service reads this user's settings
//   vistaro-setup camera LOCATOR    sets this user's camera (the webcam settings' ForegroundURI),
//                                   shown as it is (no background replacement or blur)
//   vistaro-setup settings NAME=VALUE...
//                                   sets values of this user's webcam settings
// Exit codes: 0 done, 1 bad command line, 2 failed.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine/MachineRoot.h"
#include "tools/vistaro-setup/Registration.h"

namespace {

void PrintUsage() {
  std::fprintf(stderr,
               "usage: vistaro-setup root | install PREFIX | console | camera LOCATOR | settings NAME=VALUE...\n"
               "  root             make sure the machine root exists; print it and its shared-memory prefix\n"
               "  install PREFIX   write the registration of the installation in PREFIX\n"
               "  console          make sure the service reads your webcam settings\n"
               "  camera LOCATOR   set your camera (gen://..., a file, capture:...; empty: none), shown as it is\n"
               "  settings NAME=VALUE...\n"
               "                   set values of your webcam settings (ForegroundURI, ReplaceBackground, FPS, ...)\n");
}

}  // namespace

int main(int inCount, char** inArguments) {
  const std::vector<std::string> arguments(inArguments + 1, inArguments + inCount);
  if (arguments.empty()) {
    PrintUsage();
    return 1;
  }
  const std::string& command = arguments[0];
  if (command == "root" && arguments.size() == 1) {
    if (const int error = platform::machine::EnsureRoot()) {
      std::fprintf(stderr, "vistaro-setup: the machine root %s cannot be used (errno %d)\n",
                   platform::machine::RootPath().c_str(), error);
      return 2;
    }
    std::printf("%s\n%s\n", platform::machine::RootPath().c_str(), platform::machine::ShmPrefix().c_str());
    return 0;
  }
  if (command == "install" && arguments.size() == 2) {
    std::vector<std::string> report;
    const bool ok = lumora::setup::WriteRegistration(lumora::setup::InstallLayout(arguments[1]), report);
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
    // The camera as it is: replacing or blurring the background needs the per-frame engine, which
    // this build lacks, and would give black frames.
    if (command == "camera") assignments = {"ForegroundURI=" + arguments[1], "ReplaceBackground=0", "BlurBackground=0"};
    std::string error;
    if (!lumora::setup::SetWebcamSettings(assignments, error)) {
      std::fprintf(stderr, "vistaro-setup: %s\n", error.c_str());
      return 2;
    }
    for (const std::string& assignment : assignments) std::printf("  %s\n", assignment.c_str());
    return 0;
  }
  PrintUsage();
  return 1;
}
