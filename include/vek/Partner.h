// The hardware partner of the machine, shared by the family's programs: an index 0 to 9 read from
// the partner key of the local machine, or found through the one partner that is recognised by its
// USB device instead of a registered number.
#pragma once

#include <cstdint>

namespace vek {

// The partner key below HKEY_LOCAL_MACHINE (32-bit view) and its number value.
inline constexpr const char* kPartnerKey = "Software\\Vek\\Partner";
inline constexpr const char* kPartnerValue = "PartnerID";
// The device whose presence makes index 7: the key below
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\USB (32-bit view).
inline constexpr const char* kPartnerUsbDevice = "VID_4F42&PID_5256&MI_00";
inline constexpr int kUsbPartnerIndex = 7;

struct PartnerNumber {
  int32_t mNumber;  // the registered PartnerID
  int mIndex;
};
// The eight registered numbers and their indices (every index but 0 and 7).
extern const PartnerNumber kPartnerNumbers[8];

// 0 when no partner is known.
int ReadPartnerIndex();

}  // namespace vek
