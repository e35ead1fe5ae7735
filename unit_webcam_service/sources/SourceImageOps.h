// Image steps the frame-source base applies to frames: conversion of a frame to 8-bit RGB and
// rotation by quarter turns.
#pragma once

#include "unit_webcam_service/gfx/Image.h"

namespace lumora {

// The image as packed 8-bit RGB (a copy); false for an image without pixels or a type that has no
// conversion.
bool ConvertImageToRGB(const vek::gfx::Image& inImage, vek::gfx::Image& outImage);

// A new image turned by inQuarterTurns quarter turns counter-clockwise (0 to 3). Packed types are
// turned pixel by pixel; YUV frames are converted to BGR first. False when that is not possible.
bool RotateImageQuarterTurns(const vek::gfx::Image& inImage, int inQuarterTurns, vek::gfx::Image& outImage);

}  // namespace lumora
