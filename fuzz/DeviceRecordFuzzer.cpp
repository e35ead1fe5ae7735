// Any bytes as a device record and as a format list; a record that reads must write and read back
// the same.
#include "platform/devices/DeviceRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  const std::string text(reinterpret_cast<const char*>(inData), inSize);
  using namespace platform::devices;
  DeviceRecord record;
  if (ParseDeviceRecord("fuzz", text, record) == 0) {
    std::string written;
    if (FormatDeviceRecord(record, written) == 0) {
      DeviceRecord again;
      if (ParseDeviceRecord("fuzz", written, again) != 0 || !(again == record)) __builtin_trap();
    }
  }
  std::vector<DeviceFormat> formats;
  if (ParseFormatList(text, formats)) {
    std::vector<DeviceFormat> again;
    if (!ParseFormatList(FormatListText(formats), again) || again != formats) __builtin_trap();
  }
  return 0;
}
