// LumoraLauncherNA: opens documents, addresses and launch entries as the desktop user (no window).
#include "unit_install_manager/launcher/Launcher.h"

#include "platform/session/CommandLine.h"

int main() { return vek::RunLauncher(vek::MBString(platform::session::ProcessCommandLine())); }
