// Images for the torso family's tests: made RGB images and real photos converted to packed RGB; and
// face records for the torso model.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/torso/models/Torso.h"

#include <cstdint>
#include <string_view>

namespace vek::gfx::testing {

// A packed RGB image filled with one colour.
Image MakeRGB(int inWidth, int inHeight, uint8_t inR, uint8_t inG, uint8_t inB);
// Sets one pixel of a 3- or 4-byte image.
void SetPixel(Image& ioImage, int inX, int inY, uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA = 255);
// The named test photo as packed RGB, cropped to at most inWidth x inHeight; invalid when missing.
Image LoadPhotoRGB(std::string_view inName, int inWidth = 1 << 20, int inHeight = 1 << 20);
// A face of that centre and size, its corners truncated as a detector's box.
TorsoFace MakeTorsoFace(double inX, double inY, double inWidth, double inHeight);

}  // namespace vek::gfx::testing
