#include "platform/dshow/RunningObjectTable.h"

#include <algorithm>

#include "platform/com/TaskMemory.h"

namespace platform::dshow {

namespace {
HRESULT DisplayNameOf(IMoniker* inName, std::u16string& outName) {
  if (inName == nullptr) return E_INVALIDARG;
  LPOLESTR text = nullptr;
  if (const HRESULT hr = inName->GetDisplayName(nullptr, nullptr, &text); FAILED(hr)) return hr;
  outName = text != nullptr ? std::u16string(text) : std::u16string();
  CoTaskMemFree(text);
  return S_OK;
}
}  // namespace

HRESULT ItemMonikerImpl::BindToObject(IBindCtx*, IMoniker*, REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  ComPtr<IUnknown> object;
  if (const HRESULT hr = RunningObjectTable::Instance().GetObject(this, object.ReleaseAndGetAddressOf()); FAILED(hr))
    return hr;
  return object->QueryInterface(inIid, outObject);
}

HRESULT ItemMonikerImpl::BindToStorage(IBindCtx*, IMoniker*, REFIID, void** outObject) {
  if (outObject != nullptr) *outObject = nullptr;
  return E_NOINTERFACE;
}

HRESULT ItemMonikerImpl::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* outName) {
  if (outName == nullptr) return E_POINTER;
  auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc((mDisplayName.size() + 1) * sizeof(OLECHAR)));
  if (text == nullptr) return E_OUTOFMEMORY;
  std::copy(mDisplayName.begin(), mDisplayName.end(), text);
  text[mDisplayName.size()] = u'\0';
  *outName = text;
  return S_OK;
}

RunningObjectTable& RunningObjectTable::Instance() {
  // Never destroyed: registrations may be revoked during static destruction.
  static RunningObjectTable* table = new RunningObjectTable;
  return *table;
}

HRESULT RunningObjectTable::Register(DWORD, IUnknown* inObject, IMoniker* inName, DWORD* outCookie) {
  if (outCookie == nullptr || inObject == nullptr) return E_INVALIDARG;
  *outCookie = 0;
  std::u16string name;
  if (const HRESULT hr = DisplayNameOf(inName, name); FAILED(hr)) return hr;
  std::lock_guard lock(mMutex);
  const bool taken = std::any_of(mEntries.begin(), mEntries.end(),
                                 [&](const auto& inEntry) { return inEntry.second.mName == name; });
  *outCookie = mNextCookie++;
  mEntries[*outCookie] = {name, ComPtr<IUnknown>(inObject)};
  return taken ? MK_S_MONIKERALREADYREGISTERED : S_OK;
}

HRESULT RunningObjectTable::Revoke(DWORD inCookie) {
  ComPtr<IUnknown> object;
  std::lock_guard lock(mMutex);
  const auto found = mEntries.find(inCookie);
  if (found == mEntries.end()) return E_INVALIDARG;
  // Released after the lock: the object's destruction may revoke others.
  object = std::move(found->second.mObject);
  mEntries.erase(found);
  return S_OK;
}

HRESULT RunningObjectTable::IsRunning(IMoniker* inName) {
  std::u16string name;
  if (const HRESULT hr = DisplayNameOf(inName, name); FAILED(hr)) return hr;
  std::lock_guard lock(mMutex);
  return std::any_of(mEntries.begin(), mEntries.end(), [&](const auto& inEntry) { return inEntry.second.mName == name; })
             ? S_OK
             : S_FALSE;
}

HRESULT RunningObjectTable::GetObject(IMoniker* inName, IUnknown** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  std::u16string name;
  if (const HRESULT hr = DisplayNameOf(inName, name); FAILED(hr)) return hr;
  std::lock_guard lock(mMutex);
  for (const auto& [cookie, entry] : mEntries) {
    if (entry.mName == name) return entry.mObject.CopyTo(outObject);
  }
  return MK_E_UNAVAILABLE;
}

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** outTable) {
  if (outTable == nullptr) return E_POINTER;
  RunningObjectTable& table = RunningObjectTable::Instance();
  table.AddRef();
  *outTable = &table;
  return S_OK;
}

HRESULT CreateItemMoniker(LPCOLESTR inDelimiter, LPCOLESTR inItem, IMoniker** outMoniker) {
  if (outMoniker == nullptr) return E_POINTER;
  *outMoniker = nullptr;
  if (inItem == nullptr) return E_INVALIDARG;
  std::u16string name = inDelimiter != nullptr ? std::u16string(inDelimiter) : std::u16string();
  name += inItem;
  *outMoniker = new ItemMonikerImpl(std::move(name));
  return S_OK;
}

}  // namespace platform::dshow
