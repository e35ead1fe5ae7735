#include "unit_webcam_service/playtime/core/PlayTimeDebugView.h"

namespace lumora {

namespace {
PlayTimeDebugViewFactory gFactory = nullptr;
}

void SetPlayTimeDebugViewFactory(PlayTimeDebugViewFactory inFactory) { gFactory = inFactory; }

PlayTimeDebugView* CreatePlayTimeDebugView() { return gFactory ? gFactory() : nullptr; }

}  // namespace lumora
