#include "platform/mf/session/StreamTypeHandlerImpl.h"

#include "platform/mf/MfCodes.h"
#include "platform/mf/MfGuids.h"
#include "platform/mf/MfInject.h"

namespace platform::mf {

StreamTypeHandlerImpl::StreamTypeHandlerImpl(ComPtr<IMFMediaType> inType) : mType(std::move(inType)) {}

HRESULT StreamTypeHandlerImpl::IsMediaTypeSupported(IMFMediaType* inType, IMFMediaType** outClosest) {
  if (outClosest != nullptr) *outClosest = nullptr;
  if (inType == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFMediaTypeHandler::IsMediaTypeSupported");
  DWORD flags = 0;
  return mType->IsEqual(inType, &flags) == S_OK ? S_OK : MF_E_INVALIDMEDIATYPE;
}

HRESULT StreamTypeHandlerImpl::GetMediaTypeCount(DWORD* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  VEK_MF_INJECTION_POINT("IMFMediaTypeHandler::GetMediaTypeCount");
  *outCount = 1;
  return S_OK;
}

HRESULT StreamTypeHandlerImpl::GetMediaTypeByIndex(DWORD inIndex, IMFMediaType** outType) {
  if (outType == nullptr) return E_POINTER;
  *outType = nullptr;
  VEK_MF_INJECTION_POINT("IMFMediaTypeHandler::GetMediaTypeByIndex");
  if (inIndex != 0) return MF_E_NO_MORE_TYPES;
  return mType.CopyTo(outType);
}

HRESULT StreamTypeHandlerImpl::SetCurrentMediaType(IMFMediaType* inType) {
  if (inType == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFMediaTypeHandler::SetCurrentMediaType");
  DWORD flags = 0;
  return mType->IsEqual(inType, &flags) == S_OK ? S_OK : MF_E_INVALIDMEDIATYPE;
}

HRESULT StreamTypeHandlerImpl::GetCurrentMediaType(IMFMediaType** outType) {
  if (outType == nullptr) return E_POINTER;
  *outType = nullptr;
  VEK_MF_INJECTION_POINT("IMFMediaTypeHandler::GetCurrentMediaType");
  return mType.CopyTo(outType);
}

HRESULT StreamTypeHandlerImpl::GetMajorType(GUID* outMajorType) {
  if (outMajorType == nullptr) return E_POINTER;
  *outMajorType = GUID_NULL;
  VEK_MF_INJECTION_POINT("IMFMediaTypeHandler::GetMajorType");
  return mType->GetGUID(MF_MT_MAJOR_TYPE, outMajorType);
}

}  // namespace platform::mf
