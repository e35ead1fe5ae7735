#include "platform/display/Display.h"
#include "platform/display/XConnection.h"
#include "platform/registry/WideText.h"
#include "platform/sysinfo/Hardware.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

namespace platform::display {

namespace {

using detail::XConnection;

std::mutex gScriptLock;
std::optional<DisplayTable> gScripted;

RECT MakeRect(LONG inX, LONG inY, LONG inWidth, LONG inHeight) { return RECT{inX, inY, inX + inWidth, inY + inHeight}; }

RECT ModeRect(const DEVMODEW& inMode) {
  return MakeRect(inMode.dmPosition.x, inMode.dmPosition.y, static_cast<LONG>(inMode.dmPelsWidth),
                  static_cast<LONG>(inMode.dmPelsHeight));
}

bool Contains(const RECT& inRect, const POINT& inPoint) {
  return inPoint.x >= inRect.left && inPoint.x < inRect.right && inPoint.y >= inRect.top && inPoint.y < inRect.bottom;
}

// The monitor cut by the window manager's work area of the current desktop; the whole monitor when
// there is none or the two do not meet.
RECT CutToWorkArea(const RECT& inMonitor, const std::optional<RECT>& inWorkArea) {
  if (!inWorkArea) return inMonitor;
  RECT cut{std::max(inMonitor.left, inWorkArea->left), std::max(inMonitor.top, inWorkArea->top),
           std::min(inMonitor.right, inWorkArea->right), std::min(inMonitor.bottom, inWorkArea->bottom)};
  if (cut.right <= cut.left || cut.bottom <= cut.top) return inMonitor;
  return cut;
}

std::optional<RECT> ReadWorkArea(Display* inDisplay, Window inRoot) {
  const std::vector<unsigned long> areas = detail::ReadLongProperty(inDisplay, inRoot, "_NET_WORKAREA", XA_CARDINAL);
  if (areas.size() < 4) return std::nullopt;
  size_t desktop = 0;
  const std::vector<unsigned long> current =
      detail::ReadLongProperty(inDisplay, inRoot, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  if (!current.empty() && (current[0] + 1) * 4 <= areas.size()) desktop = current[0];
  const unsigned long* area = &areas[desktop * 4];
  return MakeRect(static_cast<LONG>(area[0]), static_cast<LONG>(area[1]), static_cast<LONG>(area[2]),
                  static_cast<LONG>(area[3]));
}

DWORD BitsPerPixel(Display* inDisplay, int inScreen) {
  const int depth = DefaultDepth(inDisplay, inScreen);
  int count = 0;
  DWORD bits = static_cast<DWORD>(depth);
  if (XPixmapFormatValues* formats = XListPixmapFormats(inDisplay, &count)) {
    for (int i = 0; i < count; ++i) {
      if (formats[i].depth == depth) bits = static_cast<DWORD>(formats[i].bits_per_pixel);
    }
    XFree(formats);
  }
  return bits;
}

DWORD RefreshRate(const XRRModeInfo& inMode) {
  const double pixels = static_cast<double>(inMode.hTotal) * inMode.vTotal;
  if (pixels <= 0) return 0;
  return static_cast<DWORD>(std::lround(static_cast<double>(inMode.dotClock) / pixels));
}

const XRRModeInfo* FindMode(const XRRScreenResources* inResources, RRMode inMode) {
  for (int i = 0; i < inResources->nmode; ++i) {
    if (inResources->modes[i].id == inMode) return &inResources->modes[i];
  }
  return nullptr;
}

std::u16string AtomText(Display* inDisplay, Atom inAtom) {
  std::u16string text;
  if (char* name = XGetAtomName(inDisplay, inAtom)) {
    text = registry::ToUtf16(name);
    XFree(name);
  }
  return text;
}

// The EDID property of an output; empty when it has none.
std::vector<uint8_t> ReadEdid(Display* inDisplay, RROutput inOutput) {
  std::vector<uint8_t> edid;
  const Atom name = XInternAtom(inDisplay, "EDID", True);
  if (name == None) return edid;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XRRGetOutputProperty(inDisplay, inOutput, name, 0, 256, False, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
      data) {
    if (format == 8) edid.assign(data, data + count);
    XFree(data);
  }
  return edid;
}

// The description of the adapter: the first RandR provider's driver name, empty when the server
// names none (a virtual server).
std::u16string ProviderName(Display* inDisplay, Window inRoot) {
  std::u16string name;
  XRRProviderResources* providers = XRRGetProviderResources(inDisplay, inRoot);
  if (!providers) return name;
  if (providers->nproviders > 0) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(inDisplay, inRoot);
    if (resources) {
      if (XRRProviderInfo* info = XRRGetProviderInfo(inDisplay, resources, providers->providers[0])) {
        if (info->name) name = registry::ToUtf16(info->name);
        XRRFreeProviderInfo(info);
      }
      XRRFreeScreenResources(resources);
    }
  }
  XRRFreeProviderResources(providers);
  return name;
}

DisplayTable ReadXTable() {
  DisplayTable table;
  XConnection connection;
  if (!connection) return table;
  Display* display = connection.Get();
  table.mAvailable = true;
  detail::ClearRequestError();
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const DWORD bits = BitsPerPixel(display, screen);
  const std::optional<RECT> workArea = ReadWorkArea(display, root);
  const std::string serverName = DisplayString(display);

  DEVMODEW mode;
  mode.dmBitsPerPel = bits;

  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  const bool hasMonitors = XRRQueryExtension(display, &eventBase, &errorBase) &&
                           XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
  if (!hasMonitors) {
    // One screen, one adapter.
    DisplayFacts facts;
    facts.mDeviceName = registry::ToUtf16(serverName);
    facts.mDeviceKey = facts.mDeviceName;
    facts.mStateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
    mode.dmPelsWidth = static_cast<DWORD>(DisplayWidth(display, screen));
    mode.dmPelsHeight = static_cast<DWORD>(DisplayHeight(display, screen));
    facts.mHasCurrentMode = facts.mHasRegistryMode = true;
    facts.mCurrentMode = facts.mRegistryMode = mode;
    facts.mWorkArea = CutToWorkArea(ModeRect(mode), workArea);
    table.mDisplays.push_back(facts);
    return table;
  }

  const std::u16string adapter = ProviderName(display, root);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  std::set<RROutput> used;
  size_t instance = 0;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& monitor = monitors[i];
    DisplayFacts facts;
    facts.mDeviceName = AtomText(display, monitor.name);
    facts.mDeviceString = adapter;
    facts.mDeviceKey = registry::ToUtf16(serverName + "/") + facts.mDeviceName;
    facts.mStateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (monitor.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    DEVMODEW current = mode;
    current.dmPosition = POINT{monitor.x, monitor.y};
    current.dmPelsWidth = static_cast<DWORD>(monitor.width);
    current.dmPelsHeight = static_cast<DWORD>(monitor.height);
    for (int o = 0; o < monitor.noutput; ++o) {
      used.insert(monitor.outputs[o]);
      facts.mMonitors.push_back(MonitorFromEdid(facts.mDeviceName, static_cast<size_t>(o), instance++,
                                                ReadEdid(display, monitor.outputs[o]), true));
    }
    // Clone mode: a second monitor over the same area shows what the first does.
    for (const DisplayFacts& earlier : table.mDisplays) {
      if (earlier.mHasCurrentMode && earlier.mCurrentMode.dmPosition.x == monitor.x &&
          earlier.mCurrentMode.dmPosition.y == monitor.y && earlier.mCurrentMode.dmPelsWidth == DWORD(monitor.width) &&
          earlier.mCurrentMode.dmPelsHeight == DWORD(monitor.height)) {
        facts.mStateFlags |= DISPLAY_DEVICE_MIRRORING_DRIVER;
      }
    }
    if (resources && monitor.noutput > 0) {
      if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, monitor.outputs[0])) {
        facts.mDeviceId = registry::ToUtf16(std::string(output->name, static_cast<size_t>(output->nameLen)));
        if (output->crtc != None) {
          if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
            if (const XRRModeInfo* info = FindMode(resources, crtc->mode)) current.dmDisplayFrequency = RefreshRate(*info);
            XRRFreeCrtcInfo(crtc);
          }
        }
        XRRFreeOutputInfo(output);
      }
    }
    facts.mHasCurrentMode = facts.mHasRegistryMode = true;
    facts.mCurrentMode = facts.mRegistryMode = current;
    facts.mWorkArea = CutToWorkArea(ModeRect(current), workArea);
    table.mDisplays.push_back(facts);
  }
  if (monitors) XRRFreeMonitors(monitors);

  // Windows always has a primary display: the one at the desktop origin, else the first.
  const bool hasPrimary = std::any_of(table.mDisplays.begin(), table.mDisplays.end(), [](const DisplayFacts& d) {
    return (d.mStateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
  });
  if (!hasPrimary && !table.mDisplays.empty()) {
    auto origin = std::find_if(table.mDisplays.begin(), table.mDisplays.end(), [](const DisplayFacts& d) {
      return Contains(ModeRect(d.mCurrentMode), POINT{0, 0});
    });
    if (origin == table.mDisplays.end()) origin = table.mDisplays.begin();
    origin->mStateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
  }

  // Outputs that show nothing are the detached adapters; a connected one keeps its preferred mode.
  if (resources) {
    for (int i = 0; i < resources->noutput; ++i) {
      if (used.count(resources->outputs[i])) continue;
      XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
      if (!output) continue;
      DisplayFacts facts;
      facts.mDeviceName = registry::ToUtf16(std::string(output->name, static_cast<size_t>(output->nameLen)));
      facts.mDeviceString = adapter;
      facts.mDeviceId = facts.mDeviceName;
      facts.mDeviceKey = registry::ToUtf16(serverName + "/") + facts.mDeviceName;
      if (output->connection == RR_Connected && output->nmode > 0) {
        // The preferred modes come first.
        if (const XRRModeInfo* info = FindMode(resources, output->modes[0])) {
          DEVMODEW stored = mode;
          stored.dmPelsWidth = info->width;
          stored.dmPelsHeight = info->height;
          stored.dmDisplayFrequency = RefreshRate(*info);
          facts.mHasRegistryMode = true;
          facts.mRegistryMode = stored;
        }
      }
      XRRFreeOutputInfo(output);
      table.mDisplays.push_back(facts);
    }
    XRRFreeScreenResources(resources);
  }
  // A monitor that changed under the reading leaves a request error; what was read still stands.
  detail::ClearRequestError();
  return table;
}

