#include "unit_webcam_service/playtime/core/PlayTimeParams.h"

#include "vek/Diagnostics.h"

#include <string>

namespace lumora {

// The presets document's text, embedded at build time.
extern const char kPlayTimePresetsText[];

const vek::Variant& GetPlayTimePresets() {
  // Built on the processing thread only, so no lock.
  static vek::Variant presets;
  if (presets.IsNull()) {
    vek::Variant document;
    std::string error;
    if (document.FromText(kPlayTimePresetsText, &error)) {
      // The document may be kept scrambled; a plain one stays as it is.
      document.Unscramble(kPlayTimePresetsSeed);
      presets = document;
    } else {
      vek::DebugPrint("presets document unreadable: %s\n", error.c_str());
    }
  }
  return presets;
}

}  // namespace lumora
