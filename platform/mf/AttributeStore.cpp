#include "platform/mf/AttributeStore.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/TaskMemory.h"
#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"

namespace platform::mf {

namespace {

MF_ATTRIBUTE_TYPE KindOf(const AttributeStore::Value& inValue) {
  switch (inValue.index()) {
    case 0: return MF_ATTRIBUTE_UINT32;
    case 1: return MF_ATTRIBUTE_UINT64;
    case 2: return MF_ATTRIBUTE_GUID;
    case 3: return MF_ATTRIBUTE_BLOB;
    default: return MF_ATTRIBUTE_IUNKNOWN;
  }
}

const AttributeStore::Value* FindIn(const AttributeStore::Items& inItems, REFGUID inKey) {
  for (const auto& [key, value] : inItems) {
    if (key == inKey) return &value;
  }
  return nullptr;
}

}  // namespace

AttributeStore::Value* AttributeStore::Find(REFGUID inKey) {
  for (auto& [key, value] : mItems) {
    if (key == inKey) return &value;
  }
  return nullptr;
}

void AttributeStore::Set(REFGUID inKey, Value inValue, Value& outPrevious) {
  if (Value* existing = Find(inKey)) {
    outPrevious = std::exchange(*existing, std::move(inValue));
  } else {
    mItems.emplace_back(inKey, std::move(inValue));
  }
}

HRESULT AttributeStore::ValueFromPropVariant(const PROPVARIANT& inValue, Value& outValue) {
  switch (inValue.vt) {
    case VT_UI4:
      outValue = static_cast<UINT32>(inValue.ulVal);
      return S_OK;
    case VT_UI8:
      outValue = static_cast<UINT64>(inValue.uhVal);
      return S_OK;
    case VT_CLSID:
      if (inValue.puuid == nullptr) return E_INVALIDARG;
      outValue = *inValue.puuid;
      return S_OK;
    case VT_VECTOR | VT_UI1:
      if (inValue.caub.cElems != 0 && inValue.caub.pElems == nullptr) return E_INVALIDARG;
      try {
        outValue = Blob(inValue.caub.pElems, inValue.caub.pElems + inValue.caub.cElems);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      return S_OK;
    case VT_UNKNOWN:
      outValue = ComPtr<IUnknown>(inValue.punkVal);
      return S_OK;
    default:
      return MF_E_INVALIDTYPE;
  }
}

HRESULT AttributeStore::ValueToPropVariant(const Value& inValue, PROPVARIANT* outValue) {
  PROPVARIANT value;
  PropVariantInit(&value);
  switch (inValue.index()) {
    case 0:
      value.vt = VT_UI4;
      value.ulVal = std::get<UINT32>(inValue);
      break;
    case 1:
      value.vt = VT_UI8;
      value.uhVal = std::get<UINT64>(inValue);
      break;
    case 2: {
      auto* guid = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
      if (guid == nullptr) return E_OUTOFMEMORY;
      *guid = std::get<GUID>(inValue);
      value.vt = VT_CLSID;
      value.puuid = guid;
      break;
    }
    case 3: {
      const Blob& blob = std::get<Blob>(inValue);
      auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(blob.size()));
      if (bytes == nullptr) return E_OUTOFMEMORY;
      if (!blob.empty()) std::memcpy(bytes, blob.data(), blob.size());
      value.vt = VT_VECTOR | VT_UI1;
      value.caub = {static_cast<ULONG>(blob.size()), bytes};
      break;
    }
    default:
      value.vt = VT_UNKNOWN;
      value.punkVal = std::get<ComPtr<IUnknown>>(inValue).Get();
      if (value.punkVal != nullptr) value.punkVal->AddRef();
      break;
  }
  *outValue = value;
  return S_OK;
}

bool AttributeStore::Equal(const Value& inA, const Value& inB) {
  if (inA.index() != inB.index()) return false;
  if (inA.index() == 4) return std::get<4>(inA).Get() == std::get<4>(inB).Get();
  return inA == inB;
}

bool AttributeStore::Contains(const Items& inTheirs, const Items& inOurs, const GUID* inSkip) {
  for (const auto& [key, value] : inOurs) {
    if (inSkip != nullptr && key == *inSkip) continue;
    const Value* theirs = FindIn(inTheirs, key);
    if (theirs == nullptr || !Equal(*theirs, value)) return false;
  }
  return true;
}

AttributeStore::Items AttributeStore::Snapshot() {
  std::lock_guard lock(mMutex);
  return mItems;
}

HRESULT AttributeStore::ReadItems(IMFAttributes* inStore, Items& outItems) {
  outItems.clear();
  UINT32 count = 0;
  HRESULT result = inStore->GetCount(&count);
  if (FAILED(result)) return result;
  for (UINT32 i = 0; i < count; ++i) {
    GUID key{};
    ScopedPropVariant item;
    result = inStore->GetItemByIndex(i, &key, item.Get());
    if (FAILED(result)) return result;
    Value value;
    result = ValueFromPropVariant(*item.Get(), value);
    if (FAILED(result)) return result;
    outItems.emplace_back(key, std::move(value));
  }
  return S_OK;
}

HRESULT AttributeStore::GetItem(REFGUID inKey, PROPVARIANT* outValue) {
  if (outValue != nullptr) PropVariantInit(outValue);
  VEK_MF_INJECTION_POINT("IMFAttributes::GetItem");
  std::lock_guard lock(mMutex);
  const Value* value = Find(inKey);
  if (value == nullptr) return MF_E_ATTRIBUTENOTFOUND;
  return outValue == nullptr ? S_OK : ValueToPropVariant(*value, outValue);
}

HRESULT AttributeStore::GetItemType(REFGUID inKey, MF_ATTRIBUTE_TYPE* outType) {
  if (outType == nullptr) return E_POINTER;
  *outType = MF_ATTRIBUTE_UINT32;
  VEK_MF_INJECTION_POINT("IMFAttributes::GetItemType");
  std::lock_guard lock(mMutex);
  const Value* value = Find(inKey);
  if (value == nullptr) return MF_E_ATTRIBUTENOTFOUND;
  *outType = KindOf(*value);
  return S_OK;
}

HRESULT AttributeStore::CompareItem(REFGUID inKey, const PROPVARIANT* inValue, BOOL* outEqual) {
  if (inValue == nullptr || outEqual == nullptr) return E_POINTER;
  *outEqual = FALSE;
  VEK_MF_INJECTION_POINT("IMFAttributes::CompareItem");
  Value theirs;
  if (FAILED(ValueFromPropVariant(*inValue, theirs))) return S_OK;
  std::lock_guard lock(mMutex);
  const Value* ours = Find(inKey);
  *outEqual = ours != nullptr && Equal(*ours, theirs) ? TRUE : FALSE;
  return S_OK;
}

HRESULT AttributeStore::Compare(IMFAttributes* inTheirs, MF_ATTRIBUTES_MATCH_TYPE inType, BOOL* outEqual) {
  if (inTheirs == nullptr || outEqual == nullptr) return E_POINTER;
  *outEqual = FALSE;
  VEK_MF_INJECTION_POINT("IMFAttributes::Compare");
  if (inType < MF_ATTRIBUTES_MATCH_OUR_ITEMS || inType > MF_ATTRIBUTES_MATCH_SMALLER) return E_INVALIDARG;
  // Their items first, without holding our lock, so two stores compared both ways never wait on
  // each other.
  Items theirs;
  HRESULT result = ReadItems(inTheirs, theirs);
  if (FAILED(result)) return result;
  const Items ours = Snapshot();
  bool equal = false;
  switch (inType) {
    case MF_ATTRIBUTES_MATCH_OUR_ITEMS:
      equal = Contains(theirs, ours);
      break;
    case MF_ATTRIBUTES_MATCH_THEIR_ITEMS:
      equal = Contains(ours, theirs);
      break;
    case MF_ATTRIBUTES_MATCH_ALL_ITEMS:
      equal = ours.size() == theirs.size() && Contains(theirs, ours);
      break;
    case MF_ATTRIBUTES_MATCH_INTERSECTION:
      equal = std::all_of(ours.begin(), ours.end(), [&](const auto& inItem) {
        const Value* other = FindIn(theirs, inItem.first);
        return other == nullptr || Equal(*other, inItem.second);
      });
      break;
    case MF_ATTRIBUTES_MATCH_SMALLER:
      equal = ours.size() <= theirs.size() ? Contains(theirs, ours) : Contains(ours, theirs);
      break;
  }
  *outEqual = equal ? TRUE : FALSE;
  return S_OK;
}

HRESULT AttributeStore::GetUINT32(REFGUID inKey, UINT32* outValue) {
  if (outValue == nullptr) return E_POINTER;
  *outValue = 0;
  VEK_MF_INJECTION_POINT("IMFAttributes::GetUINT32");
  std::lock_guard lock(mMutex);
  const Value* value = Find(inKey);
  if (value == nullptr) return MF_E_ATTRIBUTENOTFOUND;
  if (const auto* number = std::get_if<UINT32>(value)) {
    *outValue = *number;
    return S_OK;
  }
  return MF_E_INVALIDTYPE;
}

HRESULT AttributeStore::GetUINT64(REFGUID inKey, UINT64* outValue) {
  if (outValue == nullptr) return E_POINTER;
  *outValue = 0;
  VEK_MF_INJECTION_POINT("IMFAttributes::GetUINT64");
  std::lock_guard lock(mMutex);
  const Value* value = Find(inKey);
  if (value == nullptr) return MF_E_ATTRIBUTENOTFOUND;
  if (const auto* number = std::get_if<UINT64>(value)) {
    *outValue = *number;
    return S_OK;
  }
  return MF_E_INVALIDTYPE;
}

HRESULT AttributeStore::GetGUID(REFGUID inKey, GUID* outValue) {
  if (outValue == nullptr) return E_POINTER;
  *outValue = GUID_NULL;
  VEK_MF_INJECTION_POINT("IMFAttributes::GetGUID");
  std::lock_guard lock(mMutex);
  const Value* value = Find(inKey);
  if (value == nullptr) return MF_E_ATTRIBUTENOTFOUND;
  if (const auto* guid = std::get_if<GUID>(value)) {
    *outValue = *guid;
    return S_OK;
  }
  return MF_E_INVALIDTYPE;
}

HRESULT AttributeStore::GetBlobSize(REFGUID inKey, UINT32* outSize) {
  if (outSize == nullptr) return E_POINTER;
  *outSize = 0;
  VEK_MF_INJECTION_POINT("IMFAttributes::GetBlobSize");
  std::lock_guard lock(mMutex);
  const Value* value = Find(inKey);
  if (value == nullptr) return MF_E_ATTRIBUTENOTFOUND;
  if (const auto* blob = std::get_if<Blob>(value)) {
    *outSize = static_cast<UINT32>(blob->size());
    return S_OK;
  }
  return MF_E_INVALIDTYPE;
}

HRESULT AttributeStore::GetBlob(REFGUID inKey, UINT8* outBuffer, UINT32 inCapacity, UINT32* outSize) {
  if (outBuffer == nullptr && inCapacity != 0) return E_POINTER;
  if (outSize != nullptr) *outSize = 0;
  VEK_MF_INJECTION_POINT("IMFAttributes::GetBlob");
  std::lock_guard lock(mMutex);
  const Value* value = Find(inKey);
  if (value == nullptr) return MF_E_ATTRIBUTENOTFOUND;
  const auto* blob = std::get_if<Blob>(value);
  if (blob == nullptr) return MF_E_INVALIDTYPE;
  if (blob->size() > inCapacity) return MF_E_BUFFERTOOSMALL;
  if (!blob->empty()) std::memcpy(outBuffer, blob->data(), blob->size());
  if (outSize != nullptr) *outSize = static_cast<UINT32>(blob->size());
  return S_OK;
}

HRESULT AttributeStore::GetUnknown(REFGUID inKey, REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  VEK_MF_INJECTION_POINT("IMFAttributes::GetUnknown");
  ComPtr<IUnknown> object;
  {
    std::lock_guard lock(mMutex);
    const Value* value = Find(inKey);
    if (value == nullptr) return MF_E_ATTRIBUTENOTFOUND;
    const auto* stored = std::get_if<ComPtr<IUnknown>>(value);
    if (stored == nullptr) return MF_E_INVALIDTYPE;
    object = *stored;
  }
  // Asked outside the lock: the object may be anything, even this store.
  if (!object) return E_NOINTERFACE;
  return object->QueryInterface(inIid, outObject);
}

HRESULT AttributeStore::SetItem(REFGUID inKey, const PROPVARIANT* inValue) {
  if (inValue == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFAttributes::SetItem");
  Value value;
  HRESULT result = ValueFromPropVariant(*inValue, value);
  if (FAILED(result)) return result;
  Value previous;  // released after the lock
  std::lock_guard lock(mMutex);
  Set(inKey, std::move(value), previous);
  return S_OK;
}

HRESULT AttributeStore::DeleteItem(REFGUID inKey) {
  VEK_MF_INJECTION_POINT("IMFAttributes::DeleteItem");
  ComPtr<IUnknown> released;  // let go of outside the lock
  std::lock_guard lock(mMutex);
  auto found = std::find_if(mItems.begin(), mItems.end(), [&](const auto& inItem) { return inItem.first == inKey; });
  if (found != mItems.end()) {
    if (auto* object = std::get_if<ComPtr<IUnknown>>(&found->second)) released = std::move(*object);
    mItems.erase(found);
  }
  return S_OK;
}

HRESULT AttributeStore::DeleteAllItems() {
  VEK_MF_INJECTION_POINT("IMFAttributes::DeleteAllItems");
  Items released;
  {
    std::lock_guard lock(mMutex);
    released.swap(mItems);
  }
  return S_OK;
}

HRESULT AttributeStore::SetUINT32(REFGUID inKey, UINT32 inValue) {
  VEK_MF_INJECTION_POINT("IMFAttributes::SetUINT32");
  Value previous;  // released after the lock
  std::lock_guard lock(mMutex);
  Set(inKey, inValue, previous);
  return S_OK;
}

HRESULT AttributeStore::SetUINT64(REFGUID inKey, UINT64 inValue) {
  VEK_MF_INJECTION_POINT("IMFAttributes::SetUINT64");
  Value previous;  // released after the lock
  std::lock_guard lock(mMutex);
  Set(inKey, inValue, previous);
  return S_OK;
}

HRESULT AttributeStore::SetGUID(REFGUID inKey, REFGUID inValue) {
  VEK_MF_INJECTION_POINT("IMFAttributes::SetGUID");
  Value previous;  // released after the lock
  std::lock_guard lock(mMutex);
  Set(inKey, inValue, previous);
  return S_OK;
}

HRESULT AttributeStore::SetBlob(REFGUID inKey, const UINT8* inBuffer, UINT32 inSize) {
  if (inBuffer == nullptr && inSize != 0) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFAttributes::SetBlob");
  Blob blob;
  try {
    blob.assign(inBuffer, inBuffer + inSize);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  Value previous;  // released after the lock
  std::lock_guard lock(mMutex);
  Set(inKey, std::move(blob), previous);
  return S_OK;
}

HRESULT AttributeStore::SetUnknown(REFGUID inKey, IUnknown* inObject) {
  VEK_MF_INJECTION_POINT("IMFAttributes::SetUnknown");
  Value previous;  // released after the lock
  std::lock_guard lock(mMutex);
  Set(inKey, ComPtr<IUnknown>(inObject), previous);
  return S_OK;
}

HRESULT AttributeStore::GetCount(UINT32* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  VEK_MF_INJECTION_POINT("IMFAttributes::GetCount");
  std::lock_guard lock(mMutex);
  *outCount = static_cast<UINT32>(mItems.size());
  return S_OK;
}

HRESULT AttributeStore::GetItemByIndex(UINT32 inIndex, GUID* outKey, PROPVARIANT* outValue) {
  if (outKey == nullptr) return E_POINTER;
  *outKey = GUID_NULL;
  if (outValue != nullptr) PropVariantInit(outValue);
  VEK_MF_INJECTION_POINT("IMFAttributes::GetItemByIndex");
  std::lock_guard lock(mMutex);
  if (inIndex >= mItems.size()) return E_INVALIDARG;
  *outKey = mItems[inIndex].first;
  return outValue == nullptr ? S_OK : ValueToPropVariant(mItems[inIndex].second, outValue);
}

HRESULT AttributeStore::CopyAllItems(IMFAttributes* inDestination) {
  if (inDestination == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFAttributes::CopyAllItems");
  // Set through the destination's interface after our lock is gone: it may be any store, even
  // this one.
  for (const auto& [key, value] : Snapshot()) {
    ScopedPropVariant item;
    HRESULT result = ValueToPropVariant(value, item.Get());
    if (SUCCEEDED(result)) result = inDestination->SetItem(key, item.Get());
    if (FAILED(result)) return result;
  }
  return S_OK;
}

}  // namespace platform::mf
