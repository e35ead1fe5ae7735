// The AVStream-like framework that driver code is written against: descriptors it registers
// (device, filter and pin descriptors, automation tables with property and event sets), the
// objects the host hands it (device, filter factory, filter, pin, process pins, stream pointers,
// requests) and the services it calls (object bags, the device and control mutexes, walks over
// filters and pins, pin factories, processing, events, the reference clock, pool memory, the
// caller's process). The host (KsHost.h) creates the objects and serves one device.
#pragma once

#include <cstdint>

#include "platform/com/NtStatus.h"
#include "platform/ks/KsMedia.h"

namespace platform::ks {

namespace detail {
class DeviceObject;
class FilterFactoryObject;
class FilterObject;
class PinObject;
class Bag;
// Which object a pointer passed as void* is (the first field of every object below).
enum class ObjectKind : uint32_t { Device = 0x4B534456, FilterFactory = 0x4B534646, Filter = 0x4B534649, Pin = 0x4B535049 };
}  // namespace detail

using BOOLEAN = uint8_t;
using PULONG = ULONG*;
using KSOBJECT_BAG = detail::Bag*;

struct KSDEVICE;
struct KSFILTERFACTORY;
struct KSFILTER;
struct KSPIN;
struct KSPROCESSPIN_INDEXENTRY;
using PKSDEVICE = KSDEVICE*;
using PKSFILTERFACTORY = KSFILTERFACTORY*;
using PKSFILTER = KSFILTER*;
using PKSPIN = KSPIN*;

// The request a dispatch routine or handler runs for (what an IRP is to a kernel driver): which
// object it reached, the status and byte count it answers, and who asked.
struct IRP {
  struct {
    NTSTATUS Status;
    ULONG_PTR Information;
  } IoStatus;
  PKSFILTER Filter;  // the filter the request came through (null for device-level work)
  PKSPIN Pin;        // the pin it addresses, if any
  int64_t ProcessId;  // the opener's process, user and executable (from the connection, never
  uint32_t UserId;    // from the message)
  ULONG DataLength;   // bytes of the property's data buffer (what a kernel driver reads from the
                      // request's stack location); 0 is the size query
};
using PIRP = IRP*;

PKSFILTER KsGetFilterFromIrp(PIRP inIrp);
PKSPIN KsGetPinFromIrp(PIRP inIrp);

// ---------------------------------------------------------------------------------------------
// Descriptors

using PFNKSHANDLER = NTSTATUS (*)(PIRP inIrp, PKSIDENTIFIER inRequest, void* ioData);
using PFNKSFREE = void (*)(void* inItem);

struct KSPROPERTY_ITEM {
  ULONG PropertyId;
  PFNKSHANDLER GetPropertyHandler;
  ULONG MinProperty;
  ULONG MinData;
  PFNKSHANDLER SetPropertyHandler;
  const void* Values;
  ULONG RelationsCount;
  const KSPROPERTY* Relations;
  PFNKSHANDLER SupportHandler;
  ULONG SerializedSize;
};

struct KSPROPERTY_SET {
  const GUID* Set;
  ULONG PropertiesCount;
  const KSPROPERTY_ITEM* PropertyItem;
  ULONG FastIoCount;
  const void* FastIoTable;
};

struct KSEVENT_ENTRY;
using PKSEVENT_ENTRY = KSEVENT_ENTRY*;
using PFNKSADDEVENT = NTSTATUS (*)(PIRP inIrp, PKSEVENTDATA inEventData, PKSEVENT_ENTRY inEntry);
using PFNKSREMOVEEVENT = void (*)(void* inFileObject, PKSEVENT_ENTRY inEntry);

struct KSEVENT_ITEM {
  ULONG EventId;
  ULONG DataInput;
  ULONG ExtraEntryData;
  PFNKSADDEVENT AddHandler;
  PFNKSREMOVEEVENT RemoveHandler;
  PFNKSHANDLER SupportHandler;
};

struct KSEVENT_SET {
  const GUID* Set;
  ULONG EventsCount;
  const KSEVENT_ITEM* EventItem;
};

// An enabled event as a handler sees it.
struct KSEVENT_ENTRY {
  const GUID* Set;
  ULONG EventId;
  ULONG NotificationType;
};

struct KSAUTOMATION_TABLE {
  ULONG PropertySetsCount;
  ULONG PropertyItemSize;
  const KSPROPERTY_SET* PropertySets;
  ULONG MethodSetsCount;
  ULONG MethodItemSize;
  const void* MethodSets;
  ULONG EventSetsCount;
  ULONG EventItemSize;
  const KSEVENT_SET* EventSets;
};

struct KSPIN_INTERFACE {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};

using KSPIN_MEDIUM = KSPIN_INTERFACE;

struct KSPIN_DESCRIPTOR {
  ULONG InterfacesCount;
  const KSPIN_INTERFACE* Interfaces;
  ULONG MediumsCount;
  const KSPIN_MEDIUM* Mediums;
  ULONG DataRangesCount;
  const PKSDATARANGE* DataRanges;
  KSPIN_DATAFLOW DataFlow;
  KSPIN_COMMUNICATION Communication;
  const GUID* Category;
  const GUID* Name;
  LONGLONG Reserved;
};

struct KS_FRAMING_RANGE {
  ULONG MinFrameSize;
  ULONG MaxFrameSize;
  ULONG Stepping;
};

struct KS_FRAMING_RANGE_WEIGHTED {
  KS_FRAMING_RANGE Range;
  ULONG InPlaceWeight;
  ULONG NotInPlaceWeight;
};

struct KS_COMPRESSION {
  ULONG RatioNumerator;
  ULONG RatioDenominator;
  ULONG RatioConstantMargin;
};

struct KS_FRAMING_ITEM {
  GUID MemoryType;
  GUID BusType;
  ULONG MemoryFlags;
  ULONG BusFlags;
  ULONG Flags;
  ULONG Frames;
  ULONG FileAlignment;  // the byte alignment (FILE_BYTE_ALIGNMENT is 0)
  ULONG MemoryTypeWeight;
  KS_FRAMING_RANGE PhysicalRange;
  KS_FRAMING_RANGE_WEIGHTED FramingRange;
};

struct KSALLOCATOR_FRAMING_EX {
  ULONG CountItems;
  ULONG PinFlags;
  KS_COMPRESSION OutputCompression;
  ULONG PinWeight;
  KS_FRAMING_ITEM FramingItem[1];
};

inline constexpr ULONG FILE_BYTE_ALIGNMENT = 0;
inline constexpr GUID KS_TYPE_DONT_CARE = GUID_NULL;

using PFNKSINTERSECTHANDLEREX = NTSTATUS (*)(void* inContext, PIRP inIrp, void* inPin,
                                             PKSDATARANGE inCallerRange, PKSDATARANGE inDescriptorRange,
                                             ULONG inBufferSize, void* outData, PULONG outDataSize);

struct KSPIN_DISPATCH {
  NTSTATUS (*Create)(PKSPIN inPin, PIRP inIrp);
  NTSTATUS (*Close)(PKSPIN inPin, PIRP inIrp);
  NTSTATUS (*Process)(PKSPIN inPin);
  void (*Reset)(PKSPIN inPin);
  NTSTATUS (*SetDataFormat)(PKSPIN inPin, PKSDATAFORMAT inOldFormat, void* inOldAttributes,
                            const KSDATARANGE* inRange, const void* inAttributeRange);
  NTSTATUS (*SetDeviceState)(PKSPIN inPin, KSSTATE inTo, KSSTATE inFrom);
};

struct KSPIN_DESCRIPTOR_EX {
  const KSPIN_DISPATCH* Dispatch;
  const KSAUTOMATION_TABLE* AutomationTable;
  KSPIN_DESCRIPTOR PinDescriptor;
  ULONG Flags;
  ULONG InstancesPossible;
  ULONG InstancesNecessary;
  const KSALLOCATOR_FRAMING_EX* AllocatorFraming;
  PFNKSINTERSECTHANDLEREX IntersectHandler;
};

struct KSFILTER_DISPATCH {
  NTSTATUS (*Create)(PKSFILTER inFilter, PIRP inIrp);
  NTSTATUS (*Close)(PKSFILTER inFilter, PIRP inIrp);
  NTSTATUS (*Process)(PKSFILTER inFilter, KSPROCESSPIN_INDEXENTRY* inIndex);
  NTSTATUS (*Reset)(PKSFILTER inFilter);
};

struct KSFILTER_DESCRIPTOR {
  const KSFILTER_DISPATCH* Dispatch;
  const KSAUTOMATION_TABLE* AutomationTable;
  ULONG Version;
  ULONG Flags;
  const GUID* ReferenceGuid;
  ULONG PinDescriptorsCount;
  ULONG PinDescriptorSize;
  const KSPIN_DESCRIPTOR_EX* PinDescriptors;
  ULONG CategoriesCount;
  const GUID* Categories;
  ULONG NodeDescriptorsCount;
  ULONG NodeDescriptorSize;
  const void* NodeDescriptors;
  ULONG ConnectionsCount;
  const void* Connections;
  const void* ComponentId;
};

struct KSDEVICE_DISPATCH {
  NTSTATUS (*Add)(PKSDEVICE inDevice);
  NTSTATUS (*Start)(PKSDEVICE inDevice, PIRP inIrp);
  void (*Remove)(PKSDEVICE inDevice, PIRP inIrp);
};

struct KSDEVICE_DESCRIPTOR {
  const KSDEVICE_DISPATCH* Dispatch;
  ULONG FilterDescriptorsCount;
  const KSFILTER_DESCRIPTOR* const* FilterDescriptors;
  ULONG Version;
  ULONG Flags;
};

inline constexpr ULONG KSDEVICE_DESCRIPTOR_VERSION = 0x100;
inline constexpr ULONG KSFILTER_DESCRIPTOR_VERSION = 0xFFFFFFFF;

// ---------------------------------------------------------------------------------------------
// Objects

struct KSDEVICE {
  detail::ObjectKind Kind_ = detail::ObjectKind::Device;
  const KSDEVICE_DESCRIPTOR* Descriptor;
  KSOBJECT_BAG Bag;
  void* Context;
  detail::DeviceObject* Host;  // the host's own object; drivers leave it alone
};

struct KSFILTERFACTORY {
  detail::ObjectKind Kind_ = detail::ObjectKind::FilterFactory;
  const KSFILTER_DESCRIPTOR* FilterDescriptor;
  KSOBJECT_BAG Bag;
  void* Context;
  detail::FilterFactoryObject* Host;
};

struct KSFILTER {
  detail::ObjectKind Kind_ = detail::ObjectKind::Filter;
  const KSFILTER_DESCRIPTOR* Descriptor;
  KSOBJECT_BAG Bag;
  void* Context;
  detail::FilterObject* Host;
};

struct KSPIN {
  detail::ObjectKind Kind_ = detail::ObjectKind::Pin;
  const KSPIN_DESCRIPTOR_EX* Descriptor;
  KSOBJECT_BAG Bag;
  void* Context;
  ULONG Id;  // the pin factory id
  KSPIN_COMMUNICATION Communication;
  PKSDATAFORMAT ConnectionFormat;
  ULONG StreamHeaderSize;
  KSPIN_DATAFLOW DataFlow;
  KSSTATE DeviceState;
  KSSTATE ClientState;
  detail::PinObject* Host;
};

// ---------------------------------------------------------------------------------------------
// Streaming

struct KSSTREAM_POINTER_OFFSET {
  uint8_t* Data;
  ULONG Count;
  ULONG Remaining;
};

struct KSSTREAM_POINTER {
  PVOID Context;
  PKSPIN Pin;
  KSSTREAM_HEADER* StreamHeader;
  KSSTREAM_POINTER_OFFSET* Offset;
  KSSTREAM_POINTER_OFFSET OffsetIn;
  KSSTREAM_POINTER_OFFSET OffsetOut;
};
using PKSSTREAM_POINTER = KSSTREAM_POINTER*;

struct KSPROCESSPIN {
  PKSPIN Pin;
  PKSSTREAM_POINTER StreamPointer;
  KSPROCESSPIN* InPlaceCounterpart;
  KSPROCESSPIN* DelegateBranch;
  KSPROCESSPIN* CopySource;
  PVOID Data;
  ULONG BytesAvailable;
  ULONG BytesUsed;
  ULONG Flags;
  BOOLEAN Terminate;
};
using PKSPROCESSPIN = KSPROCESSPIN*;

// One entry per pin factory of the filter: the process pins of that factory that are running.
struct KSPROCESSPIN_INDEXENTRY {
  PKSPROCESSPIN* Pins;
  ULONG Count;
};

// The reference clock a pin's client supplied: times in 100-ns units.
class IKsReferenceClock : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("877E4351-6FEA-11D0-B863-00AA00A216A1");
  virtual LONGLONG GetTime() = 0;
  virtual LONGLONG GetPhysicalTime() = 0;
};
using PIKSREFERENCECLOCK = IKsReferenceClock*;

