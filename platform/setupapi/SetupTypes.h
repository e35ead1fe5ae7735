// Handles, structures, flags and result codes of the device-installation layer. Values and
// layouts are those the callers fill and test for, so code written against SetupAPI, the
// configuration manager and the device installation library keeps its constants.
#pragma once

#include "platform/com/Guid.h"
#include "platform/wintypes/HResult.h"

#include <cstddef>
#include <cstdint>

namespace platform::setupapi {

using com::BOOL;
using com::DWORD;
using com::GUID;

// A device information set; released with SetupDiDestroyDeviceInfoList.
struct DeviceInfoSet;
using HDEVINFO = DeviceInfoSet*;
// An open INF file; released with SetupCloseInfFile.
struct InfHandle;
using HINF = InfHandle*;
inline const HDEVINFO kInvalidDeviceInfoSet = reinterpret_cast<HDEVINFO>(intptr_t{-1});
inline const HINF kInvalidInf = reinterpret_cast<HINF>(intptr_t{-1});

using DEVINST = DWORD;
using DI_FUNCTION = DWORD;

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DEVINST DevInst;
  uintptr_t Reserved;
};
static_assert(sizeof(SP_DEVINFO_DATA) == 32);

struct SP_CLASSINSTALL_HEADER {
  DWORD cbSize;
  DI_FUNCTION InstallFunction;
};

struct SP_PROPCHANGE_PARAMS {
  SP_CLASSINSTALL_HEADER ClassInstallHeader;
  DWORD StateChange;
  DWORD Scope;
  DWORD HwProfile;
};
static_assert(sizeof(SP_PROPCHANGE_PARAMS) == 20);

struct SP_REMOVEDEVICE_PARAMS {
  SP_CLASSINSTALL_HEADER ClassInstallHeader;
  DWORD Scope;
  DWORD HwProfile;
};
static_assert(sizeof(SP_REMOVEDEVICE_PARAMS) == 16);

struct SP_DEVINSTALL_PARAMS_W {
  DWORD cbSize;
  DWORD Flags;
  DWORD FlagsEx;
  void* hwndParent;
  void* InstallMsgHandler;
  void* InstallMsgHandlerContext;
  void* FileQueue;
  uintptr_t ClassInstallReserved;
  DWORD Reserved;
  char16_t DriverPath[260];
};
static_assert(sizeof(SP_DEVINSTALL_PARAMS_W) == 584);

struct INFCONTEXT {
  void* Inf;
  void* CurrentInf;
  uint32_t Section;
  uint32_t Line;
};

// SetupDiGetClassDevsEx flags.
inline constexpr DWORD DIGCF_DEFAULT = 0x01;
inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x04;
inline constexpr DWORD DIGCF_PROFILE = 0x08;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

// Device registry properties.
inline constexpr DWORD SPDRP_DEVICEDESC = 0x00;
inline constexpr DWORD SPDRP_HARDWAREID = 0x01;
inline constexpr DWORD SPDRP_COMPATIBLEIDS = 0x02;
inline constexpr DWORD SPDRP_SERVICE = 0x04;
inline constexpr DWORD SPDRP_CLASS = 0x07;
inline constexpr DWORD SPDRP_CLASSGUID = 0x08;
inline constexpr DWORD SPDRP_DRIVER = 0x09;
inline constexpr DWORD SPDRP_CONFIGFLAGS = 0x0A;
inline constexpr DWORD SPDRP_MFG = 0x0B;
inline constexpr DWORD SPDRP_FRIENDLYNAME = 0x0C;

// Class installer functions.
inline constexpr DI_FUNCTION DIF_REMOVE = 0x05;
inline constexpr DI_FUNCTION DIF_PROPERTYCHANGE = 0x12;
inline constexpr DI_FUNCTION DIF_REGISTERDEVICE = 0x19;

// Property changes.
inline constexpr DWORD DICS_ENABLE = 1;
inline constexpr DWORD DICS_DISABLE = 2;
inline constexpr DWORD DICS_PROPCHANGE = 3;
inline constexpr DWORD DICS_START = 4;
inline constexpr DWORD DICS_STOP = 5;
inline constexpr DWORD DICS_FLAG_GLOBAL = 1;
inline constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 2;
inline constexpr DWORD DI_REMOVEDEVICE_GLOBAL = 1;
inline constexpr DWORD DI_REMOVEDEVICE_CONFIGSPECIFIC = 2;

