// Displays, monitors and top-level windows, in the shape of the USER32 display and window calls.
//
// Backed by the X server named by DISPLAY (read at every call, so a process may change it): each
// RandR monitor is one attached display adapter (its name is the monitor's name, such as "HDMI-1"),
// outputs that no active monitor uses are detached adapters, and the work area is the monitor cut by
// the window manager's _NET_WORKAREA. Without RandR the whole screen is one adapter. When no X server
// can be reached the machine has no display functions: the lookups below answer null, EnumWindows
// fails, and EnumDisplaySettingsW for the default device answers the headless screen (1920 x 1080,
// 32 bits, 60 Hz at the origin).
//
// Tests may replace the display facts with a scripted table (SetDisplayFacts).
#pragma once

#include "platform/wintypes/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::display {

using com::BOOL;
using com::DWORD;
using com::LONG;
using com::POINT;
using com::RECT;

inline constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
// The same bit on a monitor says it shows the desktop; ATTACHED that it is plugged in.
inline constexpr DWORD DISPLAY_DEVICE_ACTIVE = 0x00000001;
inline constexpr DWORD DISPLAY_DEVICE_ATTACHED = 0x00000002;
inline constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;
inline constexpr DWORD DISPLAY_DEVICE_MIRRORING_DRIVER = 0x00000008;
inline constexpr DWORD DISPLAY_DEVICE_VGA_COMPATIBLE = 0x00000010;
inline constexpr DWORD DISPLAY_DEVICE_REMOVABLE = 0x00000020;
inline constexpr DWORD DISPLAY_DEVICE_MODESPRUNED = 0x08000000;

// The adapter record of EnumDisplayDevicesW: 840 bytes, texts of UTF-16 units.
struct DISPLAY_DEVICEW {
  DWORD cb = 0;
  char16_t DeviceName[32] = {};
  char16_t DeviceString[128] = {};
  DWORD StateFlags = 0;
  char16_t DeviceID[128] = {};
  char16_t DeviceKey[128] = {};
};
static_assert(sizeof(DISPLAY_DEVICEW) == 840);

inline constexpr DWORD ENUM_CURRENT_SETTINGS = static_cast<DWORD>(-1);
inline constexpr DWORD ENUM_REGISTRY_SETTINGS = static_cast<DWORD>(-2);

// The fields of a display mode that the system reads.
struct DEVMODEW {
  uint16_t dmSize = sizeof(DEVMODEW);
  POINT dmPosition = {0, 0};
  DWORD dmBitsPerPel = 0;
  DWORD dmPelsWidth = 0;
  DWORD dmPelsHeight = 0;
  DWORD dmDisplayFrequency = 0;  // 0 when the mode does not say
};

using HMONITOR = struct MonitorTag*;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor = {0, 0, 0, 0};
  RECT rcWork = {0, 0, 0, 0};
  DWORD dwFlags = 0;
};
static_assert(sizeof(MONITORINFO) == 40);

// Adapter inIndex of the machine, or with an adapter's name in inDevice monitor inIndex of that
// adapter. FALSE past the last one, for an unknown adapter, or when ioDevice->cb is not 840.
using EnumDisplayDevicesWFunction = BOOL (*)(const char16_t* inDevice, DWORD inIndex, DISPLAY_DEVICEW* ioDevice,
                                             DWORD inFlags);
// The display at a point, or by inFlags the primary one, the nearest one or null.
using MonitorFromPointFunction = HMONITOR (*)(POINT inPoint, DWORD inFlags);
// The rectangles of a monitor handle; FALSE for a stale handle or a cbSize other than 40.
using GetMonitorInfoWFunction = BOOL (*)(HMONITOR inMonitor, MONITORINFO* ioInfo);

// The display functions as a run-time lookup in USER32 finds them: null when the machine has no
// display (no X server can be reached).
EnumDisplayDevicesWFunction LookupEnumDisplayDevicesW();
MonitorFromPointFunction LookupMonitorFromPoint();
GetMonitorInfoWFunction LookupGetMonitorInfoW();

// The current (ENUM_CURRENT_SETTINGS) or stored (ENUM_REGISTRY_SETTINGS) mode of a device; a null
// or empty name means the primary display. FALSE for other mode numbers, an unknown device, or a
// detached device's current mode.
BOOL EnumDisplaySettingsW(const char16_t* inDeviceName, DWORD inModeNumber, DEVMODEW* outMode);