void CopyText(char16_t* outText, size_t inCapacity, const std::u16string& inText) {
  const size_t length = std::min(inText.size(), inCapacity - 1);
  std::copy(inText.begin(), inText.begin() + static_cast<std::ptrdiff_t>(length), outText);
  outText[length] = 0;
}

bool IsMonitor(const DisplayFacts& inDisplay) {
  return (inDisplay.mStateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) && inDisplay.mHasCurrentMode;
}

BOOL EnumDisplayDevicesImpl(const char16_t* inDevice, DWORD inIndex, DISPLAY_DEVICEW* ioDevice, DWORD) {
  if (!ioDevice || ioDevice->cb != sizeof(DISPLAY_DEVICEW)) return com::FALSE;
  const DisplayTable table = GetDisplayTable();
  if (!table.mAvailable) return com::FALSE;
  if (inDevice) {
    const std::u16string adapter(inDevice);
    for (const DisplayFacts& facts : table.mDisplays) {
      if (facts.mDeviceName.substr(0, 31) != adapter) continue;
      if (inIndex >= facts.mMonitors.size()) return com::FALSE;
      const MonitorFacts& monitor = facts.mMonitors[inIndex];
      CopyText(ioDevice->DeviceName, 32, monitor.mDeviceName);
      CopyText(ioDevice->DeviceString, 128, monitor.mDeviceString);
      CopyText(ioDevice->DeviceID, 128, monitor.mDeviceId);
      CopyText(ioDevice->DeviceKey, 128, monitor.mDeviceKey);
      ioDevice->StateFlags = monitor.mStateFlags;
      return com::TRUE;
    }
    return com::FALSE;
  }
  if (inIndex >= table.mDisplays.size()) return com::FALSE;
  const DisplayFacts& facts = table.mDisplays[inIndex];
  CopyText(ioDevice->DeviceName, 32, facts.mDeviceName);
  CopyText(ioDevice->DeviceString, 128, facts.mDeviceString);
  CopyText(ioDevice->DeviceID, 128, facts.mDeviceId);
  CopyText(ioDevice->DeviceKey, 128, facts.mDeviceKey);
  ioDevice->StateFlags = facts.mStateFlags;
  return com::TRUE;
}

