// Ellipses drawn into a torso template relative to the face rectangle: the centre is the face centre
// moved by (cx, cy) face half-sizes, the radii are (rx, ry) face half-sizes, and no row below the
// face centre plus inBottom face half-heights is touched.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeRect.h"

namespace vek::gfx {

// Lowers the mask to 255 r² inside the ellipse (r the normalised distance from its centre): a hole
// that is 0 at the centre and reaches 255 at the rim.
void DrawEllipseDistance(Image& ioMask, const lumora::PlayTimeRect& inFace, double inCx, double inCy, double inRx,
                         double inRy, double inBottom);
// Raises the mask to 255 - 255 r² inside the ellipse: a blob that is 255 at the centre.
void DrawEllipseCore(Image& ioMask, const lumora::PlayTimeRect& inFace, double inCx, double inCy, double inRx,
                     double inRy, double inBottom);

}  // namespace vek::gfx
