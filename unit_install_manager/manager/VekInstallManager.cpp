// VekInstallManager: removes the product family from the machine and migrates records of older
// installations (no main window). A crash leaves a dump and ends the process with -1.
#include "unit_install_manager/manager/CrashDump.h"
#include "unit_install_manager/manager/InstallManagerProgram.h"

#include "platform/session/CommandLine.h"

int main() {
  vek::InstallCrashGuard();
  return vek::InstallManagerMain(vek::MBString(platform::session::ProcessCommandLine()));
}
