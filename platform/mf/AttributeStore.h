// The items of one attribute store and the IMFAttributes operations on them, shared by every
// object of the layer that is an attribute store (media types, events, samples, plain stores).
// Items keep the order their keys were first set in.
#pragma once

#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/mf/MfAttributeInterfaces.h"

namespace platform::mf {

class AttributeStore {
public:
  using Blob = std::vector<UINT8>;
  using Value = std::variant<UINT32, UINT64, GUID, Blob, ComPtr<IUnknown>>;
  using Items = std::vector<std::pair<GUID, Value>>;

  HRESULT GetItem(REFGUID inKey, PROPVARIANT* outValue);
  HRESULT GetItemType(REFGUID inKey, MF_ATTRIBUTE_TYPE* outType);
  HRESULT CompareItem(REFGUID inKey, const PROPVARIANT* inValue, BOOL* outEqual);
  HRESULT Compare(IMFAttributes* inTheirs, MF_ATTRIBUTES_MATCH_TYPE inType, BOOL* outEqual);
  HRESULT GetUINT32(REFGUID inKey, UINT32* outValue);
  HRESULT GetUINT64(REFGUID inKey, UINT64* outValue);
  HRESULT GetGUID(REFGUID inKey, GUID* outValue);
  HRESULT GetBlobSize(REFGUID inKey, UINT32* outSize);
  HRESULT GetBlob(REFGUID inKey, UINT8* outBuffer, UINT32 inCapacity, UINT32* outSize);
  HRESULT GetUnknown(REFGUID inKey, REFIID inIid, void** outObject);
  HRESULT SetItem(REFGUID inKey, const PROPVARIANT* inValue);
  HRESULT DeleteItem(REFGUID inKey);
  HRESULT DeleteAllItems();
  HRESULT SetUINT32(REFGUID inKey, UINT32 inValue);
  HRESULT SetUINT64(REFGUID inKey, UINT64 inValue);
  HRESULT SetGUID(REFGUID inKey, REFGUID inValue);
  HRESULT SetBlob(REFGUID inKey, const UINT8* inBuffer, UINT32 inSize);
  HRESULT SetUnknown(REFGUID inKey, IUnknown* inObject);
  HRESULT GetCount(UINT32* outCount);
  HRESULT GetItemByIndex(UINT32 inIndex, GUID* outKey, PROPVARIANT* outValue);
  HRESULT CopyAllItems(IMFAttributes* inDestination);

  // A copy of the items, taken under the store's lock.
  Items Snapshot();

  // The items of any attribute store, read through its interface one by one.
  static HRESULT ReadItems(IMFAttributes* inStore, Items& outItems);
  // A value from a PROPVARIANT of an attribute kind; MF_E_INVALIDTYPE for any other type.
  static HRESULT ValueFromPropVariant(const PROPVARIANT& inValue, Value& outValue);
  static HRESULT ValueToPropVariant(const Value& inValue, PROPVARIANT* outValue);
  static bool Equal(const Value& inA, const Value& inB);
  // Whether every item of inOurs is among inTheirs with an equal value, keys in inSkip left out.
  static bool Contains(const Items& inTheirs, const Items& inOurs, const GUID* inSkip = nullptr);

private:
  Value* Find(REFGUID inKey);
  // The value a key held before goes to outPrevious, for the caller to let go of after the lock.
  void Set(REFGUID inKey, Value inValue, Value& outPrevious);

  std::mutex mMutex;
  Items mItems;
};

}  // namespace platform::mf
