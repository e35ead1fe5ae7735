#include "platform/mf/session/MfGstErrors.h"

#include "platform/mf/MfCodes.h"
#include "platform/mf/session/MfSessionCodes.h"

namespace platform::mf {

HRESULT MfResultOfGstError(GQuark inDomain, int inCode, GstErrorContext inContext, bool inNetwork) {
  const bool resolving = inContext == GstErrorContext::Resolving;
  if (inDomain == GST_RESOURCE_ERROR) {
    switch (inCode) {
      case GST_RESOURCE_ERROR_NOT_FOUND: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      case GST_RESOURCE_ERROR_NOT_AUTHORIZED: return E_ACCESSDENIED;
      case GST_RESOURCE_ERROR_OPEN_READ:
      case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
      case GST_RESOURCE_ERROR_READ:
      case GST_RESOURCE_ERROR_SEEK: return inNetwork ? MF_E_NET_UNREACHABLE : E_ACCESSDENIED;
      default: return inNetwork ? MF_E_NET_UNREACHABLE : E_FAIL;
    }
  }
  if (inDomain == GST_STREAM_ERROR) {
    switch (inCode) {
      case GST_STREAM_ERROR_TYPE_NOT_FOUND:
      case GST_STREAM_ERROR_WRONG_TYPE: return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
      case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        return resolving ? MF_E_UNSUPPORTED_BYTESTREAM_TYPE : MF_E_TOPO_CODEC_NOT_FOUND;
      case GST_STREAM_ERROR_DECRYPT:
      case GST_STREAM_ERROR_DECRYPT_NOKEY: return MF_E_TOPO_CANNOT_FIND_DECRYPTOR;
      case GST_STREAM_ERROR_DECODE:
      case GST_STREAM_ERROR_DEMUX:
      case GST_STREAM_ERROR_FORMAT: return MF_E_INVALID_FILE_FORMAT;
      default: return E_FAIL;
    }
  }
  if (inDomain == GST_CORE_ERROR && inCode == GST_CORE_ERROR_MISSING_PLUGIN)
    return resolving ? MF_E_UNSUPPORTED_BYTESTREAM_TYPE : MF_E_TOPO_CODEC_NOT_FOUND;
  return E_FAIL;
}

}  // namespace platform::mf
