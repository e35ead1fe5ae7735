#include "platform/wmi/WbemClassObjectImpl.h"

#include "platform/registry/WideText.h"

#include <cctype>

namespace platform::wmi {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string Narrow(const OLECHAR* inText) {
  return inText ? registry::ToUtf8(std::u16string_view(inText)) : std::string();
}

}  // namespace

WbemClassObjectImpl::WbemClassObjectImpl(const WmiClassInfo& inClass, WmiInstance inInstance) {
  const std::string relative = WmiRelativePath(inClass, inInstance);
  const std::string server = ".";
  const std::string space = inClass.mNamespace;
  const std::pair<const char*, std::string> system[] = {
      {"__CLASS", inClass.mName},
      {"__NAMESPACE", space},
      {"__PATH", "\\\\" + server + "\\" + space + ":" + relative},
      {"__RELPATH", relative},
      {"__SERVER", server},
  };
  for (const auto& [name, value] : system) mEntries.push_back(Entry{WmiProperty{name, CIM_STRING, value}, true});
  for (WmiProperty& property : inInstance.mProperties) mEntries.push_back(Entry{std::move(property), false});
}

void WbemClassObjectImpl::Hand(const Entry& inEntry, VARIANT* outValue, CIMTYPE* outType, LONG* outFlavor) {
  if (outType) *outType = inEntry.mProperty.mCimType;
  if (outFlavor) *outFlavor = inEntry.mSystem ? WBEM_FLAVOR_ORIGIN_SYSTEM : WBEM_FLAVOR_ORIGIN_LOCAL;
  if (!outValue) return;
  com::VariantInit(outValue);
  const WmiValue& value = inEntry.mProperty.mValue;
  if (const int32_t* number = std::get_if<int32_t>(&value)) {
    outValue->vt = com::VT_I4;
    outValue->lVal = *number;
  } else if (const bool* flag = std::get_if<bool>(&value)) {
    outValue->vt = com::VT_BOOL;
    outValue->boolVal = *flag ? com::VARIANT_TRUE : com::VARIANT_FALSE;
  } else if (const std::string* text = std::get_if<std::string>(&value)) {
    outValue->vt = com::VT_BSTR;
    outValue->bstrVal = com::SysAllocString(registry::ToUtf16(*text).c_str());
  } else {
    outValue->vt = com::VT_NULL;
  }
}

HRESULT WbemClassObjectImpl::Get(const OLECHAR* inName, LONG, VARIANT* outValue, CIMTYPE* outType, LONG* outFlavor) {
  if (!inName) return WBEM_E_INVALID_PARAMETER;
  const std::string name = Narrow(inName);
  for (const Entry& entry : mEntries) {
    if (SameName(entry.mProperty.mName, name)) {
      Hand(entry, outValue, outType, outFlavor);
      return WBEM_S_NO_ERROR;
    }
  }
  return WBEM_E_NOT_FOUND;
}

HRESULT WbemClassObjectImpl::BeginEnumeration(LONG inFlags) {
  const LONG kind = inFlags & 0x70;
  if (kind != 0 && kind != WBEM_FLAG_SYSTEM_ONLY && kind != WBEM_FLAG_NONSYSTEM_ONLY) return WBEM_E_INVALID_PARAMETER;
  mEnumerating = true;
  mEnumFlags = kind;
  mNext = 0;
  return WBEM_S_NO_ERROR;
}

HRESULT WbemClassObjectImpl::Next(LONG, BSTR* outName, VARIANT* outValue, CIMTYPE* outType, LONG* outFlavor) {
  if (!mEnumerating) return WBEM_E_UNEXPECTED;
  while (mNext < mEntries.size()) {
    const Entry& entry = mEntries[mNext++];
    if (mEnumFlags == WBEM_FLAG_SYSTEM_ONLY && !entry.mSystem) continue;
    if (mEnumFlags == WBEM_FLAG_NONSYSTEM_ONLY && entry.mSystem) continue;
    if (outName) *outName = com::SysAllocString(registry::ToUtf16(entry.mProperty.mName).c_str());
    Hand(entry, outValue, outType, outFlavor);
    return WBEM_S_NO_ERROR;
  }
  return WBEM_S_NO_MORE_DATA;
}

HRESULT WbemClassObjectImpl::EndEnumeration() {
  mEnumerating = false;
  return WBEM_S_NO_ERROR;
}

}  // namespace platform::wmi
