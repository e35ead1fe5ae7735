#include "platform/mf/session/TransformImpl.h"

#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"
#include "platform/mf/session/MfSessionCodes.h"

namespace platform::mf {

TransformImpl::TransformImpl(ComPtr<IMFMediaType> inInput, ComPtr<IMFMediaType> inOutput)
    : mInput(std::move(inInput)), mOutput(std::move(inOutput)) {}

HRESULT TransformImpl::GetStreamCount(DWORD* outInputs, DWORD* outOutputs) {
  if (outInputs == nullptr || outOutputs == nullptr) return E_POINTER;
  *outInputs = 0;
  *outOutputs = 0;
  VEK_MF_INJECTION_POINT("IMFTransform::GetStreamCount");
  *outInputs = 1;
  *outOutputs = 1;
  return S_OK;
}

HRESULT TransformImpl::GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) {
  VEK_MF_INJECTION_POINT("IMFTransform::GetStreamIDs");
  return E_NOTIMPL;
}

HRESULT TransformImpl::GetInputCurrentType(DWORD inStreamId, IMFMediaType** outType) {
  if (outType == nullptr) return E_POINTER;
  *outType = nullptr;
  VEK_MF_INJECTION_POINT("IMFTransform::GetInputCurrentType");
  if (inStreamId != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (!mInput) return MF_E_TRANSFORM_TYPE_NOT_SET;
  return mInput.CopyTo(outType);
}

HRESULT TransformImpl::GetOutputCurrentType(DWORD inStreamId, IMFMediaType** outType) {
  if (outType == nullptr) return E_POINTER;
  *outType = nullptr;
  VEK_MF_INJECTION_POINT("IMFTransform::GetOutputCurrentType");
  if (inStreamId != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (!mOutput) return MF_E_TRANSFORM_TYPE_NOT_SET;
  return mOutput.CopyTo(outType);
}

}  // namespace platform::mf