HMONITOR HandleOf(size_t inIndex) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(inIndex + 1)); }

HMONITOR MonitorFromPointImpl(POINT inPoint, DWORD inFlags) {
  const DisplayTable table = GetDisplayTable();
  if (!table.mAvailable) return nullptr;
  size_t primary = table.mDisplays.size();
  size_t nearest = table.mDisplays.size();
  double nearestDistance = 0;
  for (size_t i = 0; i < table.mDisplays.size(); ++i) {
    const DisplayFacts& facts = table.mDisplays[i];
    if (!IsMonitor(facts)) continue;
    const RECT rect = ModeRect(facts.mCurrentMode);
    if (Contains(rect, inPoint)) return HandleOf(i);
    if ((facts.mStateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) && primary == table.mDisplays.size()) primary = i;
    const double dx = inPoint.x < rect.left ? rect.left - inPoint.x : (inPoint.x >= rect.right ? inPoint.x - rect.right + 1 : 0);
    const double dy = inPoint.y < rect.top ? rect.top - inPoint.y : (inPoint.y >= rect.bottom ? inPoint.y - rect.bottom + 1 : 0);
    const double distance = dx * dx + dy * dy;
    if (nearest == table.mDisplays.size() || distance < nearestDistance) {
      nearest = i;
      nearestDistance = distance;
    }
  }
  if (inFlags == MONITOR_DEFAULTTOPRIMARY && primary < table.mDisplays.size()) return HandleOf(primary);
  if (inFlags == MONITOR_DEFAULTTONEAREST && nearest < table.mDisplays.size()) return HandleOf(nearest);
  return nullptr;
}

