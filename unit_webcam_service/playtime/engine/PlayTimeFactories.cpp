// The engine and its stages are not in this build yet: the factory answers none, which every
// caller treats as an absent engine.
#include "unit_webcam_service/playtime/engine/PlayTime.h"

namespace lumora {

PlayTime* CreatePlayTime() { return nullptr; }

}  // namespace lumora
