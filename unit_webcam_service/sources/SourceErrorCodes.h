// Error codes the built-in frame sources record as their last error when they stop in state 3.
#pragma once

#include <cstdint>

namespace lumora {

// A size or cell size from a locator is zero, negative or larger than a source may make.
inline constexpr uint32_t ecSourceBadSize = 0x00210701;
// A shared-memory name that is empty or holds a path separator.
inline constexpr uint32_t ecSourceBadSharedName = 0x00210702;
// The shared-memory object cannot be opened or mapped.
inline constexpr uint32_t ecSourceSharedOpen = 0x00210703;
// The shared-memory object is smaller than the frame it must hold.
inline constexpr uint32_t ecSourceSharedTooSmall = 0x00210704;
// The window cannot be found or captured.
inline constexpr uint32_t ecSourceWindowCapture = 0x00210705;
// A recording's file name part (session prefix, source name or extension) that would put files
// outside the recording folder.
inline constexpr uint32_t ecSourceBadName = 0x00210706;

// A file the source would read on behalf of nobody known (a root process with no user), or with
// rights it could not take on: refused, as Windows refuses access (E_ACCESSDENIED).
inline constexpr uint32_t kSourceAccessDenied = 0x80070005;
// A picture file whose header declares more pixels than a picture may have
// (vek::gfx::kMaxPicturePixels): refused before it is decoded.
inline constexpr uint32_t ecSourcePictureTooLarge = 0x00210708;
// A picture file whose header reads whole but whose pixels cannot all be decoded: its data is cut
// short or corrupt.
inline constexpr uint32_t ecSourcePictureDamaged = 0x00210709;

// The depth camera's locator is not a URL.
inline constexpr uint32_t ecKSFilenameNotURL = 0x40370608;
// No depth camera has a name that holds the one the locator gives.
inline constexpr uint32_t ecSourceNoSuchDepthCamera = 0x00210707;
// The depth camera was found but did not open for the chosen profile.
inline constexpr uint32_t ecKSDepthCameraInit = 0x40370650;

// The largest side of a picture a recording's preview composes.
inline constexpr int kCompositeMaxSide = 16384;

// The largest picture a source makes from a locator: the largest the service puts out (the
// greatest entry of its output size table). A larger one would only be shrunk again, at the cost
// of its memory on every frame.
inline constexpr int kSourceMaxWidth = 1920;
inline constexpr int kSourceMaxHeight = 1080;

// The largest frame a movie may have: four times the largest picture a source makes on each side
// (so an 8K movie still plays). A larger one is refused before it is decoded; decoding it would
// take most of the machine for frames that are then shrunk.
inline constexpr int kMovieMaxWidth = 4 * kSourceMaxWidth;
inline constexpr int kMovieMaxHeight = 4 * kSourceMaxHeight;

}  // namespace lumora
