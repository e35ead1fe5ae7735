#include "unit_webcam_driver/webcam-driver/PropertyHandlers.h"

#include <cstring>

#include "unit_webcam_driver/protocol/WireFields.h"
#include "unit_webcam_driver/webcam-driver/DeviceContext.h"
#include "unit_webcam_driver/webcam-driver/FilterContext.h"
#include "unit_webcam_driver/webcam-driver/ServiceAccess.h"

namespace lumora::driver {

using namespace platform::ks;

namespace {

constexpr ULONG kMinProperty = sizeof(KSPROPERTY);
static_assert(kMinProperty == 24);

const KSPROPERTY_ITEM kPropertyItems[] = {
    {VISTARO_PROPERTY_FORMAT_LISTS, nullptr, kMinProperty, 0, &SetFormatLists, nullptr, 0, nullptr, nullptr, 0},
    {VISTARO_PROPERTY_MAX_RESOLUTION, nullptr, kMinProperty, 0, &SetMaxResolution, nullptr, 0, nullptr, nullptr, 0},
    {VISTARO_PROPERTY_STREAM_SOURCE, nullptr, kMinProperty, 0, &SetStreamSource, nullptr, 0, nullptr, nullptr, 0},
    {VISTARO_PROPERTY_RETURNED_TOKEN, &GetReturnedToken, kMinProperty, 0, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {VISTARO_PROPERTY_CLIENT_LIST_CHANGE_COUNT, &GetClientListChangeCount, kMinProperty, 0, nullptr, nullptr, 0,
     nullptr, nullptr, 0},
    {VISTARO_PROPERTY_CLIENT_LIST, &GetClientList, kMinProperty, 0, nullptr, nullptr, 0, nullptr, nullptr, 0},
};

const KSPROPERTY_SET kPropertySets[] = {{&VistaroPropertySet, 6, kPropertyItems, 0, nullptr}};

const KSEVENT_ITEM kEventItems[] = {
    {VISTARO_EVENT_CLIENT_LIST_CHANGED, sizeof(KSEVENTDATA), 0, &EnableServiceEvent, nullptr, nullptr},
    {VISTARO_EVENT_TOKENS_AVAILABLE, sizeof(KSEVENTDATA), 0, &EnableServiceEvent, nullptr, nullptr},
};
static_assert(sizeof(KSEVENTDATA) == 32);

const KSEVENT_SET kEventSets[] = {{&VistaroEventSet, 2, kEventItems}};

const KSAUTOMATION_TABLE kAutomationTable = {1, sizeof(KSPROPERTY_ITEM), kPropertySets, 0, 0, nullptr,
                                             1, sizeof(KSEVENT_ITEM),    kEventSets};

// The request's device state when its filter is the service's (the request is recorded: events
// may be raised from now on).
// outStatus is STATUS_ACCESS_DENIED for any other opener, inMissing when a state is missing.
DeviceContext* ServiceDevice(PIRP inIrp, NTSTATUS inMissing, NTSTATUS& outStatus) {
  PKSFILTER filter = KsGetFilterFromIrp(inIrp);
  FilterContext* context = FilterContextOf(filter);
  DeviceContext* device = filter != nullptr ? DeviceContextOf(filter) : nullptr;
  if (context != nullptr && !context->IsService()) {
    outStatus = STATUS_ACCESS_DENIED;
    return nullptr;
  }
  if (device != nullptr) device->RecordPropertyRequest();
  if (device == nullptr || context == nullptr) {
    outStatus = inMissing;
    return nullptr;
  }
  outStatus = STATUS_SUCCESS;
  return device;
}

// The length rules of the fixed-size properties: the size query, too short, no buffer.
NTSTATUS CheckFixedLength(PIRP inIrp, const void* inData, ULONG inSize) {
  if (inIrp->DataLength == 0) {
    inIrp->IoStatus.Information = inSize;
    return STATUS_BUFFER_OVERFLOW;
  }
  if (inIrp->DataLength < inSize) return STATUS_BUFFER_TOO_SMALL;
  if (inData == nullptr) return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}

// The 4-byte gets: the length rules, then the value the device answers.
template <typename Read>
NTSTATUS GetInt32(PIRP inIrp, void* outData, Read inRead) {
  NTSTATUS status;
  DeviceContext* device = ServiceDevice(inIrp, STATUS_INVALID_PARAMETER, status);
  if (status == STATUS_ACCESS_DENIED) return status;
  if (NTSTATUS length = CheckFixedLength(inIrp, outData, sizeof(int32_t)); length != STATUS_SUCCESS) return length;
  if (device == nullptr) return status;
  const int32_t value = inRead(*device);
  std::memcpy(outData, &value, sizeof value);
  inIrp->IoStatus.Information = sizeof value;
  return STATUS_SUCCESS;
}

}  // namespace

const KSAUTOMATION_TABLE& VistaroAutomationTable() { return kAutomationTable; }

NTSTATUS EnableServiceEvent(PIRP inIrp, PKSEVENTDATA, PKSEVENT_ENTRY) {
  // The events say when clients come and go and when frames are done: the service's business only.
  FilterContext* context = FilterContextOf(KsGetFilterFromIrp(inIrp));
  if (context == nullptr || !context->IsService()) return STATUS_ACCESS_DENIED;
  return STATUS_SUCCESS;
}

NTSTATUS SetFormatLists(PIRP inIrp, PKSIDENTIFIER, void* ioData) {
  NTSTATUS status;
  DeviceContext* device = ServiceDevice(inIrp, STATUS_INVALID_PARAMETER_1, status);
  if (device == nullptr) return status;
  try {
    ApplicationFormatLists lists;
    size_t consumed = 0;
    status = DecodePayload(lists, ioData, ioData == nullptr ? 0 : inIrp->DataLength, &consumed);
    inIrp->IoStatus.Information = consumed;
    if (NT_SUCCESS(status)) device->SetFormatLists(lists);
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  return status;
}

NTSTATUS SetMaxResolution(PIRP inIrp, PKSIDENTIFIER, void* ioData) {
  NTSTATUS status;
  DeviceContext* device = ServiceDevice(inIrp, STATUS_INVALID_PARAMETER, status);
  if (status == STATUS_ACCESS_DENIED) return status;
  if (NTSTATUS length = CheckFixedLength(inIrp, ioData, kWireMaxResolutionSize); length != STATUS_SUCCESS) {
    return length;
  }
  if (device == nullptr) return status;
  MaxResolution resolution;
  status = DecodePayload(resolution, ioData, kWireMaxResolutionSize);
  if (!NT_SUCCESS(status)) return status;
  device->SetMaxResolution(resolution);
  inIrp->IoStatus.Information = kWireMaxResolutionSize;
  return STATUS_SUCCESS;
}

NTSTATUS SetStreamSource(PIRP inIrp, PKSIDENTIFIER, void* ioData) {
  NTSTATUS status;
  DeviceContext* device = ServiceDevice(inIrp, STATUS_INVALID_PARAMETER_1, status);
  if (device == nullptr) return status;
  try {
    StreamSourceRecord record;
    size_t consumed = 0;
    status = DecodePayload(record, ioData, ioData == nullptr ? 0 : inIrp->DataLength, &consumed);
    inIrp->IoStatus.Information = consumed;
    if (!NT_SUCCESS(status)) return status;
    // Only the service's own frame buffers may be read into a client's buffer; the token of a
    // record naming anything else still goes back.
    if (!IsFrameSectionName(record.mSectionName)) {
      device->ReturnToken(record.mToken);
      return STATUS_OBJECT_NAME_INVALID;
    }
    return device->RouteStreamSource(record);
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
}

NTSTATUS GetReturnedToken(PIRP inIrp, PKSIDENTIFIER, void* ioData) {
  return GetInt32(inIrp, ioData, [](DeviceContext& ioDevice) { return ioDevice.TakeReturnedToken(); });
}

NTSTATUS GetClientListChangeCount(PIRP inIrp, PKSIDENTIFIER, void* ioData) {
  return GetInt32(inIrp, ioData, [](DeviceContext& ioDevice) { return ioDevice.GetClientListChangeCount(); });
}

NTSTATUS GetClientList(PIRP inIrp, PKSIDENTIFIER, void* ioData) {
  NTSTATUS status;
  DeviceContext* device = ServiceDevice(inIrp, STATUS_INVALID_PARAMETER_1, status);
  if (device == nullptr) return status;
  try {
    const ClientList list = device->CopyClientList();
    uint8_t* cursor = nullptr;
    size_t remaining = 0, size = 0;
    status = list.Write(cursor, remaining, size);
    if (!NT_SUCCESS(status)) return status;
    if (size > UINT32_MAX) return STATUS_INSUFFICIENT_RESOURCES;
    if (inIrp->DataLength == 0) {
      inIrp->IoStatus.Information = size;
      return STATUS_BUFFER_OVERFLOW;
    }
    if (inIrp->DataLength < size) return STATUS_BUFFER_TOO_SMALL;
    if (ioData == nullptr) return STATUS_INVALID_PARAMETER;
    cursor = static_cast<uint8_t*>(ioData);
    remaining = inIrp->DataLength;
    size_t written = 0;
    status = list.Write(cursor, remaining, written);
    if (NT_SUCCESS(status)) inIrp->IoStatus.Information = written;
    return status;
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
}

}  // namespace lumora::driver
