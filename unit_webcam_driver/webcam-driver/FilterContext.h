// One filter instance (one opening of the camera): the ranges of its video-capture pin factory,
// chosen for its application when it was created, and whether its opener is the service.
// Owned by the filter's object bag.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ks/KsFramework.h"
#include "unit_webcam_driver/protocol/ApplicationFormatList.h"

namespace lumora::driver {

class DeviceContext;

class FilterContext {
public:
  FilterContext(platform::ks::PKSFILTER inFilter, DeviceContext* inDevice, bool inIsService);
  ~FilterContext();
  FilterContext(const FilterContext&) = delete;
  FilterContext& operator=(const FilterContext&) = delete;

  // Picks the filter's ranges (the caller's list, else the fallback range) and creates the
  // video-capture pin factory with them.
  platform::com::NTSTATUS CreatePinFactory();

  platform::ks::PKSFILTER Filter() const { return mFilter; }
  DeviceContext* Device() const { return mDevice; }
  int32_t PinFactoryId() const { return mPinFactoryId; }
  const ApplicationFormatList& Formats() const { return mFormats; }
  bool IsService() const { return mIsService; }

private:
  platform::ks::PKSFILTER mFilter;
  DeviceContext* mDevice;
  int32_t mPinFactoryId = -1;
  ApplicationFormatList mFormats;
  std::vector<platform::ks::PKSDATARANGE> mRangePointers;  // the pin factory's data-range array
  bool mIsService;
};

inline FilterContext* FilterContextOf(platform::ks::PKSFILTER inFilter) {
  return inFilter == nullptr ? nullptr : static_cast<FilterContext*>(inFilter->Context);
}

}  // namespace lumora::driver
