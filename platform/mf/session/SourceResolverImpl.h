// The source resolver (MFCreateSourceResolver): makes a media source of a local file or a URL,
// by its content whatever its name says.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/mf/session/MfSessionInterfaces.h"

namespace platform::mf {

class SourceResolverImpl : public ComObject<IMFSourceResolver> {
public:
  SourceResolverImpl() = default;

  // Waits until the streams are known (at most kResolveMilliseconds). Locators: local paths (in
  // Windows form too), and file, http, https, rtsp and rtsps URLs; other schemes are
  // MF_E_UNSUPPORTED_SCHEME, a missing file ERROR_FILE_NOT_FOUND, content of no known kind
  // MF_E_UNSUPPORTED_BYTESTREAM_TYPE. Only media sources are made (MF_RESOLUTION_MEDIASOURCE).
  HRESULT CreateObjectFromURL(const char16_t* inUrl, DWORD inFlags, IPropertyStore* inProperties,
                              MF_OBJECT_TYPE* outObjectType, IUnknown** outObject) override;

  static constexpr int kResolveMilliseconds = 30000;
};

}  // namespace platform::mf
