// The private property set's handlers and the automation table that holds them with the private
// event set. Only a filter opened by the service is served, and only it may enable the private
// events (see ServiceAccess.h); any other is refused with STATUS_ACCESS_DENIED.
#pragma once

#include "platform/ks/KsFramework.h"

namespace lumora::driver {

const platform::ks::KSAUTOMATION_TABLE& VistaroAutomationTable();

platform::com::NTSTATUS SetFormatLists(platform::ks::PIRP inIrp, platform::ks::PKSIDENTIFIER inRequest, void* ioData);
platform::com::NTSTATUS SetMaxResolution(platform::ks::PIRP inIrp, platform::ks::PKSIDENTIFIER inRequest,
                                         void* ioData);
platform::com::NTSTATUS SetStreamSource(platform::ks::PIRP inIrp, platform::ks::PKSIDENTIFIER inRequest, void* ioData);
platform::com::NTSTATUS GetReturnedToken(platform::ks::PIRP inIrp, platform::ks::PKSIDENTIFIER inRequest,
                                         void* ioData);
platform::com::NTSTATUS GetClientListChangeCount(platform::ks::PIRP inIrp, platform::ks::PKSIDENTIFIER inRequest,
                                                 void* ioData);
platform::com::NTSTATUS GetClientList(platform::ks::PIRP inIrp, platform::ks::PKSIDENTIFIER inRequest, void* ioData);
platform::com::NTSTATUS EnableServiceEvent(platform::ks::PIRP inIrp, platform::ks::PKSEVENTDATA inEventData,
                                           platform::ks::PKSEVENT_ENTRY inEntry);

}  // namespace lumora::driver
