// Editing 8-bit mattes and trimaps in place: growing a region from seed pixels over pixels of one
// value, extending seeds upwards, and raising a disc to at least a value.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Rect.h"

#include <cstdint>

namespace vek::gfx {

// Seeds are the pixels of inSeed inside the rectangle that touch a pixel of inFrom (4-neighbours);
// each step repaints the inFrom pixels next to the last layer with inTo, over the whole image.
// Nothing happens when inSeed or inTo equals inFrom (a pixel could be listed again and again).
void AddEdgeInRect(Image& ioImage, const Rect& inRect, uint8_t inSeed, uint8_t inFrom, uint8_t inTo, int inSteps);
void AddEdge(Image& ioImage, uint8_t inSeed, uint8_t inFrom, uint8_t inTo, int inSteps);
// From each seed pixel inside the rectangle, repaints the run of inFrom pixels straight above it,
// at most inSteps of them.
void AddEdgeUpInRect(Image& ioImage, const Rect& inRect, uint8_t inSeed, uint8_t inFrom, uint8_t inTo, int inSteps);
// Pixels of the disc become the larger of themselves and inValue.
void FillDiscMax(Image& ioImage, int32_t inCentreX, int32_t inCentreY, int inRadius, uint8_t inValue);

}  // namespace vek::gfx
