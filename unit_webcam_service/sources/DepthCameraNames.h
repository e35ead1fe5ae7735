// Which depth camera an IntelPXC:// locator names: the address is a part of the camera's name, in
// any case, as capture:// names a camera; an empty one takes any depth camera.
#pragma once

#include "platform/realsense/RealSenseSdk.h"
#include "vek/Path.h"

#include <string>
#include <vector>

namespace lumora {

// The name part of an IntelPXC:// locator (its address), empty when it names none.
std::string DepthCameraNameOf(const vek::Path& inLocator);

// The device's name holds inWanted, ignoring case; an empty inWanted matches every device.
bool DepthCameraNameMatches(const std::string& inDeviceName, const std::string& inWanted);

// The names of the devices with a depth stream of every capture implementation of the session, in
// the runtime's order; empty without a session.
std::vector<std::string> ListDepthCameraNames(platform::realsense::Session* inSession);

// A device's name as UTF-8.
std::string DepthDeviceName(const platform::realsense::DeviceInfo& inInfo);

}  // namespace lumora