BOOL GetMonitorInfoImpl(HMONITOR inMonitor, MONITORINFO* ioInfo) {
  if (!ioInfo || ioInfo->cbSize != sizeof(MONITORINFO) || !inMonitor) return com::FALSE;
  const size_t index = reinterpret_cast<uintptr_t>(inMonitor) - 1;
  const DisplayTable table = GetDisplayTable();
  if (!table.mAvailable || index >= table.mDisplays.size() || !IsMonitor(table.mDisplays[index])) return com::FALSE;
  const DisplayFacts& facts = table.mDisplays[index];
  ioInfo->rcMonitor = ModeRect(facts.mCurrentMode);
  ioInfo->rcWork = facts.mWorkArea;
  ioInfo->dwFlags = (facts.mStateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) ? MONITORINFOF_PRIMARY : 0;
  return com::TRUE;
}

bool DisplayAvailable() {
  {
    std::lock_guard<std::mutex> lock(gScriptLock);
    if (gScripted) return gScripted->mAvailable;
  }
  return static_cast<bool>(XConnection());
}

}  // namespace

MonitorFacts MonitorFromEdid(const std::u16string& inAdapterName, size_t inIndex, size_t inInstance,
                             const std::vector<uint8_t>& inEdid, bool inActive) {
  static const std::string kMonitorClass = "{4d36e96e-e325-11ce-bfc1-08002be10318}";
  sysinfo::EdidFacts edid;
  const bool known = sysinfo::DecodeEdid(inEdid.data(), inEdid.size(), edid);
  char number[16];
  std::snprintf(number, sizeof number, "%04zu", inInstance % 10000);
  MonitorFacts facts;
  facts.mDeviceName = inAdapterName + registry::ToUtf16("\\Monitor" + std::to_string(inIndex));
  facts.mDeviceString = registry::ToUtf16(known && !edid.mName.empty() ? edid.mName : "Generic PnP Monitor");
  facts.mDeviceId = registry::ToUtf16("MONITOR\\" + (known ? sysinfo::MonitorPnpId(edid) : "Default_Monitor") + "\\" +
                                      kMonitorClass + "\\" + number);
  facts.mDeviceKey = registry::ToUtf16("\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\" +
                                       kMonitorClass + "\\" + number);
  facts.mStateFlags = DISPLAY_DEVICE_ATTACHED | (inActive ? DISPLAY_DEVICE_ACTIVE : 0);
  return facts;
}

