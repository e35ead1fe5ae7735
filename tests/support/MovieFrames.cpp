#include "tests/support/MovieFrames.h"

#include "vek/PixelFormat.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <cstring>

namespace vek::testing {

std::vector<gfx::Image> DecodeMovieFrames(const std::filesystem::path& inPath, int inFirst, int inCount) {
  std::vector<gfx::Image> frames;
  cv::VideoCapture movie(inPath.string());
  if (!movie.isOpened()) return frames;
  cv::Mat frame;
  // Frames are read one after another from the start: seeking is not exact in every container.
  for (int index = 0; index < inFirst + inCount && movie.read(frame); ++index) {
    if (index < inFirst) continue;
    if (frame.empty() || frame.type() != CV_8UC3) break;
    gfx::Image image(uint32_t(frame.cols), uint32_t(frame.rows), gfx::PixelFormat_BGR);
    if (!image.IsValid()) break;
    for (int y = 0; y < frame.rows; ++y) std::memcpy(image.GetWritableRow(y), frame.ptr(y), size_t(frame.cols) * 3);
    frames.push_back(std::move(image));
  }
  return frames;
}

}  // namespace vek::testing
