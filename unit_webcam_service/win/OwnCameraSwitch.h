// Whether the system's own virtual camera may be opened as a source. Set when the process starts;
// the processing engine clears it when it is made, so a service never feeds its own output back.
#pragma once

#include "platform/com/Guid.h"

namespace lumora {

// The class of the virtual camera's filter, as its device records and property bags name it.
inline constexpr platform::com::CLSID kOwnCameraClsid = platform::com::MakeGuid("778ABFB2-E87B-48A2-8D33-675150FCF8A2");

bool IsOwnCameraAllowed();
void SetOwnCameraAllowed(bool inAllowed);

}  // namespace lumora
