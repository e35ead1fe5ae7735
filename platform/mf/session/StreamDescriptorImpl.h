// A stream of a media source (its descriptor): its identifier, its media-type handler and, for
// the session, which stream of which source pipeline it stands for.
#pragma once

#include "platform/mf/AttributesBase.h"
#include "platform/mf/session/MfSessionInterfaces.h"
#include "platform/mf/session/StreamTypeHandlerImpl.h"

namespace platform::mf {

class SourcePipeline;

class StreamDescriptorImpl : public AttributesBase<IMFStreamDescriptor> {
public:
  StreamDescriptorImpl(const SourcePipeline* inSource, size_t inIndex, DWORD inIdentifier,
                       ComPtr<IMFMediaType> inType);

  HRESULT GetStreamIdentifier(DWORD* outIdentifier) override;
  HRESULT GetMediaTypeHandler(IMFMediaTypeHandler** outHandler) override;

  const SourcePipeline* Source() const { return mSource; }
  size_t Index() const { return mIndex; }
  GUID MajorType() const { return mMajorType; }

private:
  const SourcePipeline* const mSource;  // identity only
  const size_t mIndex;
  const DWORD mIdentifier;
  const GUID mMajorType;
  const ComPtr<StreamTypeHandlerImpl> mHandler;
};

}  // namespace platform::mf
