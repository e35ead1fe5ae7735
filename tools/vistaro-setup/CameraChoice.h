// The cameras the service can open, as capture locators name them: the machine's V4L2 cameras and
// the test cameras of the machine root, without the system's own virtual camera; and which of them
// a capture locator opens, by the camera source's own best-match rule.
#pragma once

#include <string>
#include <vector>

namespace lumora::setup {

struct CameraEntry {
  std::string mName;        // the friendly name: capture://NAME
  std::string mDevicePath;  // also matched by capture://NAME
  std::string mDetails;     // what it is, in a user's words ("V4L2 camera /dev/video0 (uvcvideo)")
};

// Looks at the V4L2 nodes of inV4l2Folder afresh (their device records are brought up to date,
// as the service's supervisor does), then lists the video input devices in the order the camera
// source enumerates them. The root must exist.
std::vector<CameraEntry> ListCameras(const std::string& inV4l2Folder);

// The index of the camera a capture locator opens: for "capture:" (no name) the first one, else
// the best match of its name (the first of equal matches); -1 when no camera matches at all.
int ChooseCamera(const std::vector<CameraEntry>& inCameras, const std::string& inLocator);

// Whether a locator names a capture device ("capture:" or "capture://NAME", any case).
bool IsCaptureLocator(const std::string& inLocator);

}  // namespace lumora::setup
