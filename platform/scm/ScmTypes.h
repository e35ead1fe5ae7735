// Handles, access rights, service types, states, controls, configuration records and result codes
// of the service control layer. Values are those the callers test for, so code written against the
// Windows service control manager keeps its constants.
#pragma once

#include "platform/com/Guid.h"
#include "platform/wintypes/HResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::scm {

using com::DWORD;
using com::BOOL;

// An open manager or service handle; released with CloseServiceHandle.
struct ScmObject;
using SC_HANDLE = ScmObject*;

// The handle a running service reports its status through.
struct StatusObject;
using SERVICE_STATUS_HANDLE = StatusObject*;

// A device-notification registration.
struct NotifyObject;
using HDEVNOTIFY = NotifyObject*;

// Manager access rights.
inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_LOCK = 0x0008;
inline constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
inline constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003F;

// Service access rights.
inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080;
inline constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;

// Standard and generic rights, shared by both kinds of handle.
inline constexpr DWORD DELETE = 0x00010000;
inline constexpr DWORD READ_CONTROL = 0x00020000;
inline constexpr DWORD WRITE_DAC = 0x00040000;
inline constexpr DWORD WRITE_OWNER = 0x00080000;
inline constexpr DWORD GENERIC_ALL = 0x10000000;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD GENERIC_READ = 0x80000000;

// Service types. Only processes that run one service are supervised; the shared type runs like it.
inline constexpr DWORD SERVICE_KERNEL_DRIVER = 0x01;
inline constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x02;
inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x20;
inline constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x100;

// Start types.
inline constexpr DWORD SERVICE_BOOT_START = 0;
inline constexpr DWORD SERVICE_SYSTEM_START = 1;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;

// Error control.
inline constexpr DWORD SERVICE_ERROR_IGNORE = 0;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;
inline constexpr DWORD SERVICE_ERROR_SEVERE = 2;
inline constexpr DWORD SERVICE_ERROR_CRITICAL = 3;

// ChangeServiceConfig: leave this field as it is.
inline constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

// States.
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

// Controls accepted.
inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x01;
inline constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x02;
inline constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x04;
inline constexpr DWORD SERVICE_ACCEPT_PARAMCHANGE = 0x08;
inline constexpr DWORD SERVICE_ACCEPT_NETBINDCHANGE = 0x10;
inline constexpr DWORD SERVICE_ACCEPT_HARDWAREPROFILECHANGE = 0x20;
inline constexpr DWORD SERVICE_ACCEPT_POWEREVENT = 0x40;
inline constexpr DWORD SERVICE_ACCEPT_SESSIONCHANGE = 0x80;

// Controls.
inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;
inline constexpr DWORD SERVICE_CONTROL_PARAMCHANGE = 6;
inline constexpr DWORD SERVICE_CONTROL_DEVICEEVENT = 11;
inline constexpr DWORD SERVICE_CONTROL_SESSIONCHANGE = 14;

// Device events (the event type of SERVICE_CONTROL_DEVICEEVENT) and their broadcast record.
inline constexpr DWORD DBT_DEVICEARRIVAL = 0x8000;
inline constexpr DWORD DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
inline constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;
inline constexpr DWORD DEVICE_NOTIFY_SERVICE_HANDLE = 1;
inline constexpr DWORD DEVICE_NOTIFY_ALL_INTERFACE_CLASSES = 4;

// The device-interface broadcast: a fixed head of 28 bytes and a terminated UTF-16 device path.
// dbcc_size counts the whole record; a filter passed to RegisterDeviceNotification is the head
// with an empty name (32 bytes).
struct DEV_BROADCAST_DEVICEINTERFACE_W {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;
  DWORD dbcc_reserved;
  com::GUID dbcc_classguid;
  char16_t dbcc_name[1];
};
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32);
inline constexpr size_t kDeviceInterfaceHeadSize = 28;

// Session changes (the event data of SERVICE_CONTROL_SESSIONCHANGE).
struct WTSSESSION_NOTIFICATION {
  DWORD cbSize;
  DWORD dwSessionId;
};

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};

