// Helpers of the camera-list tests: scripted device records in the video input category and the
// webcam settings' camera choice, in the machine root in force, and the device enumerator
// registered as the service registers it.
#pragma once

#include "platform/devices/DeviceRecords.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "unit_webcam_service/service/CameraListImpl.h"
#include "unit_webcam_service/service/WebcamSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::testing {

inline constexpr platform::com::CLSID kVirtualCameraClsid =
    platform::com::MakeGuid("778ABFB2-E87B-48A2-8D33-675150FCF8A2");

class CameraListFixture {
public:
  CameraListFixture() { platform::dshow::RegisterSystemDeviceEnum(); }

  // A video input device; records arrive in the order they are added.
  void AddDevice(const std::string& inName, std::optional<platform::com::CLSID> inClsid = std::nullopt) {
    platform::devices::DeviceRecord record;
    record.mId = "cam" + std::to_string(++mDevices);
    record.mCategories = {platform::dshow::CLSID_VideoInputDeviceCategory};
    record.mFriendlyName = inName;
    record.mDevicePath = "\\\\?\\usb#" + record.mId + "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    record.mClsid = inClsid;
    ASSERT_EQ(platform::devices::WriteDeviceRecord(record), platform::com::ERROR_SUCCESS);
  }

  void SetForegroundURI(const vek::MBString& inURI) {
    WebcamSettings settings;
    settings.mForegroundURI = inURI;
    settings.Save();
  }

  std::unique_ptr<CameraListImpl> Create() {
    CameraList* list = CreateCameraList();
    return std::unique_ptr<CameraListImpl>(static_cast<CameraListImpl*>(list));
  }

  static std::vector<std::u16string> Names(const CameraList& inList) {
    std::vector<std::u16string> names;
    for (int i = 0; i < inList.GetCount(); ++i) names.push_back(inList.GetItem(i)->GetName().GetWide());
    return names;
  }

private:
  int mDevices = 0;
};

}  // namespace lumora::testing
