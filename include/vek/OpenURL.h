// Opening documents and addresses from programs that may run elevated (as root), and starting
// programs as the desktop user, the user at the console, so that what opens is never elevated.
#pragma once

#include "vek/Launch.h"
#include "vek/MBString.h"

namespace vek {

// Opens a URL, a document or the command of a launch entry ("SmartLaunch\<name>", anything in front
// of the marker dropped): through the shell, else through the non-elevated launcher, else as the
// desktop user. True when one of them succeeded; never shows an error. Root never opens with its
// own rights: it skips the shell, and with nobody at the console it opens nothing and logs why.
bool OpenURL(const MBString& inTarget);

// Runs the installed launcher with "-shellexecute" and the target and waits for it, as the desktop
// user. True when it was started and has ended; its exit code then goes to outExitCode.
bool OpenThroughLauncher(const MBString& inTarget, int& outExitCode);

// Starts a program as the desktop user with that user's environment. Only root may (an ordinary
// caller holds no right to act for another user), and only while someone is at the console.
// The handles in outInformation belong to the caller.
bool CreateProcessAsDesktopUser(const MBString* inApplication, const MBString* inCommandLine,
                                const MBString* inDirectory, const StartupInfo& inStartupInfo,
                                ProcessInformation& outInformation);

// CreateProcessAsDesktopUser, then the exit code polled every 50 ms until it is no longer
// STILL_ACTIVE (259). True when the program was started and has ended.
bool WaitForProcessExit(const MBString* inApplication, const MBString* inCommandLine, const MBString* inDirectory,
                        int* outExitCode);

// Every part between "BeginTrans" and the next "EndTrans" replaced by its translation into the
// user-interface language; a "BeginTrans" without a later "EndTrans" stays as it is.
MBString TranslateMarkedText(const MBString& inText);

}  // namespace vek
