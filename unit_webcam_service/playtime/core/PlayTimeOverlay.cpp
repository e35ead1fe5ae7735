#include "unit_webcam_service/playtime/core/PlayTimeOverlay.h"

#include <atomic>

namespace lumora {

namespace {

std::atomic<PlayTimeOverlayHook> gHook{nullptr};

}  // namespace

void SetPlayTimeOverlayHook(PlayTimeOverlayHook inHook) { gHook.store(inHook); }

PlayTimeOverlay* GetPlayTimeOverlay() {
  const PlayTimeOverlayHook hook = gHook.load();
  return hook ? hook() : nullptr;
}

}  // namespace lumora
