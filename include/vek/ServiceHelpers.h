// Starting and stopping services and waiting for them, running a program and waiting for its exit
// code, and telling a 32-bit process on a 64-bit machine. The driver installation and the
// installers use them; none raises or shows anything.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

// Starts a service and waits while it is start-pending; true when it ends up running. A start
// that is refused (one that already runs among others) answers whether the service runs, once a
// start another caller asked for is no longer pending.
// The wait polls every 50 ms and counts twice per poll against inTimeoutMs / 50, so it lasts
// about half the time given: 51 polls for 5000 ms, one poll for 0.
bool StartServiceAndWait(const std::u16string& inName, int inTimeoutMs);

// The same for a stop (asking for the right to delete as well); true when the service ends up
// stopped. A stop refused while the service is start-pending or stop-pending is asked again once
// that ends, within the same time. A service that does not exist gives false.
bool StopServiceAndWait(const std::u16string& inName, int inTimeoutMs);

// Stops a service, waits for it as StopServiceAndWait does (a refused stop asked again), then deletes it whether or not it
// stopped (a running one goes when it stops); true when the deletion was accepted.
bool StopAndDeleteService(const std::u16string& inName, int inTimeoutMs);

// Runs a command line (the program first, Windows quoting) with the caller's environment and
// folder and waits for it, asking for its exit code every 50 ms; one more pause follows its end.
// False when it cannot be started (ioExitCode unchanged). The program gets no descriptor of the
// caller but the standard three.
bool RunProcessAndWait(const std::u16string& inCommandLine, int& ioExitCode);

// True in a 32-bit process on 64-bit Windows; a true answer is kept for the process's life.
bool IsWow64();

// The pause of the waits above and of the driver operations' retries. Tests put a function of
// their own in its place (null puts the real pause back).
using SleepFunction = void (*)(uint32_t inMilliseconds);
void SetSleepFunction(SleepFunction inSleep);
void Sleep(uint32_t inMilliseconds);

}  // namespace vek
