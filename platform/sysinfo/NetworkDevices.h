// The DOS device names and network adapter devices, in the shape of QueryDosDeviceA,
// DefineDosDeviceA, CreateFileA, DeviceIoControl and CloseHandle as the NDIS statistics query
// uses them.
//
// Device names live in a table of this process (Windows keeps them per logon session, which here
// is the same thing for the one caller that defines them). A name whose target is
// "\Device\<interface>" for a network interface of the hardware facts opens as that adapter.
// IOCTL_NDIS_QUERY_GLOBAL_STATS answers:
//   OID_GEN_MEDIA_IN_USE         the medium: 0 (802.3) for Ethernet framing, 16 (native 802.11)
//                                for other 802.11 links, 3 (WAN) for anything else
//   OID_802_3_PERMANENT_ADDRESS  the address burnt into the card (ethtool, on the machine itself),
//                                else the one sysfs shows
//   OID_802_3_CURRENT_ADDRESS    the address sysfs shows
// Errors go to GetLastError of this layer.
#pragma once

#include "platform/sysinfo/SysInfo.h"

#include <cstdint>

namespace platform::sysinfo {

inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;

inline constexpr DWORD DDD_RAW_TARGET_PATH = 0x1;
inline constexpr DWORD DDD_REMOVE_DEFINITION = 0x2;
inline constexpr DWORD DDD_EXACT_MATCH_ON_REMOVE = 0x4;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD OPEN_EXISTING = 3;

inline constexpr DWORD IOCTL_NDIS_QUERY_GLOBAL_STATS = 0x00170002;
inline constexpr DWORD OID_GEN_MEDIA_IN_USE = 0x00010104;
inline constexpr DWORD OID_802_3_PERMANENT_ADDRESS = 0x01010101;
inline constexpr DWORD OID_802_3_CURRENT_ADDRESS = 0x01010102;

// The targets of a name, each ended by 0 and the list by one more; the number of characters
// stored, 0 on failure (ERROR_FILE_NOT_FOUND for an undefined name, ERROR_INSUFFICIENT_BUFFER).
DWORD QueryDosDeviceA(const char* inName, char* outTargets, DWORD inSize);
// Defines a name (the newest definition first), or removes one with DDD_REMOVE_DEFINITION: with
// DDD_EXACT_MATCH_ON_REMOVE the definition whose target is inTarget, else the newest.
// ERROR_FILE_NOT_FOUND when there is nothing to remove, ERROR_INVALID_PARAMETER for an empty name.
BOOL DefineDosDeviceA(DWORD inFlags, const char* inName, const char* inTarget);

class NetworkDevice;
using DeviceHandle = NetworkDevice*;

// Opens "\\.\<name>"; null on failure (ERROR_FILE_NOT_FOUND when the name leads to no adapter).
DeviceHandle CreateFileA(const char* inPath, DWORD inAccess, DWORD inShareMode, void* inSecurity, DWORD inDisposition,
                         DWORD inFlags, void* inTemplate);
// FALSE with ERROR_INVALID_FUNCTION for another control code, ERROR_INVALID_PARAMETER for an input
// that is not a 4-byte object id, ERROR_NOT_SUPPORTED for an object id the adapter does not have,
// ERROR_INSUFFICIENT_BUFFER when the answer does not fit.
BOOL DeviceIoControl(DeviceHandle inDevice, DWORD inCode, const void* inInput, DWORD inInputSize, void* outOutput,
                     DWORD inOutputSize, DWORD* outReturned, void* inOverlapped);
BOOL CloseHandle(DeviceHandle inDevice);

}  // namespace platform::sysinfo
