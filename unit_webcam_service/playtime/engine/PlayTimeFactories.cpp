#include "unit_webcam_service/playtime/engine/MyPlayTime.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"

#include <new>

namespace lumora {

PlayTime* CreatePlayTime() { return new (std::nothrow) MyPlayTime(); }

}  // namespace lumora
