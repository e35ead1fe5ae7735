// An enumerator over a fixed list of monikers (the devices of a category when it was made).
#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DeviceEnumeration.h"

#include <memory>
#include <mutex>
#include <vector>

namespace platform::dshow {

class EnumMonikerImpl : public ComObject<IEnumMoniker> {
public:
  using List = std::vector<ComPtr<IMoniker>>;
  explicit EnumMonikerImpl(std::shared_ptr<const List> inMonikers, size_t inPosition = 0)
      : mMonikers(std::move(inMonikers)), mPosition(inPosition) {}

  HRESULT Next(ULONG inCount, IMoniker** outMonikers, ULONG* outFetched) override;
  HRESULT Skip(ULONG inCount) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMoniker** outEnum) override;

private:
  std::mutex mMutex;
  const std::shared_ptr<const List> mMonikers;
  size_t mPosition;
};

}  // namespace platform::dshow
