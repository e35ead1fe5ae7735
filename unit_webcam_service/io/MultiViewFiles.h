// The stored views of a stereo or depth JPEG file as encoded pictures with view ids: the views of
// an MPO file's MP index, a PNG depth map carried Base64-encoded in extended XMP, and the
// enciphered depth map a stereo phone appends behind its JPEG data; and the rewrite of the
// parallax a stereo camera stores in an MPO file.
#pragma once

#include "unit_webcam_service/io/ImageFileInfo.h"
#include "unit_webcam_service/io/RawImageData.h"

#include "vek/ByteBuffer.h"
#include "vek/Path.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

using RawViewList = std::vector<std::unique_ptr<image::RawImageData>>;

// The phone trailer's closing signature: 'h', 't', 'c', 0, 't', 'w', 't', 'p'.
inline constexpr uint8_t kDepthTrailerSignature[8] = {'h', 't', 'c', 0, 't', 'w', 't', 'p'};
// What introduces the trailer: an end-of-image marker followed by 10 00.
inline constexpr uint8_t kDepthTrailerStart[4] = {0xFF, 0xD9, 0x10, 0x00};

// Empties both lists and fills them in parallel; true when at least one view was found.
bool ReadImageViews(const Path& inPath, RawViewList& outViews, std::vector<int>& outViewIds);
// Appends the XMP depth map (PNG, view id 0x10002) when the packets carry one.
void ReadXMPDepthImage(const ImageFileInfo& inInfo, RawViewList& ioViews, std::vector<int>& ioViewIds);
// Appends the trailer's depth map of inWidth x inHeight as PNG with view id 0x10001; true when the
// trailer yields one.
bool ReadDepthTrailer(const ByteBuffer& inFile, int inWidth, int inHeight, RawViewList& ioViews,
                      std::vector<int>& ioViewIds);
// Stores a new parallax in a two-view MPO file; true when the file was rewritten. The file is
// replaced whole, so a failure leaves the original as it was.
bool SaveMPOParallax(const Path& inPath, double inParallax);

}  // namespace vek::gfx
