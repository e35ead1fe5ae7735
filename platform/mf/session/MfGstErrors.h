// The result codes of GStreamer's errors, as the resolver and the session report them.
#pragma once

#include "platform/gst/GstRuntime.h"
#include "platform/mf/MfTypes.h"

namespace platform::mf {

enum class GstErrorContext { Resolving, Playing };

// A locator that is not there, a server that cannot be reached, content of no known type, a
// stream no decoder takes, damaged or enciphered data. A missing plug-in is unknown content while
// resolving and a missing decoder while playing.
HRESULT MfResultOfGstError(GQuark inDomain, int inCode, GstErrorContext inContext, bool inNetwork);

}  // namespace platform::mf
