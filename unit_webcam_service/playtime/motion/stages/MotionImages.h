// Operations on 8-bit grey motion maps shared by the motion detectors: mixing a motion map into
// the frame's grey result, and spreading motion down or up the columns. Every operation works on
// "UInt8" images only; any other image is left unchanged and the answer is false.
#pragma once

namespace vek::gfx {
class Image;
}

namespace lumora {

// ioResult = ((2^k - 1) ioResult + motion - mean(motion) + 127) >> k per pixel, clamped to 0..255;
// both images "UInt8" of one size, 0 <= k <= 16.
bool BlendMotion(vek::gfx::Image& ioResult, const vek::gfx::Image& inMotion, int inShift);
// Where the motion exceeds its mean by d > 0, the result rises by 2d (at most 255).
bool AddMotionExcess(vek::gfx::Image& ioResult, const vek::gfx::Image& inMotion);
// Top to bottom, each pixel becomes the larger of itself and the pixel above.
bool FillDown(vek::gfx::Image& ioImage);
// Top to bottom, each pixel rises to at least the pixel above less the decay.
bool FillDownDecay(vek::gfx::Image& ioImage, int inDecay);
// Each pixel becomes the larger of itself and the pixel height / 10 + 1 rows below.
bool SmearUp(vek::gfx::Image& ioImage);
// A detector's fixed-size input from a history image of any size and format (valid images both):
// its rows as they are when size and format agree, else the image resampled (linear filter).
void FillInput(const vek::gfx::Image& inHistory, vek::gfx::Image& ioInput);

}  // namespace lumora