// One monitor of an adapter: a RandR output with its EDID. The name is the adapter's followed by
// "\Monitor<n>", the description the EDID's monitor name ("Generic PnP Monitor" without one), the
// id "MONITOR\<EDID id>\{4d36e96e-e325-11ce-bfc1-08002be10318}\<nnnn>" (the EDID id
// "Default_Monitor" without an EDID) and the key that instance's class key.
struct MonitorFacts {
  std::u16string mDeviceName;
  std::u16string mDeviceString;
  std::u16string mDeviceId;
  std::u16string mDeviceKey;
  DWORD mStateFlags = 0;
};

// The monitor facts of output inIndex (0 based) of an adapter, the machine's monitor number
// inInstance (the <nnnn>), from the output's EDID (empty or broken: none) and whether it shows the
// desktop.
MonitorFacts MonitorFromEdid(const std::u16string& inAdapterName, size_t inIndex, size_t inInstance,
                             const std::vector<uint8_t>& inEdid, bool inActive);

// One display as the functions report it. A RandR monitor whose area is that of an earlier one
// (clone mode) is a mirroring adapter.
struct DisplayFacts {
  std::u16string mDeviceName;
  std::u16string mDeviceString;
  std::u16string mDeviceId;
  std::u16string mDeviceKey;
  DWORD mStateFlags = 0;
  bool mHasCurrentMode = false;  // attached displays
  bool mHasRegistryMode = false;
  DEVMODEW mCurrentMode;
  DEVMODEW mRegistryMode;
  RECT mWorkArea = {0, 0, 0, 0};  // of the current mode
  std::vector<MonitorFacts> mMonitors;
};

struct DisplayTable {
  bool mAvailable = false;  // the display functions exist
  std::vector<DisplayFacts> mDisplays;
};

// The facts in force: the scripted table, else what the X server reports now.
DisplayTable GetDisplayTable();
// Replaces the facts for this process, or goes back to the X server.
void SetDisplayFacts(const DisplayTable& inTable);
void ResetDisplayFacts();

// The mode of the screen when there is no display.
DEVMODEW HeadlessMode();

// Top-level windows. A handle is the X window id of the application's own window (not the window
// manager's frame).
using HWND = struct WindowTag*;
using LPARAM = com::LONG_PTR;
using WNDENUMPROC = BOOL (*)(HWND inWindow, LPARAM inParameter);

// Calls inCallback for every top-level window, topmost first, until it returns FALSE. FALSE when
// there is no display.
BOOL EnumWindows(WNDENUMPROC inCallback, LPARAM inParameter);
// Mapped and viewable.
BOOL IsWindowVisible(HWND inWindow);
// {0, 0, width, height}; FALSE for a window that does not exist.
BOOL GetClientRect(HWND inWindow, RECT* outRect);
// The title (_NET_WM_NAME, else WM_NAME) cut to inMaxCount - 1 units and ended with 0; the number of
// units copied, 0 when there is none.
int GetWindowTextW(HWND inWindow, char16_t* outText, int inMaxCount);
// The class of WM_CLASS; "Progman" for the desktop window (_NET_WM_WINDOW_TYPE_DESKTOP), as the
// desktop's class is named there. The number of units copied, 0 when the window has no class.
int GetClassNameW(HWND inWindow, char16_t* outText, int inMaxCount);

// The first top-level window, topmost first, whose class (as GetClassNameW, ignoring ASCII case)
// and title (exactly) are those given; a null text matches any. Null without a display.
HWND FindWindowW(const char16_t* inClassName, const char16_t* inTitle);

// A message number shared by every program of the display: the X atom of the name (made when
// missing). 0 for an empty name or without a display.
using com::UINT;
UINT RegisterWindowMessageW(const char16_t* inName);

// Sends a registered message to a window as a client message (message type the atom, 32-bit
// items: wParam, lParam), delivered to the program that made the window. X has no answer to wait
// for: the call returns once the server has the event, with 0; FALSE-like 0 also without a display.
using WPARAM = com::ULONG_PTR;
using LRESULT = com::LONG_PTR;
LRESULT SendMessageW(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL);

}  // namespace platform::display
