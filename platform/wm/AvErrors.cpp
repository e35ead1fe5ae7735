#include "platform/wm/AvErrors.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace platform::wm {

HRESULT ResultOfAvError(int inError) {
  switch (inError) {
    case AVERROR_EXIT: return E_ABORT;
    case AVERROR(ENOENT):
    case AVERROR_HTTP_NOT_FOUND: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case AVERROR(EACCES):
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR_HTTP_UNAUTHORIZED: return E_ACCESSDENIED;
    case AVERROR_INVALIDDATA: return NS_E_INVALID_DATA;
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_PROTOCOL_NOT_FOUND:
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_STREAM_NOT_FOUND: return NS_E_UNRECOGNIZED_STREAM_TYPE;
    case AVERROR(ENOMEM): return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}

}  // namespace platform::wm
