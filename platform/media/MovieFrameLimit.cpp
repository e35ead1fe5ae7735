#include "platform/media/MovieFrameLimit.h"

#include "platform/debug/DebugOutput.h"

#include <atomic>
#include <string>

namespace platform::media {

namespace {

std::atomic<uint64_t> gLimit{0};  // width in the high half, height in the low half

}  // namespace

void SetMovieFrameLimit(uint32_t inWidth, uint32_t inHeight) {
  gLimit = (uint64_t(inWidth) << 32) | inHeight;
}

bool WithinMovieFrameLimit(int64_t inWidth, int64_t inHeight) {
  const uint64_t limit = gLimit;
  const uint32_t width = uint32_t(limit >> 32), height = uint32_t(limit);
  if (width == 0 || height == 0) return true;
  return inWidth > 0 && inHeight > 0 && uint64_t(inWidth) <= width && uint64_t(inHeight) <= height;
}

bool AcceptMovieFrameSize(int64_t inWidth, int64_t inHeight, std::string_view inWhat) {
  if (WithinMovieFrameLimit(inWidth, inHeight)) return true;
  const uint64_t limit = gLimit;
  const uint32_t width = uint32_t(limit >> 32), height = uint32_t(limit);
  debug::OutputDebugString("movie refused: " + std::string(inWhat) + " declares frames of " +
                           std::to_string(inWidth) + "x" + std::to_string(inHeight) + ", larger than the " +
                           std::to_string(width) + "x" + std::to_string(height) + " a movie may have\n");
  return false;
}

}  // namespace platform::media
