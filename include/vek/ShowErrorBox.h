// The family's message box: the custom box of CXDialogTemplate, or the system's own box for an
// error or warning that is system-modal.
#pragma once

#include "vek/CXDialogTemplate.h"
#include "vek/MessageBoxParams.h"

namespace vek {

// Shows a box and returns its result (CXDialogTemplate::Display). Without an owner, the last
// active pop-up of the active window owns it. inText and inCaption are texts or string numbers
// of the string module (at most 0xFFFF); a null caption is "Error"; inParams may be null. A
// countdown or disabled time of 1000 seconds or more is taken as 10.
int ShowErrorBox(platform::dialog::HWND inOwner, const char16_t* inText, const char16_t* inCaption, uint32_t inType,
                 const MessageBoxParams* inParams);

}  // namespace vek
