// VekSoftwareUpdater: looks for update messages of the family's installed items (no main window).
#include "unit_install_manager/updater/SoftwareUpdater.h"

#include "platform/session/CommandLine.h"

int main() {
  vek::SoftwareUpdater updater;
  return vek::RunSoftwareUpdater(vek::MBString(platform::session::ProcessCommandLine()), updater);
}
