// The caller's side of the service control layer: service records and their running processes,
// as the Windows service control manager offers them. Every call is a request to the supervisor,
// vek-scm, over its socket under the machine root; it checks each handle's rights (granted when
// the handle was opened, from the caller's user as the socket reports it) and answers with the
// Windows result codes of ScmTypes.h. Nothing throws; every call is safe from several threads.
#pragma once

#include "platform/scm/ScmTypes.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::scm {

// Connects to the service control manager of the machine root in force. RPC_S_SERVER_UNAVAILABLE
// when its supervisor is not running; ERROR_ACCESS_DENIED for rights the caller may not have
// (the root's owner and the superuser may have all; others connect, enumerate and query only).
DWORD OpenSCManager(DWORD inAccess, SC_HANDLE* outManager);

// Creates a service record. Names are at most 256 units without "/" or "\" (ERROR_INVALID_NAME)
// and compare without regard to case; an existing name gives ERROR_SERVICE_EXISTS (or
// ERROR_SERVICE_MARKED_FOR_DELETE while a deleted one still runs) and changes nothing, a display
// name that another service uses gives ERROR_DUPLICATE_SERVICE_NAME. The account is LocalSystem:
// empty, "LocalSystem" or ".\LocalSystem" (anything else is ERROR_INVALID_SERVICE_ACCOUNT); the
// password is ignored. The tag must be null (ERROR_INVALID_PARAMETER, as is any type other than
// the Win32 process types and SERVICE_KERNEL_DRIVER). A kernel driver here is a program that
// serves a device node: it has no dispatcher, runs as soon as its process is made (StartService
// returns then), takes only stop and interrogate (a stop ends it with SIGTERM and leaves it
// stop-pending until it has ended), and starts with the supervisor when an enabled device node
// is bound to it.
DWORD CreateService(SC_HANDLE inManager, std::u16string_view inName, std::u16string_view inDisplayName,
                    DWORD inAccess, DWORD inServiceType, DWORD inStartType, DWORD inErrorControl,
                    std::u16string_view inBinaryPath, std::u16string_view inLoadOrderGroup,
                    DWORD* outTagId, const std::vector<std::u16string>& inDependencies,
                    std::u16string_view inAccount, std::u16string_view inPassword,
                    SC_HANDLE* outService);

// ERROR_SERVICE_DOES_NOT_EXIST when there is no such record.
DWORD OpenService(SC_HANDLE inManager, std::u16string_view inName, DWORD inAccess, SC_HANDLE* outService);

DWORD CloseServiceHandle(SC_HANDLE inHandle);

// Changes the configuration; SERVICE_NO_CHANGE and null pointers leave a field as it is.
DWORD ChangeServiceConfig(SC_HANDLE inService, DWORD inServiceType, DWORD inStartType,
                          DWORD inErrorControl, const char16_t* inBinaryPath,
                          const char16_t* inLoadOrderGroup, DWORD* outTagId,
                          const std::vector<std::u16string>* inDependencies,
                          const char16_t* inAccount, const char16_t* inPassword,
                          const char16_t* inDisplayName);

// inInfo points at the record of the level: SERVICE_DESCRIPTIONW, SERVICE_FAILURE_ACTIONSW or
// SERVICE_FAILURE_ACTIONS_FLAG. Other levels give ERROR_INVALID_LEVEL. Failure actions of the
// reboot and run-command kinds are stored and reported, but only restarts are carried out.
DWORD ChangeServiceConfig2(SC_HANDLE inService, DWORD inInfoLevel, const void* inInfo);

DWORD QueryServiceConfig(SC_HANDLE inService, ServiceConfig& outConfig);
DWORD QueryServiceDescription(SC_HANDLE inService, std::u16string& outDescription);
DWORD QueryServiceFailureActions(SC_HANDLE inService, FailureActions& outActions);
DWORD QueryServiceFailureActionsFlag(SC_HANDLE inService, BOOL& outOnNonCrashFailures);

DWORD QueryServiceStatus(SC_HANDLE inService, SERVICE_STATUS* outStatus);
// The same with the id of the service's process (0 while none runs).
DWORD QueryServiceStatusEx(SC_HANDLE inService, SERVICE_STATUS* outStatus, DWORD* outProcessId);

// Starts the service's process and returns once its dispatcher has connected and its main
// function was started (ERROR_SERVICE_REQUEST_TIMEOUT after 30 s; ERROR_PROCESS_ABORTED when the
// process ended first). Services it depends on that are stopped are started along with it (launched first, not awaited).
DWORD StartService(SC_HANDLE inService, const std::vector<std::u16string>& inArguments = {});

// Sends a control and returns when the service's handler has returned (its result is the call's
// result), with the status as it stands then. Stop, pause and continue, interrogate,
// parameter and binding changes and the user-defined controls 128 to 255.
DWORD ControlService(SC_HANDLE inService, DWORD inControl, SERVICE_STATUS* outStatus);

// Any control 1 to 255 with its event type and data, as the system sends them (session changes,
// device events); controls outside ControlService's set need SERVICE_USER_DEFINED_CONTROL.
DWORD ControlServiceEx(SC_HANDLE inService, DWORD inControl, DWORD inEventType, const void* inData,
                       size_t inDataSize, SERVICE_STATUS* outStatus);

// The event data of a device event: a device-interface broadcast naming the class and the device
// path, as DEV_BROADCAST_DEVICEINTERFACE_W lays it out, dbcc_size counting the whole.
std::vector<uint8_t> MakeDeviceInterfaceBroadcast(const com::GUID& inClass, std::u16string_view inDevicePath);

// Marks the service for deletion: its record goes when it has stopped and its last handle is
// closed. Until then it cannot be started or changed, and ERROR_SERVICE_MARKED_FOR_DELETE answers
// a second deletion.
DWORD DeleteService(SC_HANDLE inService);

}  // namespace platform::scm
