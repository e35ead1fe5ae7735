#include "vek/MonitorSettings.h"

#include "DisplaySystem.h"
#include "vek/DocumentReader.h"
#include "vek/DocumentWriter.h"
#include "vek/MBString.h"
#include "vek/VersionContext.h"

#include "platform/display/Display.h"
#include "platform/osversion/OsVersion.h"

namespace vek {

namespace detail {

bool HasMultipleMonitorSupport() {
  namespace os = platform::osversion;
  os::OSVERSIONINFOEXW info;
  info.dwOSVersionInfoSize = os::kBasicVersionInfoSize;
  if (!os::GetVersionEx(&info)) return false;
  if (info.dwPlatformId == os::VER_PLATFORM_WIN32_NT) return info.dwMajorVersion >= 5;
  if (info.dwPlatformId == os::VER_PLATFORM_WIN32_WINDOWS) {
    return info.dwMajorVersion > 4 || (info.dwMajorVersion == 4 && info.dwMinorVersion >= 10);
  }
  return false;
}

}  // namespace detail

namespace {

const bool kRegistered = Persistent::RegisterClass(MonitorSettings::kClassName, []() -> Persistent* {
  return new MonitorSettings;
});

}  // namespace

MonitorSettings::MonitorSettings(const MonitorSettings& inOther) : Persistent() { CopyMembers(inOther); }

MonitorSettings& MonitorSettings::operator=(const MonitorSettings& inOther) {
  if (this != &inOther) CopyMembers(inOther);
  return *this;
}

void MonitorSettings::CopyMembers(const MonitorSettings& inOther) {
  mName = inOther.mName;
  mWidth = inOther.mWidth;
  mWidth2 = inOther.mWidth2;
  mHeight = inOther.mHeight;
  mHeight2 = inOther.mHeight2;
  mBitDepth = inOther.mBitDepth;
  mBitDepth2 = inOther.mBitDepth2;
  mFrequency = inOther.mFrequency;
  mFrequency2 = inOther.mFrequency2;
  mLeft = inOther.mLeft;
  mDeviceLeft = inOther.mDeviceLeft;
  mTop = inOther.mTop;
  mWorkAreaLeft = inOther.mWorkAreaLeft;
  mWorkAreaTop = inOther.mWorkAreaTop;
  mWorkAreaRight = inOther.mWorkAreaRight;
  mWorkAreaBottom = inOther.mWorkAreaBottom;
  mIsPrimary = inOther.mIsPrimary;
  mIsEnabled = inOther.mIsEnabled;
  mIsRemovable = inOther.mIsRemovable;
  mIsModesPruned = inOther.mIsModesPruned;
  mIsVGACompatible = inOther.mIsVGACompatible;
  mIsGrayscale = inOther.mIsGrayscale;
  mIsInterlaced = inOther.mIsInterlaced;
  mDeviceName = inOther.mDeviceName;
  mDeviceString = inOther.mDeviceString;
  mDeviceID = inOther.mDeviceID;
  mDeviceKey = inOther.mDeviceKey;
  mDeviceNumber = inOther.mDeviceNumber;
  mLocation = inOther.mLocation;
  mNumMonitorsOnDevice = inOther.mNumMonitorsOnDevice;
}

bool MonitorSettings::Write(DocumentWriter& ioWriter) const {
  VersionContext version(1);
  bool ok = ioWriter.EnterContext(version);
  ok &= ioWriter.WriteString("mName", mName);
  ok &= ioWriter.WriteInt("mWidth", mWidth);
  ok &= ioWriter.WriteInt("mHeight", mHeight);
  ok &= ioWriter.WriteInt("mBitDepth", mBitDepth);
  ok &= ioWriter.WriteInt("mFrequency", mFrequency);
  ok &= ioWriter.WriteInt("mLeft", mLeft);
  ok &= ioWriter.WriteInt("mDeviceLeft", mDeviceLeft);
  ok &= ioWriter.WriteInt("mTop", mTop);
  ok &= ioWriter.WriteInt("mWorkAreaLeft", mWorkAreaLeft);
  ok &= ioWriter.WriteInt("mWorkAreaTop", mWorkAreaTop);
  ok &= ioWriter.WriteInt("mWorkAreaRight", mWorkAreaRight);
  ok &= ioWriter.WriteInt("mWorkAreaBottom", mWorkAreaBottom);
  ok &= ioWriter.WriteBool("mIsPrimary", mIsPrimary);
  ok &= ioWriter.WriteBool("mIsEnabled", mIsEnabled);
  ok &= ioWriter.WriteBool("mIsRemovable", mIsRemovable);
  ok &= ioWriter.WriteBool("mIsModesPruned", mIsModesPruned);
  ok &= ioWriter.WriteBool("mIsVGACompatible", mIsVGACompatible);
  ok &= ioWriter.WriteBool("mIsGrayscale", mIsGrayscale);
  ok &= ioWriter.WriteBool("mIsInterlaced", mIsInterlaced);
  ok &= ioWriter.WriteString("mDeviceName", mDeviceName);
  ok &= ioWriter.WriteString("mDeviceString", mDeviceString);
  ok &= ioWriter.WriteString("mDeviceID", mDeviceID);
  ok &= ioWriter.WriteString("mDeviceKey", mDeviceKey);
  ok &= ioWriter.WriteInt("mDeviceNumber", mDeviceNumber);
  ok &= ioWriter.WriteInt("mLocation", mLocation);
  ok &= ioWriter.WriteInt("mNumMonitorsOnDevice", mNumMonitorsOnDevice);
  ok &= ioWriter.LeaveContext(version);
  return ok;
}

bool MonitorSettings::Read(DocumentReader& ioReader) {
  VersionContext version(0);
  bool ok = ioReader.EnterContext(version);
  ok &= ioReader.ReadString("mName", mName);
  ok &= ioReader.ReadInt("mWidth", mWidth);
  ok &= ioReader.ReadInt("mHeight", mHeight);
  ok &= ioReader.ReadInt("mBitDepth", mBitDepth);
  ok &= ioReader.ReadInt("mFrequency", mFrequency);
  ok &= ioReader.ReadInt("mLeft", mLeft);
  ok &= ioReader.ReadInt("mDeviceLeft", mDeviceLeft);
  ok &= ioReader.ReadInt("mTop", mTop);
  ok &= ioReader.ReadInt("mWorkAreaLeft", mWorkAreaLeft);
  ok &= ioReader.ReadInt("mWorkAreaTop", mWorkAreaTop);
  ok &= ioReader.ReadInt("mWorkAreaRight", mWorkAreaRight);
  ok &= ioReader.ReadInt("mWorkAreaBottom", mWorkAreaBottom);
  ok &= ioReader.ReadBool("mIsPrimary", mIsPrimary);
  ok &= ioReader.ReadBool("mIsEnabled", mIsEnabled);
  ok &= ioReader.ReadBool("mIsRemovable", mIsRemovable);
  ok &= ioReader.ReadBool("mIsModesPruned", mIsModesPruned);
  ok &= ioReader.ReadBool("mIsVGACompatible", mIsVGACompatible);
  ok &= ioReader.ReadBool("mIsGrayscale", mIsGrayscale);
  ok &= ioReader.ReadBool("mIsInterlaced", mIsInterlaced);
  ok &= ioReader.ReadString("mDeviceName", mDeviceName);
  ok &= ioReader.ReadString("mDeviceString", mDeviceString);
  ok &= ioReader.ReadString("mDeviceID", mDeviceID);
  ok &= ioReader.ReadString("mDeviceKey", mDeviceKey);
  ok &= ioReader.ReadInt("mDeviceNumber", mDeviceNumber);
  ok &= ioReader.ReadInt("mLocation", mLocation);
  ok &= ioReader.ReadInt("mNumMonitorsOnDevice", mNumMonitorsOnDevice);
  ok &= ioReader.LeaveContext(version);
  return ok;
}

Persistent* MonitorSettings::Update() {
  if (MonitorSettings* update = TakePendingUpdateOf<MonitorSettings>()) {
    update->Update();
    *this = *update;
    update->RemoveReference();
  }
  return this;
}

std::string MonitorSettings::GetDisplayName() const {
  std::string name = mDeviceString.empty() ? "Default Display Adapter" : mDeviceString;
  if (mNumMonitorsOnDevice <= 1) return name;
  std::string place;
  if (mNumMonitorsOnDevice == 2) {
    place = mLocation == 1 ? "Left" : "Right";
  } else if (mNumMonitorsOnDevice == 3) {
    place = mLocation == 1 ? "Left" : (mLocation == 2 ? "Middle" : "Right");
  } else if (mLocation >= 1 && mLocation <= 26) {
    place = std::string(1, static_cast<char>('A' + mLocation - 1));
  } else {
    // Past the alphabet the letter arithmetic would make control or non-text bytes.
    place = std::to_string(mLocation);
  }
  return name + " (" + place + ")";
}

bool MonitorSettings::Refresh() {
  namespace display = platform::display;
  const std::u16string device = MBString(mDeviceName).GetWide();
  const char16_t* deviceName = device.empty() ? nullptr : device.c_str();
  display::DEVMODEW mode;
  if (!display::EnumDisplaySettingsW(deviceName, display::ENUM_CURRENT_SETTINGS, &mode) &&
      !display::EnumDisplaySettingsW(deviceName, display::ENUM_REGISTRY_SETTINGS, &mode)) {
    return false;
  }
  mName = GetDisplayName();
  mWidth = mWidth2 = static_cast<int32_t>(mode.dmPelsWidth);
  mHeight = mHeight2 = static_cast<int32_t>(mode.dmPelsHeight);
  mBitDepth = mBitDepth2 = static_cast<int32_t>(mode.dmBitsPerPel);
  const int32_t frequency = static_cast<int32_t>(mode.dmDisplayFrequency);
  mFrequency = mFrequency2 = (frequency == 0 || frequency == 1) ? 60 : frequency;
  mLeft = mDeviceLeft = mode.dmPosition.x;
  mTop = mode.dmPosition.y;
  mNumMonitorsOnDevice = 1;

  mWorkAreaLeft = mLeft;
  mWorkAreaTop = mTop;
  mWorkAreaRight = mLeft + mWidth;
  mWorkAreaBottom = mTop + mHeight;
  if (mIsEnabled && detail::HasMultipleMonitorSupport()) {
    const auto monitorFromPoint = display::LookupMonitorFromPoint();
    const auto getMonitorInfo = display::LookupGetMonitorInfoW();
    if (monitorFromPoint && getMonitorInfo) {
      if (display::HMONITOR monitor = monitorFromPoint(platform::com::POINT{mLeft, mTop}, display::MONITOR_DEFAULTTONULL)) {
        display::MONITORINFO info;
        if (getMonitorInfo(monitor, &info)) {
          mWorkAreaLeft = info.rcWork.left;
          mWorkAreaTop = info.rcWork.top;
          mWorkAreaRight = info.rcWork.right;
          mWorkAreaBottom = info.rcWork.bottom;
        }
      }
    }
  }
  return true;
}

bool MonitorSettings::ToReport(Variant& outReport) const {
  outReport = Variant(Variant::kStringMap);
  const std::pair<const char*, const std::string*> texts[] = {
      {"Name", &mName}, {"DeviceName", &mDeviceName}, {"DeviceString", &mDeviceString},
      {"DeviceID", &mDeviceID}, {"DeviceKey", &mDeviceKey}};
  for (const auto& [name, text] : texts) outReport[name] = *text;
  const std::pair<const char*, int32_t> numbers[] = {
      {"Width", mWidth},
      {"Height", mHeight},
      {"BitDepth", mBitDepth},
      {"Frequency", mFrequency},
      {"DeviceLeft", mDeviceLeft},
      {"Left", mLeft},
      {"Top", mTop},
      {"WorkAreaLeft", mWorkAreaLeft},
      {"WorkAreaTop", mWorkAreaTop},
      {"WorkAreaRight", mWorkAreaRight},
      {"WorkAreaBottom", mWorkAreaBottom},
      {"DeviceNumber", mDeviceNumber},
      {"Location", mLocation},
      {"NumMonitorsOnDevice", mNumMonitorsOnDevice}};
  for (const auto& [name, number] : numbers) outReport[name] = static_cast<int>(number);
  const std::pair<const char*, bool> flags[] = {
      {"IsPrimary", mIsPrimary},         {"IsEnabled", mIsEnabled},           {"IsRemovable", mIsRemovable},
      {"IsModesPruned", mIsModesPruned}, {"IsVGACompatible", mIsVGACompatible}, {"IsGrayscale", mIsGrayscale},
      {"IsInterlaced", mIsInterlaced}};
  for (const auto& [name, flag] : flags) outReport[name] = flag;
  return true;
}

}  // namespace vek
