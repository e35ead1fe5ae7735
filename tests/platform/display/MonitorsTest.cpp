#include "platform/display/Display.h"

#include "tests/support/HardwareFixture.h"
#include "tests/support/ScopedXServer.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool) must come after the test framework.
#include "tests/platform/display/XTestWindows.h"

#include <string>
#include <vector>

namespace platform::display {
namespace {

using com::FALSE;
using com::TRUE;
using vek::testing::ScopedDisplayVariable;
using vek::testing::XTestClient;

DISPLAY_DEVICEW Adapter(DWORD inIndex, BOOL& outFound) {
  DISPLAY_DEVICEW device;
  device.cb = sizeof device;
  outFound = LookupEnumDisplayDevicesW()(nullptr, inIndex, &device, 0);
  return device;
}

TEST(DisplayMonitors, WithoutADisplayTheFunctionsAreMissingAndTheScreenIsTheHeadlessOne) {
  ScopedDisplayVariable noDisplay(nullptr);
  EXPECT_EQ(LookupEnumDisplayDevicesW(), nullptr);
  EXPECT_EQ(LookupMonitorFromPoint(), nullptr);
  EXPECT_EQ(LookupGetMonitorInfoW(), nullptr);
  DEVMODEW mode;
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 1920u);
  EXPECT_EQ(mode.dmPelsHeight, 1080u);
  EXPECT_EQ(mode.dmBitsPerPel, 32u);
  EXPECT_EQ(mode.dmDisplayFrequency, 60u);
  EXPECT_TRUE(EnumDisplaySettingsW(u"", ENUM_REGISTRY_SETTINGS, &mode));
  EXPECT_FALSE(EnumDisplaySettingsW(u"screen", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_FALSE(EnumDisplaySettingsW(nullptr, 0, &mode));

  ScopedDisplayVariable gone(":99999");  // no such server
  EXPECT_EQ(LookupEnumDisplayDevicesW(), nullptr);
}

TEST(DisplayMonitors, OneScreenIsOnePrimaryAttachedAdapter) {
  VEK_START_X_SERVER_OR_SKIP(server, 1280, 1024);
  ASSERT_NE(LookupEnumDisplayDevicesW(), nullptr);
  BOOL found = FALSE;
  const DISPLAY_DEVICEW first = Adapter(0, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::u16string(first.DeviceName), u"screen");
  EXPECT_EQ(first.StateFlags, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE);
  Adapter(1, found);
  EXPECT_FALSE(found);

  DISPLAY_DEVICEW wrongSize;
  wrongSize.cb = 424;
  EXPECT_FALSE(LookupEnumDisplayDevicesW()(nullptr, 0, &wrongSize, 0));

  DEVMODEW byName;
  DEVMODEW primary;
  ASSERT_TRUE(EnumDisplaySettingsW(first.DeviceName, ENUM_CURRENT_SETTINGS, &byName));
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &primary));
  for (const DEVMODEW& mode : {byName, primary}) {
    EXPECT_EQ(mode.dmPelsWidth, 1280u);
    EXPECT_EQ(mode.dmPelsHeight, 1024u);
    EXPECT_EQ(mode.dmBitsPerPel, 32u);  // depth 24 is stored in 32-bit pixels
    EXPECT_EQ(mode.dmPosition.x, 0);
    EXPECT_EQ(mode.dmPosition.y, 0);
  }
  EXPECT_FALSE(EnumDisplaySettingsW(u"nothing", ENUM_CURRENT_SETTINGS, &byName));

