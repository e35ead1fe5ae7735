#include "platform/dshow/DevicePropertyPages.h"

#include "platform/com/TaskMemory.h"
#include "platform/com/Variant.h"
#include "platform/com/IPropertyBag.h"

#include <algorithm>

namespace platform::dshow {

using namespace platform::com;

std::u16string PageListText(const std::vector<CLSID>& inPages) {
  std::u16string text;
  for (const CLSID& page : inPages) {
    if (!text.empty()) text += u';';
    text += GuidToWideString(page);
  }
  return text;
}

bool ParsePageList(std::u16string_view inText, std::vector<CLSID>& outPages) {
  std::vector<CLSID> pages;
  size_t start = 0;
  while (start < inText.size()) {
    size_t end = inText.find(u';', start);
    if (end == std::u16string_view::npos) end = inText.size();
    CLSID page{};
    if (!ParseGuid(inText.substr(start, end - start), page)) return false;
    pages.push_back(page);
    start = end + 1;
  }
  outPages = std::move(pages);
  return true;
}

std::vector<CLSID> ReadPageList(IPropertyBag* inBag) {
  std::vector<CLSID> pages;
  if (inBag == nullptr) return pages;
  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(inBag->Read(u"PropertyPages", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal != nullptr) {
    if (!ParsePageList(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)), pages)) pages.clear();
  }
  VariantClear(&value);
  return pages;
}

HRESULT CopyPages(const std::vector<CLSID>& inPages, dialog::CAUUID* outPages) {
  if (outPages == nullptr) return E_POINTER;
  outPages->cElems = 0;
  outPages->pElems = nullptr;
  if (inPages.empty()) return S_OK;
  auto* copy = static_cast<GUID*>(CoTaskMemAlloc(inPages.size() * sizeof(GUID)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::copy(inPages.begin(), inPages.end(), copy);
  outPages->cElems = static_cast<ULONG>(inPages.size());
  outPages->pElems = copy;
  return S_OK;
}

}  // namespace platform::dshow
