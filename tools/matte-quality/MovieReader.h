// Every frame of a movie file in order, decoded by GStreamer as "BGR" pictures, as fast as the
// caller takes them (the frame sources play in real time and drop frames; a measurement must not).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <memory>
#include <string>

namespace vek::tools {

class MovieReader {
public:
  MovieReader();
  ~MovieReader();
  MovieReader(const MovieReader&) = delete;
  MovieReader& operator=(const MovieReader&) = delete;

  // Opens the file; false with the reason when it cannot be decoded.
  bool Open(const std::string& inPath, std::string& outError);
  // The next frame; false at the end of the movie or on a decoding error (then with the reason).
  bool Next(gfx::Image& outFrame, std::string& outError);
  // The movie's frame rate, 0 when it does not say.
  double GetFps() const { return mFps; }

private:
  struct Pipeline;
  std::unique_ptr<Pipeline> mPipeline;
  double mFps = 0.0;
};

}  // namespace vek::tools