// ---------------------------------------------------------------------------------------------
// Services

// Object bags: items freed with the object (or by KsRemoveItemFromObjectBag). A null free routine
// frees pool memory (ExFreePoolWithTag). Fails with STATUS_INSUFFICIENT_RESOURCES when the bag
// cannot grow.
NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG inBag, void* inItem, PFNKSFREE inFree);
ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG inBag, void* inItem, BOOLEAN inFree);

// Replaces *ioItem by a private copy from pool memory kept in the object's bag (nothing when the
// item already is in that bag). STATUS_INSUFFICIENT_RESOURCES when the copy cannot be made.
NTSTATUS _KsEdit(KSOBJECT_BAG inBag, void** ioItem, ULONG inNewSize, ULONG inOldSize, ULONG inTag);
template <typename Object, typename Item>
NTSTATUS KsEdit(Object* inObject, Item** ioItem, ULONG inTag) {
  return _KsEdit(inObject->Bag, reinterpret_cast<void**>(ioItem), sizeof(Item), sizeof(Item), inTag);
}
template <typename Object, typename Item>
NTSTATUS KsEdit(Object* inObject, const Item** ioItem, ULONG inTag) {
  return _KsEdit(inObject->Bag, const_cast<void**>(reinterpret_cast<const void**>(ioItem)), sizeof(Item),
                 sizeof(Item), inTag);
}