// Failure actions.
inline constexpr DWORD SC_ACTION_NONE = 0;
inline constexpr DWORD SC_ACTION_RESTART = 1;
inline constexpr DWORD SC_ACTION_REBOOT = 2;
inline constexpr DWORD SC_ACTION_RUN_COMMAND = 3;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

struct SC_ACTION {
  DWORD Type;
  DWORD Delay;  // ms
};

// ChangeServiceConfig2 / QueryServiceConfig2 levels and their records.
inline constexpr DWORD SERVICE_CONFIG_DESCRIPTION = 1;
inline constexpr DWORD SERVICE_CONFIG_FAILURE_ACTIONS = 2;
inline constexpr DWORD SERVICE_CONFIG_FAILURE_ACTIONS_FLAG = 4;

struct SERVICE_DESCRIPTIONW {
  const char16_t* lpDescription;  // null: unchanged; empty: removed
};

struct SERVICE_FAILURE_ACTIONSW {
  DWORD dwResetPeriod;            // seconds without failure that reset the count; INFINITE: never
  const char16_t* lpRebootMsg;    // null: unchanged; empty: removed
  const char16_t* lpCommand;      // null: unchanged; empty: removed
  DWORD cActions;
  const SC_ACTION* lpsaActions;   // null: actions and reset period unchanged
};

struct SERVICE_FAILURE_ACTIONS_FLAG {
  BOOL fFailureActionsOnNonCrashFailures;
};

// What QueryServiceConfig and QueryServiceConfig2 report, as owned values.
struct ServiceConfig {
  DWORD mServiceType = SERVICE_WIN32_OWN_PROCESS;
  DWORD mStartType = SERVICE_DEMAND_START;
  DWORD mErrorControl = SERVICE_ERROR_NORMAL;
  std::u16string mBinaryPathName;
  std::u16string mLoadOrderGroup;
  std::vector<std::u16string> mDependencies;
  std::u16string mServiceStartName;  // the account
  std::u16string mDisplayName;
};

struct FailureActions {
  DWORD mResetPeriod = 0;
  std::u16string mRebootMessage;
  std::u16string mCommand;
  std::vector<SC_ACTION> mActions;
};

// The service-side entry points.
using LPSERVICE_MAIN_FUNCTIONW = void (*)(DWORD inArgc, char16_t** inArgv);
using LPHANDLER_FUNCTION_EX = DWORD (*)(DWORD inControl, DWORD inEventType, void* inEventData,
                                        void* inContext);

struct SERVICE_TABLE_ENTRYW {
  const char16_t* lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};

// Result codes (ERROR_SUCCESS is NO_ERROR).
inline constexpr DWORD NO_ERROR = 0;
using com::ERROR_ACCESS_DENIED;
using com::ERROR_CALL_NOT_IMPLEMENTED;
using com::ERROR_FILE_NOT_FOUND;
using com::ERROR_INVALID_DATA;
using com::ERROR_INVALID_HANDLE;
using com::ERROR_INVALID_PARAMETER;
using com::ERROR_NOT_ENOUGH_MEMORY;
using com::ERROR_SERVICE_SPECIFIC_ERROR;
using com::ERROR_SUCCESS;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_DEPENDENT_SERVICES_RUNNING = 1051;
inline constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr DWORD ERROR_INVALID_SERVICE_ACCOUNT = 1057;
inline constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
inline constexpr DWORD ERROR_CIRCULAR_DEPENDENCY = 1059;
inline constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
inline constexpr DWORD ERROR_PROCESS_ABORTED = 1067;
inline constexpr DWORD ERROR_SERVICE_DEPENDENCY_FAIL = 1068;
inline constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
inline constexpr DWORD ERROR_SERVICE_DEPENDENCY_DELETED = 1075;
inline constexpr DWORD ERROR_DUPLICATE_SERVICE_NAME = 1078;
inline constexpr DWORD ERROR_SERVICE_NEVER_STARTED = 1077;
inline constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;

// Longest service and display names, in UTF-16 units.
inline constexpr size_t kMaxServiceNameLength = 256;

}  // namespace platform::scm
