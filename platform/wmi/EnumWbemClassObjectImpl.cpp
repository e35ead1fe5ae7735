#include "platform/wmi/EnumWbemClassObjectImpl.h"

namespace platform::wmi {

EnumWbemClassObjectImpl::EnumWbemClassObjectImpl(std::vector<com::ComPtr<IWbemClassObject>> inObjects)
    : mObjects(std::move(inObjects)) {}

HRESULT EnumWbemClassObjectImpl::Next(LONG, ULONG inCount, IWbemClassObject** outObjects, ULONG* outReturned) {
  if (!outObjects || !outReturned) return WBEM_E_INVALID_PARAMETER;
  ULONG given = 0;
  while (given < inCount && mNext < mObjects.size()) {
    IWbemClassObject* object = mObjects[mNext++].Get();
    object->AddRef();
    outObjects[given++] = object;
  }
  *outReturned = given;
  return given == inCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}

HRESULT EnumWbemClassObjectImpl::Reset() {
  mNext = 0;
  return WBEM_S_NO_ERROR;
}

}  // namespace platform::wmi
