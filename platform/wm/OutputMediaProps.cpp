#include "platform/wm/OutputMediaProps.h"

#include "platform/wm/ReaderScript.h"

namespace platform::wm {

HRESULT OutputMediaProps::GetType(GUID* outMajorType) {
  if (auto failure = ReaderScript::TakeFailure(ReaderCall::GetType)) return *failure;
  if (outMajorType == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outMajorType = mType.Major();
  return S_OK;
}

HRESULT OutputMediaProps::GetMediaType(WM_MEDIA_TYPE* outType, DWORD* ioSize) {
  if (auto failure = ReaderScript::TakeFailure(ReaderCall::GetMediaType)) return *failure;
  std::lock_guard lock(mMutex);
  return mType.CopyTo(outType, ioSize);
}

HRESULT OutputMediaProps::SetMediaType(WM_MEDIA_TYPE* inType) {
  if (inType == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  mType = MediaTypeRecord::CopyOf(*inType);
  return S_OK;
}

}  // namespace platform::wm
