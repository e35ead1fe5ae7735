// Asking for a camera's properties as a video application does: the video input device is found
// through device enumeration, bound to its filter, and the filter's property pages are shown in a
// property frame under the camera's name.
#pragma once

#include "platform/com/IUnknown.h"

#include <string>

namespace lumora::view {

// The first video input device whose friendly name contains inName (any for an empty name):
// VFW_E_NOT_FOUND when there is none, the binding's error when its filter cannot be made,
// E_NOINTERFACE when the camera has no property pages ("not supported"), else what the property
// frame answers. outCamera is the device's name once one was found.
platform::com::HRESULT ShowCameraProperties(const std::string& inName, std::string& outCamera);

}  // namespace lumora::view
