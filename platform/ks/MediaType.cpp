#include "platform/ks/MediaType.h"

#include <cstring>

#include "platform/com/TaskMemory.h"

namespace platform::ks {

void FreeMediaType(AM_MEDIA_TYPE& ioType) {
  if (ioType.cbFormat != 0 || ioType.pbFormat != nullptr) {
    CoTaskMemFree(ioType.pbFormat);
    ioType.cbFormat = 0;
    ioType.pbFormat = nullptr;
  }
  if (ioType.pUnk != nullptr) {
    ioType.pUnk->Release();
    ioType.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* inType) {
  if (inType == nullptr) return;
  FreeMediaType(*inType);
  CoTaskMemFree(inType);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* outDestination, const AM_MEDIA_TYPE* inSource) {
  if (outDestination == nullptr || inSource == nullptr) return E_POINTER;
  if (outDestination == inSource) return S_OK;
  *outDestination = *inSource;
  if (inSource->cbFormat != 0 && inSource->pbFormat != nullptr) {
    outDestination->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(inSource->cbFormat));
    if (outDestination->pbFormat == nullptr) {
      outDestination->cbFormat = 0;
      outDestination->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(outDestination->pbFormat, inSource->pbFormat, inSource->cbFormat);
  } else {
    outDestination->cbFormat = 0;
    outDestination->pbFormat = nullptr;
  }
  if (outDestination->pUnk != nullptr) outDestination->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* inSource) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (type == nullptr) return nullptr;
  std::memset(type, 0, sizeof(AM_MEDIA_TYPE));
  if (inSource == nullptr) return type;
  if (FAILED(CopyMediaType(type, inSource))) {
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

}  // namespace platform::ks
