// The frames vistaro-view receives, as pictures: the pixel formats the camera offers by name, their
// conversion to top-down 8-bit RGB, and PNG and PPM files of the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/KsMedia.h"

namespace lumora::view {

using namespace platform::ks;

struct PixelFormatName {
  const char* name;  // as the command line spells it
  GUID subtype;
};

// bgr24, bgra (32-bit RGB with or without alpha), yuy2, i420.
const std::vector<PixelFormatName>& PixelFormatNames();
// The name of a subtype; empty when it has none.
std::string PixelFormatNameOf(const GUID& inSubtype);
// False when the name is unknown.
bool SubtypeOfName(std::string_view inName, GUID& outSubtype);

// A picture: top-down rows of 8-bit R, G, B.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Converts a frame of the format: RGB rows bottom-up when biHeight is positive (top-down when
// negative), YUY2 and I420 top-down with BT.601 video-range colours. False when the format is not
// one of the named ones or the frame is shorter than its image.
bool FrameToRgb(const uint8_t* inData, uint32_t inSize, const GUID& inSubtype, const BITMAPINFOHEADER& inHeader,
                RgbImage& outImage);

// Whether a frame of the format is black: every eighth pixel of every eighth row has no channel
// above 24 (the black frame the service sends while its camera or its processing starts). False
// for a frame that is not one of the named formats or is shorter than its image.
bool IsBlackFrame(const uint8_t* inData, uint32_t inSize, const GUID& inSubtype, const BITMAPINFOHEADER& inHeader);

// Whether a picture is the service's status card (what it sends in place of a camera picture,
// such as while a camera starts slowly): a mid-grey frame one or a few pixels wide on every edge
// around a white card, whose column next to the frame is white from a quarter to three quarters of
// the height (the text is centred, the code line at the bottom).
bool IsStatusCard(const RgbImage& inPicture);

// The three colour values of one BT.601 video-range sample.
void YuvToRgb(int inY, int inU, int inV, uint8_t* outRgb);

// Reads a PNG file as 8-bit RGB (whatever its own colour type); false when it cannot be read.
bool ReadPng(const std::string& inPath, RgbImage& outImage);

// Write the picture; false when the file cannot be written.
bool WritePng(const std::string& inPath, const RgbImage& inImage);
bool WritePpm(const std::string& inPath, const RgbImage& inImage);

}  // namespace lumora::view
