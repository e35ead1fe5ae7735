// Launch entries and processes in the user session. A launch entry is the registry key
// "Software\Vek\SmartLaunch\<name>\" (local machine, 32-bit view): each named value maps a
// condition to a command line, the default value is the command line when no condition holds.
// Conditions are judged by the family library "VekSystem" (its export "IsConditionMet"); without
// it every condition counts as not holding. In service mode (vek/ServiceMode.h) programs start in
// the console user's session, as that user and with that user's environment.
#pragma once

#include "platform/session/Processes.h"
#include "platform/sync/Handle.h"
#include "vek/MBString.h"

#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace vek {

// Creation flags of LaunchProcess.
inline constexpr uint32_t kNormalPriorityClass = 0x00000020;
// The environment block is UTF-16; without it the block is narrow text (UTF-8).
inline constexpr uint32_t kCreateUnicodeEnvironment = 0x00000400;

// Security attributes of the created objects: accepted and not used (the objects of a started
// program are its own).
struct SecurityAttributes {
  uint32_t mLength = sizeof(SecurityAttributes);
  void* mDescriptor = nullptr;
  bool mInheritHandle = false;
};

// Start-up settings of a program: only the size is set (no desktop, no window settings).
struct StartupInfo {
  uint32_t mSize = sizeof(StartupInfo);
};

struct ProcessInformation {
  platform::sync::Handle mProcess;  // signalled when the program ends
  pid_t mProcessId = 0;
  // Filled in when the program has ended (GetExitCodeProcess).
  std::shared_ptr<const platform::session::ExitState> mExit;
};

// GetExitCodeProcess: STILL_ACTIVE (259) until the program has ended, then its exit code; false
// for a program not started here.
bool GetExitCodeProcess(const ProcessInformation& inInformation, uint32_t& outCode);

// The arguments of a process creation; in service mode the program starts as the console user.
// A null application name takes the program from the command line; a null environment gives the
// user's environment in service mode and the caller's otherwise; a null current folder the
// caller's. The started program gets none of the caller's descriptors but its standard ones
// (inInheritHandles is not honoured). True when a program was started.
bool LaunchProcess(const MBString* inApplicationName, const MBString* inCommandLine,
                   const SecurityAttributes* inProcessAttributes, const SecurityAttributes* inThreadAttributes,
                   bool inInheritHandles, uint32_t inCreationFlags, const void* inEnvironment,
                   const MBString* inCurrentDirectory, const StartupInfo& inStartupInfo,
                   ProcessInformation& outInformation);

// The command line that an entry selects on this machine; empty when the entry is missing or
// selects nothing.
MBString GetSmartLaunchCommand(const MBString& inEntryName);

// Starts the command line of an entry without waiting for it; true when a program was started.
bool RunSmartLaunch(const MBString& inEntryName);

// Asks the system-conditions library whether a condition (UTF-8) holds; false without it.
bool EvaluateLaunchCondition(const char* inCondition);

}  // namespace vek
