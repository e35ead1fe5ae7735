// The service's side of the service control layer: the dispatcher that connects a service process
// started by vek-scm to it, runs the service's main function, and hands controls to the registered
// handler on a handler thread of its own, one at a time. SIGTERM to the process is a stop control
// (when the service accepts stops; otherwise the process ends as SIGTERM would end it), and so is
// the loss of the supervisor.
#pragma once

#include "platform/scm/ScmTypes.h"

#include <string_view>

namespace platform::scm {

// Connects to the supervisor and runs the first entry's main function on a thread of its own with
// the service's name and start arguments; returns when the service has reported SERVICE_STOPPED
// and its handler has returned. ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the process was not
// started as a service; ERROR_SERVICE_ALREADY_RUNNING when a dispatcher already runs.
DWORD StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRYW* inTable);

// Registers the handler of controls. ERROR_SERVICE_NOT_IN_EXE without a running dispatcher or for
// a name that is not the service's (compared without regard to case).
DWORD RegisterServiceCtrlHandlerEx(std::u16string_view inName, LPHANDLER_FUNCTION_EX inHandler,
                                   void* inContext, SERVICE_STATUS_HANDLE* outStatus);

// Reports the status. ERROR_INVALID_HANDLE for another handle, ERROR_INVALID_DATA for an unknown
// state.
DWORD SetServiceStatus(SERVICE_STATUS_HANDLE inStatus, const SERVICE_STATUS* inServiceStatus);

// Asks for device-interface arrivals and removals of the filter's class (or of every class with
// DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) as SERVICE_CONTROL_DEVICEEVENT controls, with the event
// types DBT_DEVICEARRIVAL and DBT_DEVICEREMOVECOMPLETE and a DEV_BROADCAST_DEVICEINTERFACE_W that
// names the class and the device path as event data. The recipient is the status handle, with
// DEVICE_NOTIFY_SERVICE_HANDLE; the filter is a device-interface broadcast of at least 28 bytes.
DWORD RegisterDeviceNotification(SERVICE_STATUS_HANDLE inRecipient, const void* inFilter, DWORD inFlags,
                                 HDEVNOTIFY* outNotify);
DWORD UnregisterDeviceNotification(HDEVNOTIFY inNotify);

inline constexpr DWORD ERROR_SERVICE_NOT_IN_EXE = 1083;

}  // namespace platform::scm
