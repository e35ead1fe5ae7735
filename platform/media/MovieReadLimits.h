// How much of a movie a media layer reads on its way to the first picture, and how much it reads
// past the last packet before it takes the rest for no movie at all. A member's file may be of any
// size (a sparse file of hundreds of gigabytes costs nothing to make): what a layer reads of it is
// bounded by these, never by the file's size.
#pragma once

#include <cstdint>

#include "platform/wintypes/HResult.h"

namespace platform::media {

// Read to find a movie's streams, and again to index its frames. A movie longer than this is
// played without a frame index (it seeks by time); one that shows no picture within it is refused.
inline constexpr int64_t kOpeningBytes = int64_t(64) << 20;

// Read without finding one packet: what follows is no movie (zeros, another file's bytes), and the
// movie ends where its packets ended.
inline constexpr int64_t kLongestJunk = int64_t(32) << 20;

// What a layer answers for a movie that shows no picture within the bound of its opening, in bytes
// or in time (ERROR_TIMEOUT, as a wait that outlived its time).
inline constexpr com::HRESULT kNoPictureWithinReach = com::HRESULT_FROM_WIN32(com::ERROR_TIMEOUT);

}  // namespace platform::media
