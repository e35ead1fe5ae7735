#include "platform/mf/session/StreamDescriptorImpl.h"

#include "platform/mf/MfGuids.h"
#include "platform/mf/MfInject.h"

namespace platform::mf {

namespace {
GUID MajorTypeOf(IMFMediaType* inType) {
  GUID major = GUID_NULL;
  if (inType != nullptr) inType->GetGUID(MF_MT_MAJOR_TYPE, &major);
  return major;
}
}  // namespace

StreamDescriptorImpl::StreamDescriptorImpl(const SourcePipeline* inSource, size_t inIndex, DWORD inIdentifier,
                                           ComPtr<IMFMediaType> inType)
    : mSource(inSource),
      mIndex(inIndex),
      mIdentifier(inIdentifier),
      mMajorType(MajorTypeOf(inType.Get())),
      mHandler(ComPtr<StreamTypeHandlerImpl>::Adopt(new StreamTypeHandlerImpl(std::move(inType)))) {}

HRESULT StreamDescriptorImpl::GetStreamIdentifier(DWORD* outIdentifier) {
  if (outIdentifier == nullptr) return E_POINTER;
  *outIdentifier = 0;
  VEK_MF_INJECTION_POINT("IMFStreamDescriptor::GetStreamIdentifier");
  *outIdentifier = mIdentifier;
  return S_OK;
}

HRESULT StreamDescriptorImpl::GetMediaTypeHandler(IMFMediaTypeHandler** outHandler) {
  if (outHandler == nullptr) return E_POINTER;
  *outHandler = nullptr;
  VEK_MF_INJECTION_POINT("IMFStreamDescriptor::GetMediaTypeHandler");
  *outHandler = mHandler.Get();
  (*outHandler)->AddRef();
  return S_OK;
}

}  // namespace platform::mf