// The device mutex: recursive for its owner; the host holds it while it creates or deletes filters
// and pins, so walks under it are stable.
void KsAcquireDevice(PKSDEVICE inDevice);
void KsReleaseDevice(PKSDEVICE inDevice);

// A filter's (or a pin's filter's) control mutex: recursive. Property and event requests and pin
// state changes run under it.
void KsAcquireControl(void* inObject);
void KsReleaseControl(void* inObject);
inline void KsFilterAcquireControl(PKSFILTER inFilter) { KsAcquireControl(inFilter); }
inline void KsFilterReleaseControl(PKSFILTER inFilter) { KsReleaseControl(inFilter); }

// A pin's processing mutex (not recursive).
void KsPinAcquireProcessingMutex(PKSPIN inPin);
void KsPinReleaseProcessingMutex(PKSPIN inPin);

PKSDEVICE KsGetDevice(void* inObject);
PKSFILTERFACTORY KsDeviceGetFirstChildFilterFactory(PKSDEVICE inDevice);
PKSFILTERFACTORY KsFilterFactoryGetNextSiblingFilterFactory(PKSFILTERFACTORY inFactory);
PKSFILTER KsFilterFactoryGetFirstChildFilter(PKSFILTERFACTORY inFactory);
PKSFILTER KsFilterGetNextSiblingFilter(PKSFILTER inFilter);
PKSPIN KsFilterGetFirstChildPin(PKSFILTER inFilter, ULONG inPinFactoryId);
PKSPIN KsPinGetNextSiblingPin(PKSPIN inPin);
PKSFILTER KsPinGetParentFilter(PKSPIN inPin);
ULONG KsFilterGetChildPinCount(PKSFILTER inFilter, ULONG inPinFactoryId);

