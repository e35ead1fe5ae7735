#include "tools/vistaro-setup/CameraChoice.h"

#include "platform/devices/DeviceRecords.h"
#include "platform/devices/V4l2Scan.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/ks/KsMedia.h"
#include "unit_webcam_service/sources/CaptureSearch.h"
#include "unit_webcam_service/win/OwnCameraSwitch.h"
#include "vek/MBString.h"
#include "vek/Path.h"

#include <strings.h>

namespace lumora::setup {

namespace {

std::string DetailsOf(const platform::devices::DeviceRecord& inRecord) {
  using platform::devices::Transport;
  switch (inRecord.mTransport) {
    case Transport::V4l2:
      return "V4L2 camera " + inRecord.mEndpoint + (inRecord.mDescription.empty() ? "" : " (" + inRecord.mDescription + ")");
    case Transport::TestPattern: {
      std::string formats;
      for (const platform::devices::DeviceFormat& format : inRecord.mFormats) {
        formats += (formats.empty() ? "" : ", ") + format.mFormat + " " + std::to_string(format.mWidth) + "x" +
                   std::to_string(format.mHeight);
      }
      return "test camera showing \"" + inRecord.mPattern + "\" (" + formats + ")";
    }
    case Transport::KernelStreaming:
      return "kernel-streaming camera";
    default:
      return "camera";
  }
}

}  // namespace

bool IsCaptureLocator(const std::string& inLocator) { return strncasecmp(inLocator.c_str(), "capture:", 8) == 0; }

std::vector<CameraEntry> ListCameras(const std::string& inV4l2Folder) {
  platform::devices::ScanV4l2Devices(inV4l2Folder);
  std::vector<CameraEntry> cameras;
  for (const platform::devices::DeviceRecord& record : platform::devices::ListDeviceRecords()) {
    if (!platform::dshow::IsDeviceInCategory(record, platform::ks::CLSID_VideoInputDeviceCategory)) continue;
    // The service never opens its own camera (by name or by class).
    if (vek::MBString(record.mFriendlyName).Contains(vek::MBString("Lumora Vistaro"), true) ||
        (record.mClsid && *record.mClsid == kOwnCameraClsid))
      continue;
    cameras.push_back({record.mFriendlyName, record.mDevicePath, DetailsOf(record)});
  }
  return cameras;
}

int ChooseCamera(const std::vector<CameraEntry>& inCameras, const std::string& inLocator) {
  const vek::MBString search = CaptureDeviceSearch(vek::MBString(CaptureSearchText(vek::Path(vek::MBString(inLocator)))));
  if (search.IsEmpty()) return inCameras.empty() ? -1 : 0;
  int best = -1;
  int bestScore = 0;
  for (size_t i = 0; i < inCameras.size(); ++i) {
    const int score = CaptureMatchScore(vek::MBString(inCameras[i].mName), vek::MBString(inCameras[i].mDevicePath), search);
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace lumora::setup
