// The status a source ends with when the picture it was to show was refused unread for its size
// (vek::gfx::IsPlausibleImageSize): ecSourcePictureTooLarge with the file, the size and the limit,
// which the service's log and error card put in a user's words.
#pragma once

#include "vek/Path.h"
#include "vek/Status.h"

#include <cstdint>

namespace lumora {

vek::Status PictureTooLargeStatus(const vek::Path& inFile, uint64_t inWidth, uint64_t inHeight);

}  // namespace lumora
