// The key model files are enciphered with. It only obscures them: it is the machine setting the
// installation writes for photo data (HKLM\Software\Vek, binary "PhotoDataKey"), since model files
// travel between machines as photos do. Read once, never logged or shown.
#pragma once

#include "unit_webcam_service/render/PhotoDataKey.h"

namespace lumora {

// A test's own key when one is set, else the machine's setting as first read.
PhotoDataKeyBytes GetModelFileKey();
// For tests, which write their own model files: replaces the key for the whole process.
void SetModelFileKey(const PhotoDataKeyBytes& inKey);
void ResetModelFileKey();

}  // namespace lumora
