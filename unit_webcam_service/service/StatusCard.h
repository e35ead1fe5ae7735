// Status cards: what the service shows in place of a camera picture. A light card in a grey frame
// with the product logo in its header band, one or two centred lines of text, and a status code at
// the bottom left that is repeated mirrored at the bottom right.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/MBString.h"

namespace lumora {

class GfxFont;

// Draws the card into the image in place, for any pixel type the CPU drawing device serves
// ("RGBA", "RGB", "RGB565", "BGRA", "BGR"); other images, and images too small for a font, are
// left unchanged. An empty second line gives a card with one line. Reports nothing.
void RenderStatusCard(vek::gfx::Image& ioImage, const vek::MBString& inFirstLine, const vek::MBString& inSecondLine,
                      int inCode);

// The bold card face at the largest point size, counting down from inTargetHeight, whose line
// height is at most inTargetHeight; null when none fits before the size drops below 1 (or below
// 5 once the face cannot be had). The caller releases the font.
GfxFont* FitFont(int inTargetHeight);

// The name of the logo among the resources.
inline constexpr const char* kStatusCardLogoName = "Lumora-Vistaro-Logo-Text.png";

}  // namespace lumora