// Device install parameter flags.
inline constexpr DWORD DI_NEEDRESTART = 0x80;
inline constexpr DWORD DI_NEEDREBOOT = 0x100;

// SetupDiCreateDeviceInfo flags.
inline constexpr DWORD DICD_GENERATE_ID = 0x01;

// INF styles.
inline constexpr DWORD INF_STYLE_OLDNT = 0x01;
inline constexpr DWORD INF_STYLE_WIN4 = 0x02;

// UpdateDriverForPlugAndPlayDevices flags.
inline constexpr DWORD INSTALLFLAG_FORCE = 0x01;
inline constexpr DWORD INSTALLFLAG_READONLY = 0x02;
inline constexpr DWORD INSTALLFLAG_NONINTERACTIVE = 0x04;

// SetupUninstallOEMInf flags.
inline constexpr DWORD SUOI_FORCEDELETE = 0x01;

// Registry value types as the property calls report them.
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

// The node's ConfigFlags: disabled.
inline constexpr DWORD CONFIGFLAG_DISABLED = 0x01;

// Configuration manager: status flags (bit 0 upward), problems and results.
inline constexpr DWORD DN_ROOT_ENUMERATED = 0x00000001;
inline constexpr DWORD DN_DRIVER_LOADED = 0x00000002;
inline constexpr DWORD DN_STARTED = 0x00000008;
inline constexpr DWORD DN_HAS_PROBLEM = 0x00000400;
inline constexpr DWORD DN_DISABLEABLE = 0x00002000;
inline constexpr DWORD DN_REMOVABLE = 0x00004000;
inline constexpr DWORD CM_PROB_FAILED_START = 10;
inline constexpr DWORD CM_PROB_DISABLED = 22;
inline constexpr DWORD CM_PROB_FAILED_INSTALL = 28;
using CONFIGRET = DWORD;
inline constexpr CONFIGRET CR_SUCCESS = 0x00;
inline constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
inline constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
inline constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;

// Result codes: the Win32 ones of wintypes/HResult.h and those of the device installation layer.
using com::ERROR_ACCESS_DENIED;
using com::ERROR_FILE_NOT_FOUND;
using com::ERROR_INSUFFICIENT_BUFFER;
using com::ERROR_INVALID_DATA;
using com::ERROR_INVALID_FLAGS;
using com::ERROR_INVALID_HANDLE;
using com::ERROR_INVALID_PARAMETER;
using com::ERROR_NO_MORE_ITEMS;
using com::ERROR_SUCCESS;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
inline constexpr DWORD ERROR_EXPECTED_SECTION_NAME = 0xE0000000;
inline constexpr DWORD ERROR_BAD_SECTION_NAME_LINE = 0xE0000001;
inline constexpr DWORD ERROR_GENERAL_SYNTAX = 0xE0000003;
inline constexpr DWORD ERROR_WRONG_INF_STYLE = 0xE0000100;
inline constexpr DWORD ERROR_SECTION_NOT_FOUND = 0xE0000101;
inline constexpr DWORD ERROR_LINE_NOT_FOUND = 0xE0000102;
inline constexpr DWORD ERROR_NO_ASSOCIATED_SERVICE = 0xE0000219;
inline constexpr DWORD ERROR_NO_DRIVER_SELECTED = 0xE0000203;
inline constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;
inline constexpr DWORD ERROR_INVALID_CLASS = 0xE0000206;
inline constexpr DWORD ERROR_DEVINST_ALREADY_EXISTS = 0xE0000207;
inline constexpr DWORD ERROR_INVALID_REG_PROPERTY = 0xE0000209;
inline constexpr DWORD ERROR_IN_WOW64 = 0xE0000235;
inline constexpr DWORD ERROR_INF_IN_USE_BY_DEVICES = 0xE000023D;
inline constexpr DWORD ERROR_DI_DO_DEFAULT = 0xE000020E;

}  // namespace platform::setupapi
