// The scene-change weight of two frames from their 16 x 16 x 16-bin colour histograms, sampled on
// a grid of about 64 x 48 points.
#pragma once

namespace vek::gfx {
class Image;
}

namespace lumora {

// outWeight: 0 for frames of one scene rising to 1 for a new scene. False (weight 1) unless both
// are "RGB" images of one non-empty size.
bool DetectSceneChange(const vek::gfx::Image& inCurrent, const vek::gfx::Image& inPrevious, float& outWeight);

// The sampling step for a frame of the size: the smallest that leaves at most 48 rows or 64
// columns; 1 for frames at most 64 pixels wide.
int SceneChangeStep(int inWidth, int inHeight);

}  // namespace lumora
