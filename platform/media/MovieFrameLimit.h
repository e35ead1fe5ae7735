// The largest video frame a movie may declare, one limit for every path that decodes movies (the
// filter graph's file source, the media session, the Windows Media reader and camera capture), so
// that no path makes a decoder for frames the machine cannot afford. The program sets it once at
// start; 0 x 0 (the default) is no limit.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::media {

void SetMovieFrameLimit(uint32_t inWidth, uint32_t inHeight);

// Whether a frame size is within the limit, without a word.
bool WithinMovieFrameLimit(int64_t inWidth, int64_t inHeight);

// Whether a declared frame size is within the limit; a size that is not positive is refused while
// a limit is set. A refusal goes to the debug output, naming inWhat (the path and its source).
bool AcceptMovieFrameSize(int64_t inWidth, int64_t inHeight, std::string_view inWhat);

}  // namespace platform::media
