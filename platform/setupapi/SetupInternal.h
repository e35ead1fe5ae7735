// What the calls of the device-installation layer share: the thread's last error, the faults
// asked for, and the driver services they start and stop.
#pragma once

#include "platform/setupapi/SetupTypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::setupapi::internal {

extern thread_local DWORD tLastError;

// Sets the thread's error and returns false, for "return Fail(code);".
BOOL Fail(DWORD inError);
BOOL Succeed();

struct Faults {
  bool mNoList = false;
  bool mChangeFails = false;
  bool mChangeNeedsRestart = false;
  bool mChangeNoEffect = false;
  std::optional<DWORD> mUpdateError;
};
Faults ReadFaults();

// The state of a service (SERVICE_RUNNING and so on); 0 when it is unknown or cannot be asked.
DWORD ServiceState(std::u16string_view inName);
// Starts a driver service (waiting for the end of a stop in progress); true when it runs.
bool StartDriverService(std::u16string_view inName);
// Stops a driver service and waits until it has; true when it is stopped (or does not exist).
bool StopDriverService(std::u16string_view inName);

// Whether another enabled node than inExcept uses a service.
bool ServiceUsedByOtherNode(std::u16string_view inService, std::u16string_view inExcept);

}  // namespace platform::setupapi::internal
