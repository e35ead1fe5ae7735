// A snapshot of the real cameras attached to the machine, as the service sees them, with the one
// the user's settings name selected. A new list is made to see new devices; two lists are compared
// to learn whether the set of cameras changed.
#pragma once

#include "unit_webcam_service/service/CameraItem.h"

#include <cstdint>

namespace lumora {

class WebcamSettings;

// What GetRealSenseStatus answers.
enum RealSenseStatus : int32_t {
  kRealSenseDepthCameraFound = 1,  // a depth camera was found through the SDK
  kRealSenseNoDevice = 2,          // no device name holds "RealSense"
  kRealSenseNoSdk = 3,             // such a device exists but no SDK session could be made
  kRealSenseNoService = 4,         // SDK present, neither of its camera services installed
  kRealSenseServiceInstalled = 5,  // SDK present and one of its camera services installed
};

class CameraList {
public:
  virtual ~CameraList() = default;
  virtual int GetCount() const = 0;
  // Null when the index is negative or not below the count.
  virtual CameraItem* GetItem(int inIndex) = 0;
  virtual const CameraItem* GetItem(int inIndex) const = 0;
  virtual int GetSelectedIndex() const = 0;
  // Ignored unless 0 <= index < count.
  virtual void SetSelectedIndex(int inIndex) = 0;
  // Empty when nothing is selected.
  virtual vek::MBString GetSelectedURI() const = 0;
  virtual CameraItem* GetSelectedItem() = 0;
  // Selects the camera the settings' ForegroundURI names; a media file there becomes an item of
  // its own.
  virtual void SelectFromSettings(const WebcamSettings& inSettings) = 0;
  // Computed on the first call, then kept (RealSenseStatus).
  virtual int32_t GetRealSenseStatus() = 0;
};

// Enumerates the cameras and selects the one of the user's settings (loaded from the registry).
// Null when memory runs out.
CameraList* CreateCameraList();

}  // namespace lumora