DisplayTable GetDisplayTable() {
  {
    std::lock_guard<std::mutex> lock(gScriptLock);
    if (gScripted) return *gScripted;
  }
  return ReadXTable();
}

void SetDisplayFacts(const DisplayTable& inTable) {
  std::lock_guard<std::mutex> lock(gScriptLock);
  gScripted = inTable;
}

void ResetDisplayFacts() {
  std::lock_guard<std::mutex> lock(gScriptLock);
  gScripted.reset();
}

DEVMODEW HeadlessMode() {
  DEVMODEW mode;
  mode.dmPelsWidth = 1920;
  mode.dmPelsHeight = 1080;
  mode.dmBitsPerPel = 32;
  mode.dmDisplayFrequency = 60;
  return mode;
}

EnumDisplayDevicesWFunction LookupEnumDisplayDevicesW() { return DisplayAvailable() ? EnumDisplayDevicesImpl : nullptr; }
MonitorFromPointFunction LookupMonitorFromPoint() { return DisplayAvailable() ? MonitorFromPointImpl : nullptr; }
GetMonitorInfoWFunction LookupGetMonitorInfoW() { return DisplayAvailable() ? GetMonitorInfoImpl : nullptr; }

BOOL EnumDisplaySettingsW(const char16_t* inDeviceName, DWORD inModeNumber, DEVMODEW* outMode) {
  if (!outMode || (inModeNumber != ENUM_CURRENT_SETTINGS && inModeNumber != ENUM_REGISTRY_SETTINGS)) return com::FALSE;
  const bool primary = !inDeviceName || !*inDeviceName;
  const DisplayTable table = GetDisplayTable();
  if (!table.mAvailable) {
    if (!primary) return com::FALSE;
    *outMode = HeadlessMode();
    return com::TRUE;
  }
  const DisplayFacts* found = nullptr;
  for (const DisplayFacts& facts : table.mDisplays) {
    if (primary ? (facts.mStateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0 : facts.mDeviceName.substr(0, 31) == inDeviceName) {
      found = &facts;
      break;
    }
  }
  if (!found) return com::FALSE;
  if (inModeNumber == ENUM_CURRENT_SETTINGS) {
    if (!found->mHasCurrentMode) return com::FALSE;
    *outMode = found->mCurrentMode;
  } else {
    if (!found->mHasRegistryMode) return com::FALSE;
    *outMode = found->mRegistryMode;
  }
  return com::TRUE;
}

}  // namespace platform::display
