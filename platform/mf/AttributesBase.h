// AttributesBase<Interface>: a COM object whose interface derives from IMFAttributes, with the
// attribute operations answered by its own AttributeStore. Media types, events, samples and plain
// attribute stores derive from it; so may other layers' objects that are attribute stores.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/mf/AttributeStore.h"

namespace platform::mf {

template <typename Interface>
class AttributesBase : public ComObject<Interface> {
public:
  HRESULT GetItem(REFGUID inKey, PROPVARIANT* outValue) override { return mAttributes.GetItem(inKey, outValue); }
  HRESULT GetItemType(REFGUID inKey, MF_ATTRIBUTE_TYPE* outType) override {
    return mAttributes.GetItemType(inKey, outType);
  }
  HRESULT CompareItem(REFGUID inKey, const PROPVARIANT* inValue, BOOL* outEqual) override {
    return mAttributes.CompareItem(inKey, inValue, outEqual);
  }
  HRESULT Compare(IMFAttributes* inTheirs, MF_ATTRIBUTES_MATCH_TYPE inType, BOOL* outEqual) override {
    return mAttributes.Compare(inTheirs, inType, outEqual);
  }
  HRESULT GetUINT32(REFGUID inKey, UINT32* outValue) override { return mAttributes.GetUINT32(inKey, outValue); }
  HRESULT GetUINT64(REFGUID inKey, UINT64* outValue) override { return mAttributes.GetUINT64(inKey, outValue); }
  HRESULT GetGUID(REFGUID inKey, GUID* outValue) override { return mAttributes.GetGUID(inKey, outValue); }
  HRESULT GetBlobSize(REFGUID inKey, UINT32* outSize) override { return mAttributes.GetBlobSize(inKey, outSize); }
  HRESULT GetBlob(REFGUID inKey, UINT8* outBuffer, UINT32 inCapacity, UINT32* outSize) override {
    return mAttributes.GetBlob(inKey, outBuffer, inCapacity, outSize);
  }
  HRESULT GetUnknown(REFGUID inKey, REFIID inIid, void** outObject) override {
    return mAttributes.GetUnknown(inKey, inIid, outObject);
  }
  HRESULT SetItem(REFGUID inKey, const PROPVARIANT* inValue) override { return mAttributes.SetItem(inKey, inValue); }
  HRESULT DeleteItem(REFGUID inKey) override { return mAttributes.DeleteItem(inKey); }
  HRESULT DeleteAllItems() override { return mAttributes.DeleteAllItems(); }
  HRESULT SetUINT32(REFGUID inKey, UINT32 inValue) override { return mAttributes.SetUINT32(inKey, inValue); }
  HRESULT SetUINT64(REFGUID inKey, UINT64 inValue) override { return mAttributes.SetUINT64(inKey, inValue); }
  HRESULT SetGUID(REFGUID inKey, REFGUID inValue) override { return mAttributes.SetGUID(inKey, inValue); }
  HRESULT SetBlob(REFGUID inKey, const UINT8* inBuffer, UINT32 inSize) override {
    return mAttributes.SetBlob(inKey, inBuffer, inSize);
  }
  HRESULT SetUnknown(REFGUID inKey, IUnknown* inObject) override { return mAttributes.SetUnknown(inKey, inObject); }
  HRESULT GetCount(UINT32* outCount) override { return mAttributes.GetCount(outCount); }
  HRESULT GetItemByIndex(UINT32 inIndex, GUID* outKey, PROPVARIANT* outValue) override {
    return mAttributes.GetItemByIndex(inIndex, outKey, outValue);
  }
  HRESULT CopyAllItems(IMFAttributes* inDestination) override { return mAttributes.CopyAllItems(inDestination); }

protected:
  AttributesBase() = default;

  AttributeStore mAttributes;
};

}  // namespace platform::mf
