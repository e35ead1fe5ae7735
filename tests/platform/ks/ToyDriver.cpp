#include "tests/platform/ks/ToyDriver.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace toy {

namespace {

struct DeviceState {
  std::atomic<int32_t> value{0};
};

struct FilterState {
  ULONG pinFactory = 0;
};

struct PinState {
  PIKSREFERENCECLOCK clock = nullptr;
};

KS_DATARANGE_VIDEO MakeRange() {
  KS_DATARANGE_VIDEO range{};
  range.DataRange.FormatSize = sizeof range;
  range.DataRange.SampleSize = kImageSize;
  range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
  range.DataRange.SubFormat = MEDIASUBTYPE_RGB24;
  range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  range.bFixedSizeSamples = 1;
  range.VideoInfoHeader.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  range.VideoInfoHeader.bmiHeader.biWidth = kWidth;
  range.VideoInfoHeader.bmiHeader.biHeight = kHeight;
  range.VideoInfoHeader.bmiHeader.biBitCount = 24;
  range.VideoInfoHeader.bmiHeader.biSizeImage = kImageSize;
  return range;
}

KS_DATARANGE_VIDEO gRange = MakeRange();
PKSDATARANGE gRanges[] = {&gRange.DataRange};

DeviceState* DeviceOf(PIRP inIrp) {
  return static_cast<DeviceState*>(KsGetDevice(KsGetFilterFromIrp(inIrp))->Context);
}

NTSTATUS GetValue(PIRP inIrp, PKSIDENTIFIER, void* outData) {
  inIrp->IoStatus.Information = sizeof(int32_t);
  if (outData == nullptr) return STATUS_BUFFER_OVERFLOW;
  int32_t value = DeviceOf(inIrp)->value.load();
  std::memcpy(outData, &value, sizeof value);
  return STATUS_SUCCESS;
}

NTSTATUS SetValue(PIRP inIrp, PKSIDENTIFIER, void* inData) {
  inIrp->IoStatus.Information = sizeof(int32_t);
  if (inData == nullptr) return STATUS_BUFFER_OVERFLOW;
  int32_t value;
  std::memcpy(&value, inData, sizeof value);
  DeviceOf(inIrp)->value = value;
  // Raised on every open filter, with the device and control mutexes held, as drivers may.
  PKSDEVICE device = KsGetDevice(KsGetFilterFromIrp(inIrp));
  KsAcquireDevice(device);
  for (PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(KsDeviceGetFirstChildFilterFactory(device));
       filter != nullptr; filter = KsFilterGetNextSiblingFilter(filter)) {
    KsAcquireControl(filter);
    KsFilterGenerateEvents(filter, &kToyEventSet, kEventValueChanged, 0, nullptr, nullptr, nullptr);
    KsReleaseControl(filter);
  }
  KsReleaseDevice(device);
  return STATUS_SUCCESS;
}

PFN_ZWQUERYINFORMATIONPROCESS Routine() {
  char16_t name[] = u"ZwQueryInformationProcess";
  UNICODE_STRING text{static_cast<USHORT>((sizeof name / 2 - 1) * 2), sizeof name, name};
  return reinterpret_cast<PFN_ZWQUERYINFORMATIONPROCESS>(MmGetSystemRoutineAddress(&text));
}

NTSTATUS GetCallerId(PIRP inIrp, PKSIDENTIFIER, void* outData) {
  inIrp->IoStatus.Information = sizeof(int64_t);
  if (outData == nullptr) return STATUS_BUFFER_OVERFLOW;
  PFN_ZWQUERYINFORMATIONPROCESS query = Routine();
  if (query == nullptr) return STATUS_NOT_IMPLEMENTED;
  PROCESS_BASIC_INFORMATION info{};
  ULONG length = 0;
  NTSTATUS status = query(ZwCurrentProcess(), ProcessBasicInformation, &info, sizeof info, &length);
  if (!NT_SUCCESS(status)) return status;
  int64_t id = static_cast<int64_t>(info.UniqueProcessId);
  std::memcpy(outData, &id, sizeof id);
  return STATUS_SUCCESS;
}

NTSTATUS GetCallerName(PIRP inIrp, PKSIDENTIFIER, void* outData) {
  PFN_ZWQUERYINFORMATIONPROCESS query = Routine();
  if (query == nullptr) return STATUS_NOT_IMPLEMENTED;
  ULONG needed = 0;
  NTSTATUS status = query(ZwCurrentProcess(), ProcessImageFileName, nullptr, 0, &needed);
  if (status != STATUS_INFO_LENGTH_MISMATCH) return STATUS_UNSUCCESSFUL;
  std::vector<uint64_t> buffer((needed + 7) / 8);
  status = query(ZwCurrentProcess(), ProcessImageFileName, buffer.data(), needed, &needed);
  if (!NT_SUCCESS(status)) return status;
  auto* path = reinterpret_cast<UNICODE_STRING*>(buffer.data());
  std::u16string full(path->Buffer, path->Length / 2);
  std::u16string name = full.substr(full.rfind(u'\\') + 1);
  ULONG bytes = static_cast<ULONG>(name.size() * 2);
  inIrp->IoStatus.Information = bytes;
  if (outData == nullptr) return STATUS_BUFFER_OVERFLOW;
  std::memcpy(outData, name.data(), bytes);  // MinData is 0 and the caller asked with the size
  return STATUS_SUCCESS;
}

NTSTATUS RequestProcessing(PIRP inIrp, PKSIDENTIFIER, void*) {
  PKSDEVICE device = KsGetDevice(KsGetFilterFromIrp(inIrp));
  KsAcquireDevice(device);
  for (PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(KsDeviceGetFirstChildFilterFactory(device));
       filter != nullptr; filter = KsFilterGetNextSiblingFilter(filter)) {
    KsAcquireControl(filter);  // recursive: the requesting filter's is already held
    auto* state = static_cast<FilterState*>(filter->Context);
    for (PKSPIN pin = KsFilterGetFirstChildPin(filter, state->pinFactory); pin != nullptr;
         pin = KsPinGetNextSiblingPin(pin)) {
      KsFilterAttemptProcessing(filter, 1);
    }
    KsReleaseControl(filter);
  }
  KsReleaseDevice(device);
  return STATUS_SUCCESS;
}

NTSTATUS SetOnly(PIRP, PKSIDENTIFIER, void*) { return STATUS_SUCCESS; }

const KSPROPERTY_ITEM kPropertyItems[] = {
    {kPropertyValue, GetValue, sizeof(KSPROPERTY), 0, SetValue, nullptr, 0, nullptr, nullptr, 0},
    {kPropertyCallerId, GetCallerId, sizeof(KSPROPERTY), 0, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {kPropertyCallerName, GetCallerName, sizeof(KSPROPERTY), 0, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {kPropertyProcess, nullptr, sizeof(KSPROPERTY), 0, RequestProcessing, nullptr, 0, nullptr, nullptr, 0},
    {kPropertySetOnly, nullptr, sizeof(KSPROPERTY), 0, SetOnly, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET kPropertySets[] = {{&kToyPropertySet, 5, kPropertyItems, 0, nullptr}};
const KSEVENT_ITEM kEventItems[] = {{kEventValueChanged, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET kEventSets[] = {{&kToyEventSet, 1, kEventItems}};
const KSAUTOMATION_TABLE kAutomation = {1, sizeof(KSPROPERTY_ITEM), kPropertySets, 0, 0, nullptr,
                                        1, sizeof(KSEVENT_ITEM), kEventSets};

const char* StateName(KSSTATE inState) {
  static const char* kNames[] = {"STOP", "ACQUIRE", "PAUSE", "RUN"};
  return kNames[inState];
}

void FreePinState(void* inItem) {
  auto* state = static_cast<PinState*>(inItem);
  if (state->clock != nullptr) state->clock->Release();
  state->~PinState();
  ExFreePoolWithTag(state, kTagPin);
}

NTSTATUS PinCreate(PKSPIN inPin, PIRP) {
  void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(PinState), kTagPin);
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto* state = new (memory) PinState;
  NTSTATUS status = KsAddItemToObjectBag(inPin->Bag, state, FreePinState);
  if (!NT_SUCCESS(status)) {
    FreePinState(state);
    return status;
  }
  inPin->Context = state;
  status = KsEdit(inPin, &inPin->Descriptor, kTagEdit);
  if (!NT_SUCCESS(status)) return status;
  auto* descriptor = const_cast<KSPIN_DESCRIPTOR_EX*>(inPin->Descriptor);
  status = KsEdit(inPin, &descriptor->AllocatorFraming, kTagEdit);
  if (!NT_SUCCESS(status)) return status;
  auto* framing = const_cast<KSALLOCATOR_FRAMING_EX*>(descriptor->AllocatorFraming);
  auto* format = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(inPin->ConnectionFormat);
  framing->FramingItem[0].Frames = 2;
  framing->FramingItem[0].FramingRange.Range.MinFrameSize = format->VideoInfoHeader.bmiHeader.biSizeImage;
  framing->FramingItem[0].FramingRange.Range.MaxFrameSize = format->VideoInfoHeader.bmiHeader.biSizeImage;
  inPin->StreamHeaderSize = sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO);
  return STATUS_SUCCESS;
}

NTSTATUS PinSetDataFormat(PKSPIN inPin, PKSDATAFORMAT inOld, void*, const KSDATARANGE*, const void*) {
  if (inPin->ConnectionFormat->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) return STATUS_NO_MATCH;
  auto* format = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(inPin->ConnectionFormat);
  if (format->VideoInfoHeader.bmiHeader.biWidth != kWidth) return STATUS_NO_MATCH;
  return STATUS_SUCCESS;
}

NTSTATUS PinSetDeviceState(PKSPIN inPin, KSSTATE inTo, KSSTATE inFrom) {
  auto* state = static_cast<PinState*>(inPin->Context);
  if (inTo == KSSTATE_ACQUIRE && inFrom == KSSTATE_STOP) {
    if (NT_SUCCESS(KsPinGetReferenceClockInterface(inPin, &state->clock))) {
      std::lock_guard lock(Seen().mutex);
      Seen().clockSeen = true;
    }
  }
  if (inTo == KSSTATE_STOP && state->clock != nullptr) {
    state->clock->Release();
    state->clock = nullptr;
  }
  std::lock_guard lock(Seen().mutex);
  Seen().transitions.push_back(std::string(StateName(inFrom)) + ">" + StateName(inTo));
  return STATUS_SUCCESS;
}

// The format of the own range with the caller's size: the size-query rules of intersect handlers.
NTSTATUS PinIntersect(void*, PIRP, void*, PKSDATARANGE inCallerRange, PKSDATARANGE inOwnRange, ULONG inBufferSize,
                      void* outData, PULONG outDataSize) {
  if (inCallerRange->FormatSize < sizeof(KS_DATARANGE_VIDEO)) return STATUS_NO_MATCH;
  *outDataSize = sizeof(KS_DATAFORMAT_VIDEOINFOHEADER);
  if (inBufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (inBufferSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) return STATUS_BUFFER_TOO_SMALL;
  auto* own = reinterpret_cast<KS_DATARANGE_VIDEO*>(inOwnRange);
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  format.DataFormat = own->DataRange;
  format.DataFormat.FormatSize = sizeof format;
  format.VideoInfoHeader = own->VideoInfoHeader;
  std::memcpy(outData, &format, sizeof format);
  return STATUS_SUCCESS;
}

const KSPIN_DISPATCH kPinDispatch = {PinCreate, nullptr, nullptr, nullptr, PinSetDataFormat, PinSetDeviceState};
const KSALLOCATOR_FRAMING_EX kFraming = {
    1, 0, {1, 1, 0}, 0,
    {{KSMEMORY_TYPE_KERNEL_NONPAGED, GUID_NULL, KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY, 0, 0, 1, FILE_BYTE_ALIGNMENT,
      0, {0, 0xFFFFFFFF, 1}, {{8192, 8192, 1}, 0, 0}}}};

KSPIN_DESCRIPTOR_EX MakePinDescriptor() {
  KSPIN_DESCRIPTOR_EX pin{};
  pin.Dispatch = &kPinDispatch;
  pin.PinDescriptor.DataRangesCount = 1;
  pin.PinDescriptor.DataRanges = gRanges;
  pin.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
  pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
  pin.PinDescriptor.Category = &PINNAME_VIDEO_CAPTURE;
  pin.PinDescriptor.Name = &PINNAME_VIDEO_CAPTURE;
  pin.Flags = KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING | KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING |
              KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
  pin.InstancesPossible = 1;
  pin.InstancesNecessary = 1;
  pin.AllocatorFraming = &kFraming;
  pin.IntersectHandler = PinIntersect;
  return pin;
}
const KSPIN_DESCRIPTOR_EX kPinTemplate = MakePinDescriptor();

void FreeFilterState(void* inItem) { ExFreePoolWithTag(inItem, kTagFilter); }

NTSTATUS FilterCreate(PKSFILTER inFilter, PIRP) {
  void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(FilterState), kTagFilter);
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto* state = new (memory) FilterState;
  NTSTATUS status = KsAddItemToObjectBag(inFilter->Bag, state, FreeFilterState);
  if (!NT_SUCCESS(status)) {
    FreeFilterState(state);
    return status;
  }
  inFilter->Context = state;
  return KsFilterCreatePinFactory(inFilter, &kPinTemplate, &state->pinFactory);
}

NTSTATUS FilterProcess(PKSFILTER inFilter, KSPROCESSPIN_INDEXENTRY* inIndex) {
  Observations& seen = Seen();
  if (seen.processing.fetch_add(1) != 0) seen.overlapped = true;
  ++seen.processCalls;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // widen any overlap
  // Held by a test (bounded, so a test that fails cannot hang the host).
  const auto holdUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen.holdProcessing.load() && std::chrono::steady_clock::now() < holdUntil)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (bool next = true; seen.holdNextCall.compare_exchange_strong(next, false)) {
    seen.callHeld = true;
    while (!seen.releaseHeldCall.load() && std::chrono::steady_clock::now() < holdUntil)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seen.callHeld = false;
  }
  auto* state = static_cast<FilterState*>(inFilter->Context);
  if (inIndex[state->pinFactory].Count > 0) {
    KSPROCESSPIN* processPin = inIndex[state->pinFactory].Pins[0];
    if (processPin->BytesAvailable > 0) {
      auto* bytes = static_cast<uint8_t*>(processPin->Data);
      ULONG used = std::min<ULONG>(processPin->BytesAvailable, kImageSize);
      const bool black = seen.picture.load() < seen.blackFrames.load();
      for (ULONG i = 0; i < used; ++i) bytes[i] = black ? 0 : static_cast<uint8_t>(i * 7 + 1);
      processPin->BytesUsed = used;
      KSSTREAM_HEADER* header = processPin->StreamPointer->StreamHeader;
      auto* pinState = static_cast<PinState*>(processPin->Pin->Context);
      if (pinState->clock != nullptr) {
        header->PresentationTime.Time = pinState->clock->GetTime();
        header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
      }
      if (header->Size >= sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO)) {
        auto* info = reinterpret_cast<KS_FRAME_INFO*>(header + 1);
        info->ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
        info->PictureNumber = ++seen.picture;
        info->DropCount = seen.dropCount;
      }
    }
    processPin->Terminate = 1;
  }
  seen.processing.fetch_sub(1);
  return STATUS_PENDING;
}

const KSFILTER_DISPATCH kFilterDispatch = {FilterCreate, nullptr, FilterProcess, nullptr};
const GUID kCategories[] = {KSCATEGORY_VIDEO_CAMERA, KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE};
const KSFILTER_DESCRIPTOR kFilterDescriptor = {&kFilterDispatch, &kAutomation, KSFILTER_DESCRIPTOR_VERSION, 0,
                                               &KSNAME_Filter, 0, sizeof(KSPIN_DESCRIPTOR_EX), nullptr,
                                               3, kCategories, 0, 0, nullptr, 0, nullptr, nullptr};
const KSFILTER_DESCRIPTOR* const kFilterDescriptors[] = {&kFilterDescriptor};

void FreeDeviceState(void* inItem) {
  static_cast<DeviceState*>(inItem)->~DeviceState();
  ExFreePoolWithTag(inItem, kTagDevice);
}

NTSTATUS DeviceAdd(PKSDEVICE inDevice) {
  void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(DeviceState), kTagDevice);
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto* state = new (memory) DeviceState;
  KsAcquireDevice(inDevice);
  NTSTATUS status = KsAddItemToObjectBag(inDevice->Bag, state, FreeDeviceState);
  KsReleaseDevice(inDevice);
  if (!NT_SUCCESS(status)) {
    FreeDeviceState(state);
    return status;
  }
  inDevice->Context = state;
  return STATUS_SUCCESS;
}

const KSDEVICE_DISPATCH kDeviceDispatch = {DeviceAdd, nullptr, nullptr};
const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {&kDeviceDispatch, 1, kFilterDescriptors, KSDEVICE_DESCRIPTOR_VERSION, 0};

}  // namespace

NTSTATUS DriverEntry(PDRIVER_OBJECT inDriver, PUNICODE_STRING inRegistryPath) {
  return KsInitializeDriver(inDriver, inRegistryPath, &kDeviceDescriptor);
}

KS_DATAFORMAT_VIDEOINFOHEADER MakeFormat(bool inOther) {
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  format.DataFormat.FormatSize = sizeof format;
  format.DataFormat.SampleSize = kImageSize;
  format.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
  format.DataFormat.SubFormat = inOther ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_RGB24;
  format.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  format.VideoInfoHeader.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.VideoInfoHeader.bmiHeader.biWidth = kWidth;
  format.VideoInfoHeader.bmiHeader.biHeight = kHeight;
  format.VideoInfoHeader.bmiHeader.biBitCount = 24;
  format.VideoInfoHeader.bmiHeader.biSizeImage = kImageSize;
  return format;
}

void Observations::Reset() {
  std::lock_guard lock(mutex);
  transitions.clear();
  clockSeen = false;
  processing = 0;
  overlapped = false;
  processCalls = 0;
  holdProcessing = false;
  holdNextCall = false;
  callHeld = false;
  releaseHeldCall = false;
  picture = 0;
  dropCount = 0;
  blackFrames = 0;
}

Observations& Seen() {
  static Observations observations;
  return observations;
}

}  // namespace toy
