// Facts about the machine for the diagnostic report: the network cards and their permanent
// hardware addresses, WMI objects and the monitors' connection types, and the monitors attached
// to the desktop. Nothing here raises or shows anything: failures give "Unknown" texts, missing
// entries, empty buffers or empty arrays.
#pragma once

#include "vek/ByteBuffer.h"
#include "vek/MBString.h"
#include "vek/Variant.h"

#include "platform/wmi/Wbem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vek {

// The service names of the network cards (on the Windows NT family only), appended to the list.
void GetNetworkAdapters(std::vector<std::string>& ioNames);
// The 6-byte permanent address of an 802.3 adapter into outBytes (untouched for another medium);
// false when an adapter query fails with an error.
bool GetNetworkAdapterInfo(const std::string& inServiceName, ByteBuffer& outBytes);
// One NDIS query of the adapter's device: 0 or a Windows error code. outCount stays 0 when the
// device does not open or the query fails.
uint32_t QueryAdapterOid(const std::string& inAdapterName, uint32_t inOid, void* outBuffer, uint32_t inSize,
                         uint32_t& outCount);

inline constexpr uint32_t OID_GEN_MEDIA_IN_USE = 0x00010104;
inline constexpr uint32_t OID_802_3_PERMANENT_ADDRESS = 0x01010101;

// The objects of a class (an array of maps) or, for a text holding ".", the one object of that
// path (a map); an empty array when anything fails.
Variant WmiQuery(const MBString& inNamespace, const MBString& inText);
Variant WmiQueryCimV2(const MBString& inText);
// The non-system properties of an object, by name.
Variant WmiObjectToVariant(platform::wmi::IWbemClassObject* inObject);
// "WmiMonitorConnectionParams" of "\\.\root\WMI", each map with "VideoOutputTechnologyStr" added.
Variant QueryMonitorConnections();
// The name of a display output technology ("HDMI", ..., "?" for values without one).
const char* VideoOutputTechnologyName(int64_t inValue);

// One map per monitor of an attached, non-mirroring adapter that is itself attached and not
// mirroring: "DeviceName", "FriendlyName", "EDID" (its device id) and "DeviceKey".
Variant ListDisplayMonitors();

}  // namespace vek
