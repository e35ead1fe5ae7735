#include "unit_webcam_service/win/OwnCameraSwitch.h"

#include <atomic>

namespace lumora {

namespace {
std::atomic<bool> gOwnCameraAllowed{true};
}

bool IsOwnCameraAllowed() { return gOwnCameraAllowed.load(); }
void SetOwnCameraAllowed(bool inAllowed) { gOwnCameraAllowed.store(inAllowed); }

}  // namespace lumora
