// The class ids and names of the transforms a full topology holds: a GStreamer element factory
// gets a class id derived from its name, and its long name is registered as the class's name
// (the default value of Software\Classes\CLSID\{id} in the machine hive), where readers of a
// topology look transform names up.
#pragma once

#include <string>

#include "platform/gst/GstRuntime.h"
#include "platform/mf/MfTypes.h"

namespace platform::mf {

// The same id for the same factory name, on every machine.
GUID ClassIdOfFactory(const std::string& inFactoryName);

// Writes the name unless the key already holds it; false when the machine hive cannot be written.
bool RegisterTransformName(const GUID& inClassId, const std::string& inName);

}  // namespace platform::mf
