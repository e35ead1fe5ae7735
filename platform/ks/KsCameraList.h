// The cameras an application can open through the kernel-streaming client library: the video input
// devices (as DirectShow enumeration lists them) that a kernel-streaming host serves.
#pragma once

#include <string>
#include <vector>

namespace platform::ks {

struct KsCameraInfo {
  std::string id;            // the device record's id
  std::string friendlyName;  // UTF-8
  std::string devicePath;
  std::string endpoint;      // the host's socket
};

// In order of arrival.
std::vector<KsCameraInfo> ListVideoInputCameras();

}  // namespace platform::ks
