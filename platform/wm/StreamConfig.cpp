#include "platform/wm/StreamConfig.h"

#include "platform/wm/ReaderScript.h"

namespace platform::wm {

HRESULT StreamConfig::GetStreamType(GUID* outMajorType) {
  if (auto failure = ReaderScript::TakeFailure(ReaderCall::GetStreamType)) return *failure;
  if (outMajorType == nullptr) return E_POINTER;
  *outMajorType = mMajorType;
  return S_OK;
}

HRESULT StreamConfig::GetStreamNumber(WORD* outNumber) {
  if (auto failure = ReaderScript::TakeFailure(ReaderCall::GetStreamNumber)) return *failure;
  if (outNumber == nullptr) return E_POINTER;
  *outNumber = mNumber;
  return S_OK;
}

}  // namespace platform::wm
