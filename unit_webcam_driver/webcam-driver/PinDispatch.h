// The video-capture pin's dispatch: creation, format intersection, format checks and state
// changes.
#pragma once

#include "platform/ks/KsFramework.h"

namespace lumora::driver {

platform::com::NTSTATUS PinCreate(platform::ks::PKSPIN inPin, platform::ks::PIRP inIrp);
platform::com::NTSTATUS PinIntersect(void* inContext, platform::ks::PIRP inIrp, void* inPin,
                                     platform::ks::PKSDATARANGE inCallerRange,
                                     platform::ks::PKSDATARANGE inDescriptorRange, platform::ks::ULONG inBufferSize,
                                     void* outData, platform::ks::PULONG outDataSize);
platform::com::NTSTATUS PinSetDataFormat(platform::ks::PKSPIN inPin, platform::ks::PKSDATAFORMAT inOldFormat,
                                         void* inOldAttributes, const platform::ks::KSDATARANGE* inRange,
                                         const void* inAttributeRange);
platform::com::NTSTATUS PinSetDeviceState(platform::ks::PKSPIN inPin, platform::ks::KSSTATE inTo,
                                          platform::ks::KSSTATE inFrom);

}  // namespace lumora::driver
