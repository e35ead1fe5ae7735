// What the driver registers with the streaming framework: the device descriptor with its one
// filter descriptor (three categories, the private property and event sets), the video-capture
// pin template every filter copies, and the dispatch routines of the device and its filters.
#pragma once

#include "platform/ks/KsFramework.h"

namespace lumora::driver {

// The entry the host loads: registers the device descriptor.
platform::com::NTSTATUS DriverEntry(platform::ks::PDRIVER_OBJECT inDriver, platform::ks::PUNICODE_STRING inRegistryPath);

const platform::ks::KSDEVICE_DESCRIPTOR& DeviceDescriptor();
const platform::ks::KSFILTER_DESCRIPTOR& FilterDescriptor();
// A copy of the pin template, with no data ranges yet.
platform::ks::KSPIN_DESCRIPTOR_EX VideoCapturePinTemplate();

platform::com::NTSTATUS DeviceAdd(platform::ks::PKSDEVICE inDevice);
platform::com::NTSTATUS FilterCreate(platform::ks::PKSFILTER inFilter, platform::ks::PIRP inIrp);
platform::com::NTSTATUS FilterProcess(platform::ks::PKSFILTER inFilter, platform::ks::KSPROCESSPIN_INDEXENTRY* inIndex);

}  // namespace lumora::driver
