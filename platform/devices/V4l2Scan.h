// Real cameras: V4L2 capture nodes become device records in the video input category.
#pragma once

#include "platform/devices/DeviceRecords.h"

#include <string>

namespace platform::devices {

// The class that opens a V4L2 camera as a capture filter (registered by the capture layer).
inline constexpr com::CLSID CLSID_V4l2CaptureFilter = com::MakeGuid("{7F871C87-5440-4791-BC1D-07DD154C1EAB}");

// Looks at the "video*" character devices of inFolder and keeps one record per capture node
// (id "v4l2-<node>", endpoint the node's path): card name as friendly name, driver as
// description, a device path built from the bus info. Records of nodes of that folder that are
// gone or no longer capture are removed; unchanged records are not rewritten. outCount, when
// given, receives the number of capture nodes found.
DWORD ScanV4l2Devices(const std::string& inFolder = "/dev", size_t* outCount = nullptr);

}  // namespace platform::devices
