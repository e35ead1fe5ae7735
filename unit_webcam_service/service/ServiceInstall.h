// What the service program does for its command-line options: installing and removing its
// service record, and running the service under the service control manager.
#pragma once

#include <string>

namespace lumora {

// The description: an indirect string of the translated-string library in the common install
// folder (Software\Vek InstallCommon of the machine hive; empty when missing).
std::u16string VistaroServiceDescription();

// Creates the service (automatic start, LocalSystem, restart after 500 ms, also on a non-zero
// exit code). An existing service changes nothing.
void InstallService(const std::u16string& inName, const std::u16string& inDisplayName,
                    const std::u16string& inDescription);
// Stops the service, waiting in 100 ms steps while it stops (at most kRemoveWaitMs), then deletes it.
void RemoveService(const std::u16string& inName);
inline constexpr int kRemoveWaitMs = 30000;

// Installs the built-in frame-source classes with the source factory (done before the service runs).
void RegisterServiceSources();

// Runs the service until it has stopped; false when the dispatcher did not run.
bool RunService(const char16_t* inName);

// The program's entry: "-install", "-remove" or none; always 0.
int VistaroServiceMain(int inArgc, char** inArgv);

}  // namespace lumora
