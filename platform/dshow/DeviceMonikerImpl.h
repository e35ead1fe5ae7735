// The moniker of one enumerated device: what its property bag holds and which class opens it.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/dshow/DeviceEnumeration.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::dshow {

struct DeviceEntry {
  using Values = std::vector<std::pair<std::u16string, std::u16string>>;
  std::u16string mDisplayName;
  Values mValues;      // the bag's text values
  Values mBindValues;  // added for the device's object only (how to reach the device)
  std::optional<CLSID> mClsid;
};

class DeviceMonikerImpl : public ComObject<IMoniker> {
public:
  explicit DeviceMonikerImpl(DeviceEntry inEntry) : mEntry(std::move(inEntry)) {}

  HRESULT BindToObject(IBindCtx* inContext, IMoniker* inLeft, REFIID inIid, void** outObject) override;
  HRESULT BindToStorage(IBindCtx* inContext, IMoniker* inLeft, REFIID inIid, void** outObject) override;
  HRESULT GetDisplayName(IBindCtx* inContext, IMoniker* inLeft, LPOLESTR* outName) override;

private:
  HRESULT MakeBag(bool inForObject, IPropertyBag** outBag) const;

  const DeviceEntry mEntry;
};

}  // namespace platform::dshow
