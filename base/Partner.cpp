// The machine's hardware partner.
#include "vek/Partner.h"

#include "vek/Registry.h"

namespace vek {

// Placeholders of this build: an installation for a partner writes its number.
const PartnerNumber kPartnerNumbers[8] = {
    {0x10001, 1}, {0x10002, 2}, {0x10003, 3}, {0x10004, 4}, {0x10005, 5}, {0x10006, 6}, {0x10008, 8}, {0x10009, 9},
};

int ReadPartnerIndex() {
  constexpr int kLocalMachine = 1;
  constexpr int kView32 = 1;
  // A missing value or one that is not a number reads as 0, which no partner has.
  const int number = RegistryRead(kLocalMachine, MBString(kPartnerKey), MBString(kPartnerValue), kView32).AsInt(0);
  for (const PartnerNumber& partner : kPartnerNumbers) {
    if (partner.mNumber == number) return partner.mIndex;
  }
  const MBString usbKey = MBString("System\\CurrentControlSet\\Enum\\USB\\") + MBString(kPartnerUsbDevice);
  return RegistryKeyExists(kLocalMachine, usbKey, kView32) ? kUsbPartnerIndex : 0;
}

}  // namespace vek
