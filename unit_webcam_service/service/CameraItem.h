// One camera of a camera list: a device's friendly name and the locator the frame-source factory
// opens for it.
#pragma once

#include "platform/wintypes/HResult.h"
#include "vek/MBString.h"

namespace lumora {

class CameraItem {
public:
  virtual ~CameraItem() = default;
  // The device's friendly name (a media file's name and extension).
  virtual vek::MBString GetName() const = 0;
  // The stored locator when there is one; otherwise "capture://" + name, or "IntelPXC://" + name
  // for a depth camera.
  virtual vek::MBString GetURI() const = 0;
  // Shows the device's own property pages. S_OK once shown; VFW_E_NOT_FOUND when no video input
  // device matches; E_NOTIMPL while property frames cannot be shown; or the binding's failure.
  virtual platform::com::HRESULT ShowProperties() = 0;
};

}  // namespace lumora
