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
  // A line between two points (x, y, depth), x and y in output coordinates scaled to 0..1, in a
  // colour of red, green and blue 0..1. Views that draw no lines ignore it.
  virtual void DrawLine(const float inFrom[3], const float inTo[3], float inRed, float inGreen, float inBlue) {
    (void)inFrom, (void)inTo, (void)inRed, (void)inGreen, (void)inBlue;
  }
};

// Makes a new view owned by the caller, or null.
using PlayTimeDebugViewFactory = PlayTimeDebugView* (*)();

// The process-wide hook a context asks when it is constructed; null removes it.
void SetPlayTimeDebugViewFactory(PlayTimeDebugViewFactory inFactory);
PlayTimeDebugView* CreatePlayTimeDebugView();

}  // namespace lumora
