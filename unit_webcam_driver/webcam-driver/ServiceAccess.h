// Who may use the private property set, and which sections a stream-source record may name.
//
// Only the camera service drives the virtual camera: a filter counts as the service's when its
// opener runs the executable that the service's record names and runs as the host's own user or
// as root. Any other opener (every client application) is refused the private set, so it can
// neither read other processes' frames through a section name of its choosing, nor replace the
// format lists, nor drain the returned tokens, nor read the client list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vek/FrameSections.h"

namespace lumora::driver {

// The service whose record names the executable.
inline constexpr char16_t kServiceName[] = u"LumoraVistaroService";

// The executable of the service's record (its image path's program, with environment references
// expanded and links resolved) in the form the opener's image name has: backslashes for slashes.
// Empty when there is no such record.
std::u16string ServiceExecutableImageName();

// Whether an opener with that user and full image file name is the service.
bool IsServiceOpener(uint32_t inUserId, const std::u16string& inImageFileName);

// Whether a kernel section name is one of the service's frame buffers.
using lumora::IsFrameSectionName;

}  // namespace lumora::driver
