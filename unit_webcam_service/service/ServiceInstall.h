// What the service program does for its command-line options: installing and removing its
// service record, and running the service under the service control manager.
#pragma once

#include "vek/Status.h"

#include <cstdint>
#include <string>

namespace lumora {

// The description: an indirect string of the translated-string library in the common install
// folder (Software\Vek InstallCommon of the machine hive; empty when missing).
std::u16string VistaroServiceDescription();

// Failures of the "-install" and "-remove" steps; the Windows error of the failing call is the
// status's foreign code.
inline constexpr uint32_t ecServiceProgramPath = 0x00210801;   // the program's own path cannot be read
inline constexpr uint32_t ecServiceManagerOpen = 0x00210802;   // the service control manager cannot be opened
inline constexpr uint32_t ecServiceCreate = 0x00210803;        // the service cannot be created
inline constexpr uint32_t ecServiceConfigure = 0x00210804;     // its failure actions or description cannot be set
inline constexpr uint32_t ecServiceOpen = 0x00210805;          // the service cannot be opened
inline constexpr uint32_t ecServiceStop = 0x00210806;          // the stop was refused
inline constexpr uint32_t ecServiceStillRunning = 0x00210807;  // it did not stop, or its process did not end, in time
inline constexpr uint32_t ecServiceDelete = 0x00210808;        // the service cannot be deleted

// Creates the service (automatic start, LocalSystem, restart after 500 ms, also on a non-zero
// exit code). An existing service changes nothing and is no failure.
vek::Status InstallService(const std::u16string& inName, const std::u16string& inDisplayName,
                           const std::u16string& inDescription);
// Stops the service, waiting in 100 ms steps while it stops (at most kRemoveWaitMs), deletes it,
// then waits (as long again at most) until its process has ended and the record is gone. A
// service that does not exist is no failure; one whose stop was refused is still deleted (it
// goes when its process ends) and reported as a failure.
vek::Status RemoveService(const std::u16string& inName);
inline constexpr int kRemoveWaitMs = 30000;

// One line saying which step failed and why.
std::string ServiceCommandFailureText(const vek::Status& inStatus);

// Installs the built-in frame-source classes with the source factory (done before the service runs).
void RegisterServiceSources();

// Runs the service until it has stopped; false when the dispatcher did not run.
bool RunService(const char16_t* inName);

// The program's entry: "-install", "-remove" or none. 0, except when a step of "-install" or
// "-remove" failed: then the failure goes to standard error and the exit code is 1.
int VistaroServiceMain(int inArgc, char** inArgv);

}  // namespace lumora
