// Enumerators over a snapshot: the pins of a filter, the preferred types of a pin, the filters of
// a graph, taken when the enumerator was made.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/MediaType.h"

namespace platform::dshow {

template <typename Enum, typename Item>
class SnapshotEnumImpl : public ComObject<Enum> {
public:
  explicit SnapshotEnumImpl(std::vector<ComPtr<Item>> inItems, size_t inPosition = 0)
      : mItems(std::move(inItems)), mPosition(inPosition) {}

  HRESULT Next(ULONG inCount, Item** outItems, ULONG* outFetched) override {
    if (outItems == nullptr) return E_POINTER;
    if (inCount > 1 && outFetched == nullptr) return E_INVALIDARG;
    std::lock_guard lock(mMutex);
    ULONG fetched = 0;
    while (fetched < inCount && mPosition < mItems.size()) mItems[mPosition++].CopyTo(&outItems[fetched++]);
    if (outFetched != nullptr) *outFetched = fetched;
    return fetched == inCount ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG inCount) override {
    std::lock_guard lock(mMutex);
    const size_t left = mItems.size() - mPosition;
    mPosition += std::min<size_t>(left, inCount);
    return inCount <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    std::lock_guard lock(mMutex);
    mPosition = 0;
    return S_OK;
  }
  HRESULT Clone(Enum** outEnum) override {
    if (outEnum == nullptr) return E_POINTER;
    std::lock_guard lock(mMutex);
    *outEnum = new SnapshotEnumImpl(mItems, mPosition);
    return S_OK;
  }

private:
  std::mutex mMutex;
  const std::vector<ComPtr<Item>> mItems;
  size_t mPosition;
};

using EnumPinsImpl = SnapshotEnumImpl<IEnumPins, IPin>;
using EnumFiltersImpl = SnapshotEnumImpl<IEnumFilters, IBaseFilter>;

class EnumMediaTypesImpl : public ComObject<IEnumMediaTypes> {
public:
  explicit EnumMediaTypesImpl(std::vector<CMediaType> inTypes, size_t inPosition = 0)
      : mTypes(std::move(inTypes)), mPosition(inPosition) {}

  HRESULT Next(ULONG inCount, AM_MEDIA_TYPE** outTypes, ULONG* outFetched) override;
  HRESULT Skip(ULONG inCount) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** outEnum) override;

private:
  std::mutex mMutex;
  const std::vector<CMediaType> mTypes;
  size_t mPosition;
};

}  // namespace platform::dshow
