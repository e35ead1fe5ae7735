#include "platform/ks/KsCameraList.h"

#include "platform/devices/DeviceRecords.h"
#include "platform/dshow/DeviceEnumeration.h"

namespace platform::ks {

std::vector<KsCameraInfo> ListVideoInputCameras() {
  std::vector<KsCameraInfo> cameras;
  for (const devices::DeviceRecord& record : devices::ListDeviceRecords()) {
    if (record.mTransport != devices::Transport::KernelStreaming || record.mEndpoint.empty()) continue;
    if (!dshow::IsDeviceInCategory(record, CLSID_VideoInputDeviceCategory)) continue;
    cameras.push_back({record.mId, record.mFriendlyName, record.mDevicePath, record.mEndpoint});
  }
  return cameras;
}

}  // namespace platform::ks
