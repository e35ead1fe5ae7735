// How the virtual camera is registered while its host runs: the device record that device
// enumeration lists (a friendly name with "Vistaro" in it, a device path under "root").
#pragma once

#include "platform/ks/KsHost.h"

namespace lumora::driver {

platform::ks::KsHostConfig VistaroHostConfig();

}  // namespace lumora::driver