  const HMONITOR monitor = LookupMonitorFromPoint()(POINT{1279, 1023}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(monitor, nullptr);
  MONITORINFO info;
  ASSERT_TRUE(LookupGetMonitorInfoW()(monitor, &info));
  EXPECT_EQ(info.rcMonitor.right, 1280);
  EXPECT_EQ(info.rcWork.bottom, 1024);
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(LookupMonitorFromPoint()(POINT{1280, 0}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(LookupMonitorFromPoint()(POINT{5000, 0}, MONITOR_DEFAULTTONEAREST), monitor);
  EXPECT_EQ(LookupMonitorFromPoint()(POINT{-1, 0}, MONITOR_DEFAULTTOPRIMARY), monitor);
  info.cbSize = 104;
  EXPECT_FALSE(LookupGetMonitorInfoW()(monitor, &info));
  info.cbSize = sizeof info;
  EXPECT_FALSE(LookupGetMonitorInfoW()(reinterpret_cast<HMONITOR>(uintptr_t{7}), &info));
}

TEST(DisplayMonitors, RandRMonitorsAreAdaptersAndTheWorkAreaIsCutToEach) {
  VEK_START_X_SERVER_OR_SKIP(server, 1600, 900);
  XTestClient client;
  ASSERT_TRUE(client);
  client.SplitScreen("LEFT", "RIGHT", 1000);
  client.SetWorkArea(0, 30, 1600, 850);  // a panel above, another below

  BOOL found = FALSE;
  const DISPLAY_DEVICEW left = Adapter(0, found);
  ASSERT_TRUE(found);
  const DISPLAY_DEVICEW right = Adapter(1, found);
  ASSERT_TRUE(found);
  Adapter(2, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(std::u16string(left.DeviceName), u"LEFT");
  EXPECT_EQ(std::u16string(left.DeviceID), u"screen");  // the output it shows
  EXPECT_EQ(left.StateFlags, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE);
  EXPECT_EQ(std::u16string(right.DeviceName), u"RIGHT");
  EXPECT_EQ(right.StateFlags, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);

  DEVMODEW mode;
  ASSERT_TRUE(EnumDisplaySettingsW(u"RIGHT", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPosition.x, 1000);
  EXPECT_EQ(mode.dmPelsWidth, 600u);
  EXPECT_EQ(mode.dmPelsHeight, 900u);
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 1000u);

  MONITORINFO info;
  ASSERT_TRUE(LookupGetMonitorInfoW()(LookupMonitorFromPoint()(POINT{1000, 0}, MONITOR_DEFAULTTONULL), &info));
  EXPECT_EQ(info.rcMonitor.left, 1000);
  EXPECT_EQ(info.rcWork.left, 1000);
  EXPECT_EQ(info.rcWork.top, 30);
  EXPECT_EQ(info.rcWork.right, 1600);
  EXPECT_EQ(info.rcWork.bottom, 880);
  EXPECT_EQ(info.dwFlags, 0u);
}

// Monitor inIndex of an adapter.
DISPLAY_DEVICEW MonitorOf(const char16_t* inAdapter, DWORD inIndex, BOOL& outFound) {
  DISPLAY_DEVICEW device;
  device.cb = sizeof device;
  outFound = LookupEnumDisplayDevicesW()(inAdapter, inIndex, &device, 0);
  return device;
}

TEST(DisplayMonitors, OutputsAreTheMonitorsOfTheirAdapterAndACloneMirrors) {
  VEK_START_X_SERVER_OR_SKIP(server, 1600, 900);
  XTestClient client;
  ASSERT_TRUE(client);
  client.SplitScreen("LEFT", "RIGHT", 1000);
  client.AddMonitor("COPY", 1000, 0, 600, 900);  // shows what RIGHT shows

  BOOL found = FALSE;
  // The virtual server's output has no EDID.
  const DISPLAY_DEVICEW monitor = MonitorOf(u"LEFT", 0, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::u16string(monitor.DeviceName), u"LEFT\\Monitor0");
  EXPECT_EQ(std::u16string(monitor.DeviceString), u"Generic PnP Monitor");
  EXPECT_EQ(std::u16string(monitor.DeviceID), u"MONITOR\\Default_Monitor\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000");
  EXPECT_EQ(monitor.StateFlags, DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED);
  MonitorOf(u"LEFT", 1, found);
  EXPECT_FALSE(found);
  MonitorOf(u"RIGHT", 0, found);  // a monitor without outputs
  EXPECT_FALSE(found);
  MonitorOf(u"NOTHING", 0, found);
  EXPECT_FALSE(found);

  std::vector<DWORD> flags;
  for (DWORD i = 0;; ++i) {
    const DISPLAY_DEVICEW adapter = Adapter(i, found);
    if (!found) break;
    flags.push_back(adapter.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER);
  }
  EXPECT_EQ(flags, (std::vector<DWORD>{0, 0, DISPLAY_DEVICE_MIRRORING_DRIVER}));
}

TEST(DisplayMonitors, AnEdidNamesTheMonitor) {
  const std::vector<uint8_t> edid = vek::testing::MakeEdid("GSM", 0x5B08, "LG ULTRAWIDE");
  const MonitorFacts named = MonitorFromEdid(u"\\\\.\\DISPLAY2", 1, 12, edid, false);
  EXPECT_EQ(named.mDeviceName, u"\\\\.\\DISPLAY2\\Monitor1");
  EXPECT_EQ(named.mDeviceString, u"LG ULTRAWIDE");
  EXPECT_EQ(named.mDeviceId, u"MONITOR\\GSM5B08\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0012");
  EXPECT_EQ(named.mDeviceKey,
            u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0012");
  EXPECT_EQ(named.mStateFlags, DISPLAY_DEVICE_ATTACHED);
  std::vector<uint8_t> broken = edid;
  broken[127] ^= 0xFF;
  EXPECT_EQ(MonitorFromEdid(u"A", 0, 0, broken, true).mDeviceId,
            u"MONITOR\\Default_Monitor\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000");
  EXPECT_EQ(MonitorFromEdid(u"A", 0, 0, broken, true).mDeviceString, u"Generic PnP Monitor");
}

TEST(DisplayMonitors, AScriptedTableReplacesTheServer) {
  DisplayTable table;
  table.mAvailable = true;
  DisplayFacts facts;
  facts.mDeviceName = u"A-very-long-device-name-of-forty-units-x";
  facts.mStateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  facts.mHasCurrentMode = true;
  facts.mCurrentMode.dmPelsWidth = 800;
  facts.mCurrentMode.dmPelsHeight = 600;
  table.mDisplays.push_back(facts);
  SetDisplayFacts(table);
  ScopedDisplayVariable noDisplay(nullptr);
  BOOL found = FALSE;
  const DISPLAY_DEVICEW device = Adapter(0, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::u16string(device.DeviceName), facts.mDeviceName.substr(0, 31));
  DEVMODEW mode;
  EXPECT_TRUE(EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 800u);
  EXPECT_FALSE(EnumDisplaySettingsW(device.DeviceName, ENUM_REGISTRY_SETTINGS, &mode));
  ResetDisplayFacts();
  EXPECT_EQ(LookupEnumDisplayDevicesW(), nullptr);
}

}  // namespace
}  // namespace platform::display
