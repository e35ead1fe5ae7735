// The engine, its stages, the presets document and the output filters are not in this build yet:
// the factories answer none, which every caller treats as an absent engine or absent filters.
#include "unit_webcam_service/playtime/engine/ColourRebalanceFilter.h"
#include "unit_webcam_service/playtime/engine/FilterEffects.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"

namespace lumora {

PlayTime* CreatePlayTime() { return nullptr; }

const vek::Variant& GetPlayTimePresets() {
  static const vek::Variant presets;
  return presets;
}

}  // namespace lumora

namespace vek::gfx {

ColourRebalanceFilter* CreateColourRebalanceFilter(int) { return nullptr; }

FilterEffects* CreateFilterEffects(int) { return nullptr; }

}  // namespace vek::gfx
