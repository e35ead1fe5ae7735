#include "unit_webcam_driver/webcam-driver/FilterContext.h"

#include "unit_webcam_driver/webcam-driver/DeviceContext.h"
#include "unit_webcam_driver/webcam-driver/DriverDescriptors.h"
#include "unit_webcam_driver/webcam-driver/VideoRanges.h"

namespace lumora::driver {

using namespace platform::ks;

FilterContext::FilterContext(PKSFILTER inFilter, DeviceContext* inDevice, bool inIsService)
    : mFilter(inFilter), mDevice(inDevice), mIsService(inIsService) {}

FilterContext::~FilterContext() {
  if (mDevice != nullptr) mDevice->ClearFilter(mFilter);
}

NTSTATUS FilterContext::CreatePinFactory() {
  try {
    ApplicationFormatList list;
    if (mDevice != nullptr && mDevice->SelectFormatsForCaller(list) && list.GetRangeCount() > 0) {
      mFormats = std::move(list);
    } else {
      ApplicationFormatList fallback;
      fallback.AddRange(MakeFallbackRange());
      mFormats = std::move(fallback);
    }
    mRangePointers.clear();
    for (int32_t i = 0; i < mFormats.GetRangeCount(); ++i) {
      mRangePointers.push_back(&mFormats.GetRange(i)->DataRange);
    }
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  KSPIN_DESCRIPTOR_EX descriptor = VideoCapturePinTemplate();
  descriptor.PinDescriptor.DataRangesCount = ULONG(mRangePointers.size());
  descriptor.PinDescriptor.DataRanges = mRangePointers.data();
  ULONG id = 0;
  NTSTATUS status = KsFilterCreatePinFactory(mFilter, &descriptor, &id);
  if (NT_SUCCESS(status)) mPinFactoryId = int32_t(id);
  return status;
}

}  // namespace lumora::driver
