// What the reader answers for a failure of the demuxer or the decoders.
#pragma once

#include "platform/wm/WMTypes.h"

namespace platform::wm {

// An FFmpeg error as a result code: an interrupted call is E_ABORT, a missing file or page
// ERROR_FILE_NOT_FOUND, damaged data NS_E_INVALID_DATA, content nothing can read
// NS_E_UNRECOGNIZED_STREAM_TYPE, memory E_OUTOFMEMORY, anything else E_FAIL.
HRESULT ResultOfAvError(int inError);

}  // namespace platform::wm
