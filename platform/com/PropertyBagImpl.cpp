#include "platform/com/PropertyBagImpl.h"

namespace platform::com {

namespace {
std::u16string NameOf(LPCOLESTR inName) {
  std::u16string name;
  for (size_t i = 0; inName[i] != 0; ++i) name.push_back(inName[i]);
  return name;
}
}  // namespace

PropertyBagImpl::~PropertyBagImpl() {
  for (auto& [name, value] : mValues) VariantClear(&value);
}

HRESULT PropertyBagImpl::Read(LPCOLESTR inName, VARIANT* ioValue, IErrorLog* inErrorLog) {
  if (inName == nullptr || ioValue == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  auto it = mValues.find(NameOf(inName));
  if (it == mValues.end()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (ioValue->vt == VT_EMPTY) return VariantCopy(ioValue, &it->second);
  VARIANT converted;
  VariantInit(&converted);
  HRESULT result = VariantChangeType(&converted, &it->second, 0, ioValue->vt);
  if (FAILED(result)) return result;
  VariantClear(ioValue);
  *ioValue = converted;
  return S_OK;
}

HRESULT PropertyBagImpl::Write(LPCOLESTR inName, VARIANT* inValue) {
  if (inName == nullptr || inValue == nullptr) return E_POINTER;
  VARIANT copy;
  VariantInit(&copy);
  HRESULT result = VariantCopy(&copy, inValue);
  if (FAILED(result)) return result;
  std::lock_guard lock(mMutex);
  auto [it, inserted] = mValues.try_emplace(NameOf(inName), copy);
  if (!inserted) {
    VariantClear(&it->second);
    it->second = copy;
  }
  return S_OK;
}

HRESULT PropertyBagImpl::WriteText(std::u16string_view inName, std::u16string_view inText) {
  std::u16string name(inName);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocStringLen(inText.data(), static_cast<UINT>(inText.size()));
  if (value.bstrVal == nullptr) return E_OUTOFMEMORY;
  HRESULT result = Write(name.c_str(), &value);
  VariantClear(&value);
  return result;
}

}  // namespace platform::com
