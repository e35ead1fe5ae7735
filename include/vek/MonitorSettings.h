// One display of the machine: its mode, desktop position, work area, adapter identity and state
// flags, as a persistent record (class name "vek::MonitorSettings").
#pragma once

#include "vek/Persistent.h"
#include "vek/Variant.h"

#include <cstdint>
#include <string>

namespace vek {

class MonitorSettings : public Persistent {
public:
  MonitorSettings() = default;
  // Copies every member but the pending update (an assigned record keeps its own).
  MonitorSettings(const MonitorSettings& inOther);
  MonitorSettings& operator=(const MonitorSettings& inOther);

  bool Read(DocumentReader& ioReader) override;
  bool Write(DocumentWriter& ioWriter) const override;
  std::string GetClassName() const override { return kClassName; }
  Persistent* Clone() const override { return new MonitorSettings(*this); }
  Persistent* Update() override;

  // Reads the display's mode again; false (the record unchanged) when it cannot be read.
  bool Refresh();
  // The adapter description ("Default Display Adapter" when it has none), followed by the place of
  // this display on a split adapter: " (Left)", " (Middle)", " (Right)", or " (A)"... for four and
  // more.
  std::string GetDisplayName() const;
  // A string-keyed map of every member under its name without the leading "m" (the second copies
  // left out); true.
  bool ToReport(Variant& outReport) const;

  static constexpr const char* kClassName = "vek::MonitorSettings";

  // Members in their persisted order; the second copies are set by Refresh and not persisted.
  std::string mName;
  int32_t mWidth = 0;
  int32_t mWidth2 = 0;
  int32_t mHeight = 0;
  int32_t mHeight2 = 0;
  int32_t mBitDepth = 0;
  int32_t mBitDepth2 = 0;
  int32_t mFrequency = 0;
  int32_t mFrequency2 = 0;
  int32_t mLeft = 0;
  int32_t mDeviceLeft = 0;
  int32_t mTop = 0;
  int32_t mWorkAreaLeft = 0;
  int32_t mWorkAreaTop = 0;
  int32_t mWorkAreaRight = 0;
  int32_t mWorkAreaBottom = 0;
  bool mIsPrimary = false;
  bool mIsEnabled = false;
  bool mIsRemovable = false;
  bool mIsModesPruned = false;
  bool mIsVGACompatible = false;
  bool mIsGrayscale = false;   // never detected
  bool mIsInterlaced = false;  // never detected
  std::string mDeviceName;
  std::string mDeviceString;
  std::string mDeviceID;
  std::string mDeviceKey;
  int32_t mDeviceNumber = 0;
  int32_t mLocation = 0;
  int32_t mNumMonitorsOnDevice = 0;

private:
  void CopyMembers(const MonitorSettings& inOther);
};

}  // namespace vek
