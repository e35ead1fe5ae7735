// The exports of the family's outside support library VekInstallerUtils.dll that the installer
// plug-in calls (libVekInstallerUtils.so here).
#pragma once

#include <cstdint>

extern "C" {
// The partner edition: 0 none, 1 and 2 Brontel's basic and advanced, 3 and 4 Quarrin's.
using VekGetOEMIDFunction = int32_t (*)();
// The translation of a text. Called with no buffer, it sets *ioSize to the UTF-16 units the
// translation needs with its terminator; called with a buffer of *ioSize units, it fills it and
// answers non-zero. inContext is always the empty text.
using VekTranslateFunction = int32_t (*)(const char16_t* inText, const char16_t* inContext, char16_t* outBuffer,
                                         uint32_t* ioSize);
}
