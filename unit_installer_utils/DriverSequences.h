// The two driver sequences of VekInstallerUtils, shared with the installer plug-in and the
// installation manager: install or update the virtual camera's driver package and its device
// node, or uninstall both, with the named service stopped around the work. In a 32-bit process
// on 64-bit Windows each sequence hands the work to the 64-bit utility and returns its exit code.
#pragma once

#include <string>
#include <vector>

namespace vek {

// The result is that of the driver installation (0 done, 1 restart needed, 2 to 13 failures).
int InstallOrUpdateDriverSequence(const std::u16string& inInfPath, const std::u16string& inHardwareId,
                                  const std::u16string& inServiceName, const std::u16string& inCatalogName);

// Always 0: what was removed shows only in the trace.
int UninstallDriverSequence(const std::u16string& inHardwareId, const std::u16string& inServiceName,
                            const std::u16string& inCatalogName);

// Stops the Windows camera frame server and waits for it, as StopServiceAndWait does.
void StopFrameServer();

// The command line of the 64-bit utility in the common install folder (InstallCommon under
// HKEY_LOCAL_MACHINE\Software\Vek, read in the process's own registry view): the program quoted
// and a blank, then each argument quoted and followed by a blank. Empty when there is no folder.
std::u16string InstallerUtils64CommandLine(const std::vector<std::u16string>& inArguments);

// Runs that command line and waits for it: its exit code, -1 when there is no folder or it
// cannot be started.
int RunInstallerUtils64(const std::vector<std::u16string>& inArguments);

}  // namespace vek
