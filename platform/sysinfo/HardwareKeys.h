// The machine's volatile hardware keys, written into the machine hive from the hardware facts
// (Hardware.h), as Windows keeps them current at every start:
//   Software\Microsoft\Windows NT\CurrentVersion\NetworkCards\<ifindex>  (both views)
//       "ServiceName" the interface, "Description"; one per interface with Ethernet framing
//   HARDWARE\DEVICEMAP\Scsi\Scsi Port <host>  "Driver", "DMAEnabled" (every bit: Linux drives
//       every disk and drive by DMA and has no such switch)
//     \Scsi Bus <channel>\Target Id <target>\Logical Unit Id <lun>  "Identifier", "Type"
//   SYSTEM\CurrentControlSet\Enum\USB\VID_vvvv&PID_pppp[&MI_nn]\<instance>  "DeviceDesc", "Mfg",
//       "Service", "LocationInformation"; interface keys for composite devices
// Keys written by an earlier run are removed first (USB device keys carry the value
// "VekHardwareScan" for that; keys that others wrote under Enum\USB stay).
#pragma once

#include "platform/sysinfo/SysInfo.h"

namespace platform::sysinfo {

// ERROR_SUCCESS, or the first registry error (what could be written stays written).
DWORD WriteHardwareKeys();

}  // namespace platform::sysinfo