// Adds a pin factory to the filter (copies the descriptor; the data-range array it points to must
// live as long as the filter). The new factory's id comes back in *outPinId.
NTSTATUS KsFilterCreatePinFactory(PKSFILTER inFilter, const KSPIN_DESCRIPTOR_EX* inDescriptor,
                                  PULONG outPinId);

// Asks for one call of the filter's Process on the host's worker: coalesced while one is pending,
// never concurrent with itself, never on the caller's stack, and only while a pin runs.
void KsFilterAttemptProcessing(PKSFILTER inFilter, BOOLEAN inAsynchronous);

// Signals every event entry of the filter enabled for that set and id. Takes none of the driver's
// locks; may be called with any of them held.
void KsFilterGenerateEvents(PKSFILTER inFilter, const GUID* inEventSet, ULONG inEventId, ULONG inDataSize,
                            void* inData, void* inCallback, void* inCallbackContext);

// The pin's reference clock (a reference the caller releases), or STATUS_DEVICE_NOT_READY-like
// failure (STATUS_UNSUCCESSFUL) when the pin's client supplied none.
NTSTATUS KsPinGetReferenceClockInterface(PKSPIN inPin, PIKSREFERENCECLOCK* outClock);

// Pool memory with four-character tags; every allocation is counted per tag (KsHost.h reads the
// counts, and a test can make the n-th allocation of a tag fail).
enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1, NonPagedPoolNx = 512 };
void* ExAllocatePoolWithTag(POOL_TYPE inType, SIZE_T inSize, ULONG inTag);
void ExFreePoolWithTag(void* inBlock, ULONG inTag);
void ExFreePool(void* inBlock);

