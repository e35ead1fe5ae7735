#include "platform/devices/V4l2Scan.h"

#include "platform/ks/KsMedia.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::devices {

namespace {

std::string FixedText(const uint8_t* inText, size_t inSize) {
  std::string text(reinterpret_cast<const char*>(inText), strnlen(reinterpret_cast<const char*>(inText), inSize));
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The record of a capture node, or false when the node is no camera.
bool Probe(const std::string& inFolder, const std::string& inNode, DeviceRecord& outRecord) {
  const std::string path = inFolder + "/" + inNode;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability caps {};
  int rc;
  do {
    rc = ioctl(fd, VIDIOC_QUERYCAP, &caps);
  } while (rc < 0 && errno == EINTR);
  close(fd);
  if (rc < 0) return false;
  const uint32_t nodeCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  if (!(nodeCaps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))) return false;

  outRecord = DeviceRecord{};
  outRecord.mId = "v4l2-" + inNode;
  outRecord.mCategories = {ks::CLSID_VideoInputDeviceCategory, ks::KSCATEGORY_CAPTURE, ks::KSCATEGORY_VIDEO};
  outRecord.mFriendlyName = FixedText(caps.card, sizeof caps.card);
  outRecord.mDescription = FixedText(caps.driver, sizeof caps.driver);
  std::string bus = FixedText(caps.bus_info, sizeof caps.bus_info);
  for (char& c : bus)
    if (c == '#' || c == '\\') c = '_';
  outRecord.mDevicePath = "\\\\?\\v4l2#" + bus + "#" + inNode + "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  outRecord.mClsid = CLSID_V4l2CaptureFilter;
  outRecord.mTransport = Transport::V4l2;
  outRecord.mEndpoint = path;
  return true;
}

}  // namespace

DWORD ScanV4l2Devices(const std::string& inFolder, size_t* outCount) {
  if (outCount) *outCount = 0;
  std::set<std::string> found;
  DWORD status = com::ERROR_SUCCESS;
  if (DIR* folder = opendir(inFolder.c_str())) {
    while (const dirent* entry = readdir(folder)) {
      const std::string node = entry->d_name;
      if (node.compare(0, 5, "video") != 0) continue;
      DeviceRecord record;
      if (!Probe(inFolder, node, record) || !IsValidDeviceId(record.mId)) continue;
      found.insert(record.mId);
      DeviceRecord stored;
      if (ReadDeviceRecord(record.mId, stored) == com::ERROR_SUCCESS) {
        record.mSequence = stored.mSequence;
        if (stored == record) continue;
      }
      if (DWORD written = WriteDeviceRecord(record)) status = written;
    }
    closedir(folder);
  }
  for (const auto& record : ListDeviceRecords()) {
    if (record.mTransport != Transport::V4l2 || found.count(record.mId)) continue;
    if (record.mEndpoint.compare(0, inFolder.size() + 1, inFolder + "/") != 0) continue;
    RemoveDeviceRecord(record.mId);
  }
  if (outCount) *outCount = found.size();
  return status;
}

}  // namespace platform::devices
