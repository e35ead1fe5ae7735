// The device-installation calls as SetupAPI, the configuration manager and the device
// installation library offer them, over the device nodes of DeviceNodes.h, the driver store (the
// folder C:\Windows\INF of the machine root, where installed packages are kept as oemN.inf) and
// the service supervisor (a bound node's driver is a service of the kernel-driver type, written
// from the package's AddService entry; enabling a node starts it, disabling the last enabled node
// that uses it stops it).
//
// The calls behave like their namesakes: BOOL results with the reason in GetLastError(), the
// Windows codes of SetupTypes.h. Nothing throws. Changes that cannot be carried out now (the
// supervisor is not running) are kept in the nodes and reported as needing a restart.
//
// Faults for tests of callers' error paths come from the environment variable
// VEK_SETUPAPI_FAULTS, a comma-separated list read on every call:
//   no-list               SetupDiGetClassDevsEx fails (ERROR_NOT_ENOUGH_MEMORY)
//   change-fails          DIF_PROPERTYCHANGE fails (ERROR_ACCESS_DENIED)
//   change-needs-restart  every property change asks for a restart
//   change-no-effect      property changes are accepted and change nothing
//   update-error=N        UpdateDriverForPlugAndPlayDevices fails with N (decimal or 0x hex)
#pragma once

#include "platform/setupapi/SetupTypes.h"

#include <string>

namespace platform::setupapi {

DWORD GetLastError();
void SetLastError(DWORD inError);

// Device information sets. Only DIGCF_ALLCLASSES lists are offered (every node, present or
// not); an enumerator, window or machine name is refused (ERROR_INVALID_PARAMETER).
HDEVINFO SetupDiGetClassDevsEx(const GUID* inClass, const char16_t* inEnumerator, void* inWindow, DWORD inFlags,
                               HDEVINFO inDeviceInfoSet, const char16_t* inMachine, void* inReserved);
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* inClass, void* inWindow);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO inSet);
// ERROR_NO_MORE_ITEMS past the last element.
BOOL SetupDiEnumDeviceInfo(HDEVINFO inSet, DWORD inIndex, SP_DEVINFO_DATA* outData);
// A new element of a list made by SetupDiCreateDeviceInfoList; with DICD_GENERATE_ID the name is
// a class name and the id becomes ROOT\<NAME>\NNNN with the first free number. Registered with
// DIF_REGISTERDEVICE.
BOOL SetupDiCreateDeviceInfo(HDEVINFO inSet, const char16_t* inName, const GUID* inClass, const char16_t* inDescription,
                             void* inWindow, DWORD inFlags, SP_DEVINFO_DATA* outData);

// Properties: ERROR_INSUFFICIENT_BUFFER with the size needed when the buffer is too small,
// ERROR_INVALID_DATA when the property is not set, ERROR_INVALID_REG_PROPERTY for a property
// this layer does not keep.
BOOL SetupDiGetDeviceRegistryProperty(HDEVINFO inSet, const SP_DEVINFO_DATA* inData, DWORD inProperty, DWORD* outType,
                                      uint8_t* outBuffer, DWORD inSize, DWORD* outRequired);
BOOL SetupDiSetDeviceRegistryProperty(HDEVINFO inSet, SP_DEVINFO_DATA* ioData, DWORD inProperty, const uint8_t* inBuffer,
                                      DWORD inSize);

// Class installer parameters (SP_PROPCHANGE_PARAMS or SP_REMOVEDEVICE_PARAMS, told apart by the
// header's function) and the call that carries out DIF_PROPERTYCHANGE, DIF_REMOVE and
// DIF_REGISTERDEVICE.
BOOL SetupDiSetClassInstallParams(HDEVINFO inSet, SP_DEVINFO_DATA* ioData, const SP_CLASSINSTALL_HEADER* inParams,
                                  DWORD inSize);
BOOL SetupDiCallClassInstaller(DI_FUNCTION inFunction, HDEVINFO inSet, SP_DEVINFO_DATA* ioData);
// The element's install parameters: Flags holds DI_NEEDRESTART or DI_NEEDREBOOT after a change
// that takes effect only on a restart. cbSize must be 584.
BOOL SetupDiGetDeviceInstallParams(HDEVINFO inSet, const SP_DEVINFO_DATA* inData, SP_DEVINSTALL_PARAMS_W* outParams);

// The class of an INF ([Version] ClassGuid and Class).
BOOL SetupDiGetINFClass(const char16_t* inInfPath, GUID* outClass, char16_t* outClassName, DWORD inSize,
                        DWORD* outRequired);

// Configuration manager: the node's status word and problem.
CONFIGRET CM_Get_DevNode_Status(DWORD* outStatus, DWORD* outProblem, DEVINST inDevice, DWORD inFlags);

// Installs the package of an INF on every node that carries the hardware id (ignoring case, as
// Plug and Play does): keeps the INF in the driver store (an identical copy is reused), writes
// its driver service from AddService, writes the install section's AddReg lines (HKLM and HKCR
// keys of the 64-bit view; text, list and number values), binds the nodes and restarts their
// driver. Failures:
// ERROR_IN_WOW64 from a 32-bit process on 64-bit Windows, ERROR_INVALID_FLAGS, ERROR_FILE_NOT_FOUND
// for a missing INF, ERROR_NO_MORE_ITEMS when no node carries the id, ERROR_NO_DRIVER_SELECTED
// when the INF does not serve it, ERROR_INVALID_DATA for an AddReg line it cannot read (nothing is
// changed then), the supervisor's and the registry's codes when the service or a value cannot be
// written.
BOOL UpdateDriverForPlugAndPlayDevices(void* inWindow, const char16_t* inHardwareId, const char16_t* inInfPath,
                                       DWORD inFlags, BOOL* outRebootRequired);

// Removes an installed package (oemN.inf in the driver store); ERROR_INF_IN_USE_BY_DEVICES while a
// node is bound to it, unless forced.
BOOL SetupUninstallOEMInf(const char16_t* inInfFileName, DWORD inFlags, void* inReserved);

// INF files: a name without a folder is looked up in the driver store.
HINF SetupOpenInfFile(const char16_t* inFileName, const char16_t* inClass, DWORD inStyle, uint32_t* outErrorLine);
void SetupCloseInfFile(HINF inInf);
BOOL SetupFindFirstLine(HINF inInf, const char16_t* inSection, const char16_t* inKey, INFCONTEXT* outContext);
// Field 0 is the line's key, 1 onwards its fields.
BOOL SetupGetStringField(const INFCONTEXT* inContext, DWORD inIndex, char16_t* outBuffer, DWORD inSize,
                         DWORD* outRequired);

// The driver store folder in Windows form ("C:\Windows\INF").
std::string DriverStoreFolder();

}  // namespace platform::setupapi
