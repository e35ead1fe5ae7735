#include "vek/MultiMonitor.h"

#include "DisplaySystem.h"
#include "vek/DocumentReader.h"
#include "vek/DocumentWriter.h"
#include "vek/ItemContext.h"
#include "vek/VersionContext.h"

#include "platform/display/Display.h"

namespace vek {

namespace {

namespace display = platform::display;

const bool kMultiMonitorRegistered =
    Persistent::RegisterClass(MultiMonitor::kClassName, []() -> Persistent* { return new MultiMonitor(false); });

// The flags of the one display a machine without the display functions has: attached, primary,
// VGA compatible, modes pruned.
constexpr display::DWORD kDefaultAdapterFlags = 0x08000015;

std::string DeviceTextUTF8(const char16_t* inText) { return MBString(inText).GetUTF8(); }

}  // namespace

MultiMonitor::MultiMonitor(bool inIncludeDetached) : mIncludeDetached(inIncludeDetached) { Enumerate(); }

MultiMonitor::MultiMonitor(const MultiMonitor& inOther)
    : Persistent(), mText(inOther.mText), mMonitors(inOther.mMonitors), mIncludeDetached(inOther.mIncludeDetached) {
  SetPendingUpdate(inOther.GetPendingUpdate());
}

MultiMonitor& MultiMonitor::operator=(const MultiMonitor& inOther) {
  if (this != &inOther) {
    mText = inOther.mText;
    mMonitors = inOther.mMonitors;
    mIncludeDetached = inOther.mIncludeDetached;
    SetPendingUpdate(inOther.GetPendingUpdate());
  }
  return *this;
}

void MultiMonitor::Enumerate() {
  mMonitors.clear();
  auto add = [this](const display::DISPLAY_DEVICEW& inDevice, int32_t inNumber) {
    MonitorSettings record;
    record.mDeviceName = DeviceTextUTF8(inDevice.DeviceName);
    record.mDeviceString = DeviceTextUTF8(inDevice.DeviceString);
    record.mDeviceID = DeviceTextUTF8(inDevice.DeviceID);
    record.mDeviceKey = DeviceTextUTF8(inDevice.DeviceKey);
    record.mIsPrimary = (inDevice.StateFlags & display::DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
    record.mIsEnabled = (inDevice.StateFlags & display::DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;
    record.mIsRemovable = (inDevice.StateFlags & display::DISPLAY_DEVICE_REMOVABLE) != 0;
    record.mIsModesPruned = (inDevice.StateFlags & display::DISPLAY_DEVICE_MODESPRUNED) != 0;
    record.mIsVGACompatible = (inDevice.StateFlags & display::DISPLAY_DEVICE_VGA_COMPATIBLE) != 0;
    record.mDeviceNumber = inNumber;
    record.mLocation = 0;
    if (record.Refresh()) mMonitors.push_back(record);
  };

  const display::EnumDisplayDevicesWFunction enumDevices =
      detail::HasMultipleMonitorSupport() ? display::LookupEnumDisplayDevicesW() : nullptr;
  if (!enumDevices) {
    display::DISPLAY_DEVICEW device;
    device.StateFlags = kDefaultAdapterFlags;
    add(device, 1);
    return;
  }
  int32_t number = 1;
  for (display::DWORD index = 0;; ++index) {
    display::DISPLAY_DEVICEW device;
    device.cb = sizeof device;
    if (!enumDevices(nullptr, index, &device, 0)) break;
    if (device.StateFlags & display::DISPLAY_DEVICE_MIRRORING_DRIVER) continue;
    if (!mIncludeDetached && !(device.StateFlags & display::DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
    add(device, number++);
  }
}

bool MultiMonitor::Write(DocumentWriter& ioWriter) const {
  VersionContext version(1);
  bool ok = ioWriter.EnterContext(version);
  ok &= ioWriter.BeginArray("mMonitorSettings", static_cast<int32_t>(mMonitors.size()));
  for (const MonitorSettings& record : mMonitors) {
    ItemContext item;
    ok &= ioWriter.EnterContext(item);
    ok &= record.Write(ioWriter);
    ok &= ioWriter.LeaveContext(item);
  }
  ok &= ioWriter.EndArray();
  ok &= ioWriter.LeaveContext(version);
  return ok;
}

bool MultiMonitor::Read(DocumentReader& ioReader) {
  mMonitors.clear();
  VersionContext version(0);
  bool ok = ioReader.EnterContext(version);
  int32_t count = 0;
  ok &= ioReader.BeginArray("mMonitorSettings", count);
  for (int32_t i = 0; i < count; ++i) {
    ItemContext item;
    // The count comes from the document: stop where its elements end.
    if (!ioReader.EnterContext(item)) {
      ioReader.LeaveContext(item);
      ok = false;
      break;
    }
    MonitorSettings record;
    ok &= record.Read(ioReader);
    mMonitors.push_back(record);
    ok &= ioReader.LeaveContext(item);
  }
  ok &= ioReader.EndArray();
  ok &= ioReader.LeaveContext(version);
  return ok;
}

Persistent* MultiMonitor::Update() {
  if (MultiMonitor* update = TakePendingUpdateOf<MultiMonitor>()) {
    update->Update();
    *this = *update;
    update->RemoveReference();
  }
  for (MonitorSettings& record : mMonitors) record.Update();
  return this;
}

bool MultiMonitor::ToReport(Variant& outReport) const {
  outReport = Variant(Variant::kArray);
  for (const MonitorSettings& monitor : mMonitors) {
    Variant map;
    monitor.ToReport(map);
    outReport[outReport.GetCount()] = map;
  }
  return outReport.GetCount() == static_cast<int>(mMonitors.size());
}

}  // namespace vek
