// Frames of the real movies the tests use (the background-model suites learn from them), decoded
// with OpenCV's video reader. Tests only: the product reads movies through its own sources.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <filesystem>
#include <vector>

namespace vek::testing {

// Frames inFirst up to inFirst + inCount of the movie as "BGR" images (bytes B, G, R), fewer when
// the movie ends first; none when it cannot be opened.
std::vector<gfx::Image> DecodeMovieFrames(const std::filesystem::path& inPath, int inFirst, int inCount);

}  // namespace vek::testing
