// The record icon drawn on every published frame while the service records: one icon width from
// the left and one icon height from the top, upright in bottom-up frames too.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace lumora {

// Blends the icon (4 bytes per pixel: red, green, blue, alpha) into an RGBA, RGB, BGRA or BGR frame:
// alpha 0 keeps the frame's pixel, 255 takes the icon's colour, any other a moves each colour
// channel c to c + floor((icon - c) x a / 256). The frame's own alpha stays. Frames of other types,
// frames narrower or lower than twice the icon, and icons of another pixel size are left alone.
void DrawRecordIcon(const vek::gfx::Image& inIcon, vek::gfx::Image& ioFrame);

}  // namespace lumora
