#include "vek/SystemQueries.h"

#include "platform/display/Display.h"

namespace vek {

namespace display = platform::display;

namespace {

bool Usable(const display::DISPLAY_DEVICEW& inDevice) {
  return (inDevice.StateFlags & display::DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) &&
         !(inDevice.StateFlags & display::DISPLAY_DEVICE_MIRRORING_DRIVER);
}

std::string MonitorTextUTF8(const char16_t* inText) { return MBString(inText).GetUTF8(); }

}  // namespace

Variant ListDisplayMonitors() {
  Variant monitors(Variant::kArray);
  const display::EnumDisplayDevicesWFunction enumDevices = display::LookupEnumDisplayDevicesW();
  if (!enumDevices) return monitors;
  for (display::DWORD i = 0;; ++i) {
    display::DISPLAY_DEVICEW adapter;
    adapter.cb = sizeof adapter;
    if (!enumDevices(nullptr, i, &adapter, 0)) break;
    if (!Usable(adapter)) continue;
    for (display::DWORD j = 0;; ++j) {
      display::DISPLAY_DEVICEW monitor;
      monitor.cb = sizeof monitor;
      if (!enumDevices(adapter.DeviceName, j, &monitor, 0)) break;
      if (!Usable(monitor)) continue;
      Variant entry(Variant::kStringMap);
      entry["DeviceName"] = MonitorTextUTF8(monitor.DeviceName);
      entry["FriendlyName"] = MonitorTextUTF8(monitor.DeviceString);
      entry["EDID"] = MonitorTextUTF8(monitor.DeviceID);
      entry["DeviceKey"] = MonitorTextUTF8(monitor.DeviceKey);
      monitors[monitors.GetCount()] = entry;
    }
  }
  return monitors;
}

}  // namespace vek
