#include "platform/com/PropVariant.h"

#include <cstring>

#include "platform/com/TaskMemory.h"

namespace platform::com {

void PropVariantInit(PROPVARIANT* outValue) {
  if (outValue == nullptr) return;
  std::memset(outValue, 0, sizeof *outValue);
  outValue->vt = VT_EMPTY;
}

HRESULT PropVariantClear(PROPVARIANT* ioValue) {
  if (ioValue == nullptr) return S_OK;
  switch (ioValue->vt) {
    case VT_EMPTY: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
      break;
    case VT_UNKNOWN:
      if (ioValue->punkVal != nullptr) ioValue->punkVal->Release();
      break;
    case VT_CLSID:
      CoTaskMemFree(ioValue->puuid);
      break;
    case VT_VECTOR | VT_UI1:
      CoTaskMemFree(ioValue->caub.pElems);
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  PropVariantInit(ioValue);
  return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT* outDestination, const PROPVARIANT* inSource) {
  if (outDestination == nullptr || inSource == nullptr) return E_POINTER;
  PROPVARIANT copy;
  PropVariantInit(&copy);
  switch (inSource->vt) {
    case VT_EMPTY: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
      copy = *inSource;
      break;
    case VT_UNKNOWN:
      copy = *inSource;
      if (copy.punkVal != nullptr) copy.punkVal->AddRef();
      break;
    case VT_CLSID: {
      if (inSource->puuid == nullptr) return E_INVALIDARG;
      auto* guid = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
      if (guid == nullptr) {
        PropVariantInit(outDestination);
        return E_OUTOFMEMORY;
      }
      *guid = *inSource->puuid;
      copy.vt = VT_CLSID;
      copy.puuid = guid;
      break;
    }
    case VT_VECTOR | VT_UI1: {
      const ULONG count = inSource->caub.cElems;
      if (count != 0 && inSource->caub.pElems == nullptr) return E_INVALIDARG;
      auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(count));
      if (bytes == nullptr) {
        PropVariantInit(outDestination);
        return E_OUTOFMEMORY;
      }
      if (count != 0) std::memcpy(bytes, inSource->caub.pElems, count);
      copy.vt = VT_VECTOR | VT_UI1;
      copy.caub = {count, bytes};
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  *outDestination = copy;
  return S_OK;
}

}  // namespace platform::com
