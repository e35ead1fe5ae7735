// Free helpers over DirectShow interfaces shared by the DirectShow source and the camera list.
// None keeps state; each takes pointers it does not own and releases every temporary interface.
#pragma once

#include "platform/com/IPropertyBag.h"
#include "vek/MBString.h"

namespace lumora {

// Reads a text value of a property bag; false when the bag is null or the read fails (outText is
// then left as it was).
bool ReadPropertyBagString(platform::com::IPropertyBag* inBag, const vek::MBString& inName, vek::MBString& outText);

}  // namespace lumora

namespace vek {

// Reads the bag's "CLSID" text and converts it; false when it is missing or not a class id.
bool GetPropertyBagCLSID(platform::com::IPropertyBag* inBag, platform::com::CLSID& outClsid);

}  // namespace vek
