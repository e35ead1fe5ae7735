#include "unit_webcam_driver/webcam-driver/DriverDescriptors.h"

#include "unit_webcam_driver/webcam-driver/CallerProcess.h"
#include "unit_webcam_driver/webcam-driver/DeviceContext.h"
#include "unit_webcam_driver/webcam-driver/DriverPool.h"
#include "unit_webcam_driver/webcam-driver/FilterContext.h"
#include "unit_webcam_driver/webcam-driver/PinContext.h"
#include "unit_webcam_driver/webcam-driver/PinDispatch.h"
#include "unit_webcam_driver/webcam-driver/PropertyHandlers.h"
#include "unit_webcam_driver/webcam-driver/ServiceAccess.h"

namespace lumora::driver {

using namespace platform::ks;

namespace {

const KSDEVICE_DISPATCH kDeviceDispatch = {&DeviceAdd, nullptr, nullptr};

const KSFILTER_DISPATCH kFilterDispatch = {&FilterCreate, nullptr, &FilterProcess, nullptr};

const GUID kCategories[] = {KSCATEGORY_VIDEO_CAMERA, KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE};

const KSPIN_DISPATCH kPinDispatch = {&PinCreate, nullptr, nullptr, nullptr, &PinSetDataFormat, &PinSetDeviceState};

const KSALLOCATOR_FRAMING_EX kPinFraming = {
    1,
    0,
    {1, 1, 0},
    0,
    {{KSMEMORY_TYPE_KERNEL_NONPAGED,
      KS_TYPE_DONT_CARE,
      KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY | KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY,
      0,
      0,
      2,
      FILE_BYTE_ALIGNMENT,
      0,
      {0, 0xFFFFFFFF, 1},
      {{8192, 8192, 1}, 0, 0}}}};

const KSFILTER_DESCRIPTOR kFilterDescriptor = {
    &kFilterDispatch,
    &VistaroAutomationTable(),
    KSFILTER_DESCRIPTOR_VERSION,
    0,
    &KSNAME_Filter,
    0,
    sizeof(KSPIN_DESCRIPTOR_EX),
    nullptr,
    3,
    kCategories,
    0,
    0,
    nullptr,
    0,
    nullptr,
    nullptr};

const KSFILTER_DESCRIPTOR* const kFilterDescriptors[] = {&kFilterDescriptor};

const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {&kDeviceDispatch, 1, kFilterDescriptors, KSDEVICE_DESCRIPTOR_VERSION, 0};

void DeleteDeviceContext(void* inItem) { PoolDelete(static_cast<DeviceContext*>(inItem), kTagDevice); }
void DeleteFilterContext(void* inItem) { PoolDelete(static_cast<FilterContext*>(inItem), kTagContext); }

}  // namespace

const KSDEVICE_DESCRIPTOR& DeviceDescriptor() { return kDeviceDescriptor; }
const KSFILTER_DESCRIPTOR& FilterDescriptor() { return kFilterDescriptor; }

KSPIN_DESCRIPTOR_EX VideoCapturePinTemplate() {
  KSPIN_DESCRIPTOR_EX pin{};
  pin.Dispatch = &kPinDispatch;
  pin.AutomationTable = nullptr;
  pin.PinDescriptor.InterfacesCount = 0;
  pin.PinDescriptor.Interfaces = nullptr;
  pin.PinDescriptor.MediumsCount = 0;
  pin.PinDescriptor.Mediums = nullptr;
  pin.PinDescriptor.DataRangesCount = 0;
  pin.PinDescriptor.DataRanges = nullptr;
  pin.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
  pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
  pin.PinDescriptor.Category = &PINNAME_VIDEO_CAPTURE;
  pin.PinDescriptor.Name = &PINNAME_VIDEO_CAPTURE;
  pin.Flags = KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING | KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING |
              KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
  pin.InstancesPossible = 1;
  pin.InstancesNecessary = 1;
  pin.AllocatorFraming = &kPinFraming;
  pin.IntersectHandler = &PinIntersect;
  return pin;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT inDriver, PUNICODE_STRING inRegistryPath) {
  return KsInitializeDriver(inDriver, inRegistryPath, &kDeviceDescriptor);
}

NTSTATUS DeviceAdd(PKSDEVICE inDevice) {
  DeviceContext* context = PoolNew<DeviceContext>(kTagDevice, inDevice);
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  KsAcquireDevice(inDevice);
  NTSTATUS status = KsAddItemToObjectBag(inDevice->Bag, context, &DeleteDeviceContext);
  if (NT_SUCCESS(status)) inDevice->Context = context;
  KsReleaseDevice(inDevice);
  if (!NT_SUCCESS(status)) PoolDelete(context, kTagDevice);
  return status;
}

NTSTATUS FilterCreate(PKSFILTER inFilter, PIRP inIrp) {
  DeviceContext* device = DeviceContextOf(inFilter);
  // The opener is the service only when it runs the service's executable as the host's user or
  // root (the facts come from the connection, never from a message).
  bool isService = false;
  if (device != nullptr && inIrp != nullptr) {
    std::u16string image;
    if (QueryImageFileName(device->QueryRoutine(), image)) isService = IsServiceOpener(inIrp->UserId, image);
  }
  FilterContext* context = PoolNew<FilterContext>(kTagContext, inFilter, device, isService);
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = KsAddItemToObjectBag(inFilter->Bag, context, &DeleteFilterContext);
  if (!NT_SUCCESS(status)) {
    PoolDelete(context, kTagContext);
    return status;
  }
  inFilter->Context = context;
  NTSTATUS created = context->CreatePinFactory();
  if (NT_SUCCESS(created) && isService && device != nullptr) {
    try {
      device->AddEventTarget(inFilter);
    } catch (const std::bad_alloc&) {
      return STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  return created;
}

NTSTATUS FilterProcess(PKSFILTER inFilter, KSPROCESSPIN_INDEXENTRY* inIndex) {
  FilterContext* context = FilterContextOf(inFilter);
  if (context != nullptr && context->PinFactoryId() >= 0 && inIndex != nullptr) {
    const KSPROCESSPIN_INDEXENTRY& entry = inIndex[context->PinFactoryId()];
    if (entry.Count > 0 && entry.Pins != nullptr && entry.Pins[0] != nullptr) {
      if (PinContext* pin = PinContextOf(entry.Pins[0]->Pin)) pin->Process(entry.Pins[0]);
    }
  }
  return STATUS_PENDING;
}

}  // namespace lumora::driver