// The process a request runs for (what ZwQueryInformationProcess on the current process answers
// inside a dispatch). Looked up by name as kernel drivers do.
struct UNICODE_STRING {
  USHORT Length;         // bytes, without terminator
  USHORT MaximumLength;  // bytes
  char16_t* Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;

enum PROCESSINFOCLASS { ProcessBasicInformation = 0, ProcessImageFileName = 27 };

struct PROCESS_BASIC_INFORMATION {
  NTSTATUS ExitStatus;
  PVOID PebBaseAddress;
  ULONG_PTR AffinityMask;
  LONG BasePriority;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR InheritedFromUniqueProcessId;
};
static_assert(sizeof(PROCESS_BASIC_INFORMATION) == 48);

using PFN_ZWQUERYINFORMATIONPROCESS = NTSTATUS (*)(HANDLE inProcess, PROCESSINFOCLASS inClass, PVOID outInfo,
                                                    ULONG inLength, PULONG outReturnLength);
inline HANDLE ZwCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
inline HANDLE NtCurrentProcess() { return ZwCurrentProcess(); }

// "ZwQueryInformationProcess" gives the routine above; anything else, or any name while a test
// made lookups fail, gives null.
void* MmGetSystemRoutineAddress(PUNICODE_STRING inName);

// DriverEntry calls this with its device descriptor; the host then adds the device.
struct DRIVER_OBJECT;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
NTSTATUS KsInitializeDriver(PDRIVER_OBJECT inDriver, PUNICODE_STRING inRegistryPath,
                            const KSDEVICE_DESCRIPTOR* inDescriptor);

}  // namespace platform::ks
