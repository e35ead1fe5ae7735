// The optional overlay a host can lay over the output picture for debugging: rectangle outlines in
// output pixels and line records in output coordinates scaled to 0..1. The product installs none,
// so stages find it absent and draw nothing through it; a test may install one.
#pragma once

#include <cstdint>
#include <vector>

namespace lumora {

// A line record: two points (x, y, z) and a colour of red, green and blue, each 0..1. The models
// that describe themselves in lines (the torso model's debug lines) use the same record in their
// own pixels; every depth is 0.5 there.
struct OverlayLine {
  float mX0 = 0.0f;
  float mY0 = 0.0f;
  float mZ0 = 0.5f;
  float mX1 = 0.0f;
  float mY1 = 0.0f;
  float mZ1 = 0.5f;
  float mR = 0.0f;
  float mG = 0.0f;
  float mB = 0.0f;
};

class PlayTimeOverlay {
public:
  virtual ~PlayTimeOverlay() = default;
  // A rectangle outline; inColour is ARGB from the top byte.
  virtual void DrawRect(int32_t inLeft, int32_t inTop, int32_t inRight, int32_t inBottom, uint32_t inColour,
                        int inFlags) = 0;
  virtual void DrawLines(const std::vector<OverlayLine>& inLines) = 0;
};

// The process-wide hook a context asks for its overlay when it is made; it answers an overlay that
// outlives the context, or null.
using PlayTimeOverlayHook = PlayTimeOverlay* (*)();
void SetPlayTimeOverlayHook(PlayTimeOverlayHook inHook);
// The hook's overlay; null while no hook is set.
PlayTimeOverlay* GetPlayTimeOverlay();

}  // namespace lumora
