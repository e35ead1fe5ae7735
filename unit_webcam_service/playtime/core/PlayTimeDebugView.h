// An optional sink for debug drawing of a run. The system registers no factory, so the context
// normally has none and skips every use of it.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeRect.h"

#include <cstdint>

namespace lumora {

class PlayTimeDebugView {
public:
  virtual ~PlayTimeDebugView() = default;
  // Called with 1 at the start of each run.
  virtual void BeginFrame(int inValue) = 0;
  // The rectangle in input pixels; the colour is alpha, red, green, blue from the top byte.
  virtual void DrawRect(const PlayTimeRect& inRect, uint32_t inColour) = 0;
};

// Makes a new view owned by the caller, or null.
using PlayTimeDebugViewFactory = PlayTimeDebugView* (*)();

// The process-wide hook a context asks when it is constructed; null removes it.
void SetPlayTimeDebugViewFactory(PlayTimeDebugViewFactory inFactory);
PlayTimeDebugView* CreatePlayTimeDebugView();

}  // namespace lumora
