// The media-type handler of a source's stream descriptor: the one type the stream has.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/mf/MfSinkInterfaces.h"

namespace platform::mf {

class StreamTypeHandlerImpl : public ComObject<IMFMediaTypeHandler> {
public:
  explicit StreamTypeHandlerImpl(ComPtr<IMFMediaType> inType);

  // Only the stream's own type (equal in every part) is supported; no closest type is proposed.
  HRESULT IsMediaTypeSupported(IMFMediaType* inType, IMFMediaType** outClosest) override;
  HRESULT GetMediaTypeCount(DWORD* outCount) override;
  HRESULT GetMediaTypeByIndex(DWORD inIndex, IMFMediaType** outType) override;
  HRESULT SetCurrentMediaType(IMFMediaType* inType) override;
  HRESULT GetCurrentMediaType(IMFMediaType** outType) override;
  HRESULT GetMajorType(GUID* outMajorType) override;

  const ComPtr<IMFMediaType>& Type() const { return mType; }

private:
  const ComPtr<IMFMediaType> mType;
};

}  // namespace platform::mf
