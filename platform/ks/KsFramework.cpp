#include "platform/ks/KsFramework.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/dl/DynamicLibrary.h"
#include "platform/ks/HostObjects.h"
#include "platform/ks/KsPool.h"
#include "platform/sync/Events.h"

namespace platform::ks {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Bags

namespace detail {

NTSTATUS Bag::Add(void* inItem, PFNKSFREE inFree) {
  if (inItem == nullptr) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(mMutex);
  try {
    mItems.emplace_back(inItem, inFree);
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  return STATUS_SUCCESS;
}

bool Bag::Contains(void* inItem) {
  std::lock_guard lock(mMutex);
  return std::any_of(mItems.begin(), mItems.end(), [&](const auto& inEntry) { return inEntry.first == inItem; });
}

ULONG Bag::Remove(void* inItem, bool inFree) {
  PFNKSFREE freeRoutine = nullptr;
  {
    std::lock_guard lock(mMutex);
    auto it = std::find_if(mItems.begin(), mItems.end(), [&](const auto& inEntry) { return inEntry.first == inItem; });
    if (it == mItems.end()) return 0;
    freeRoutine = it->second;
    mItems.erase(it);
  }
  if (inFree) {
    if (freeRoutine != nullptr) {
      freeRoutine(inItem);
    } else {
      ExFreePool(inItem);
    }
  }
  return 1;
}

void Bag::FreeAll() {
  for (;;) {
    std::pair<void*, PFNKSFREE> entry;
    {
      std::lock_guard lock(mMutex);
      if (mItems.empty()) return;
      entry = mItems.back();
      mItems.pop_back();
    }
    if (entry.second != nullptr) {
      entry.second(entry.first);
    } else {
      ExFreePool(entry.first);
    }
  }
}

namespace {
thread_local const Caller* tCurrentCaller = nullptr;
}

const Caller* CurrentCaller() { return tCurrentCaller; }

CallerScope::CallerScope(const Caller* inCaller) : mPrevious(tCurrentCaller) { tCurrentCaller = inCaller; }
CallerScope::~CallerScope() { tCurrentCaller = mPrevious; }

}  // namespace detail

NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG inBag, void* inItem, PFNKSFREE inFree) {
  if (inBag == nullptr) return STATUS_INVALID_PARAMETER;
  return inBag->Add(inItem, inFree);
}

ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG inBag, void* inItem, BOOLEAN inFree) {
  if (inBag == nullptr) return 0;
  return inBag->Remove(inItem, inFree != 0);
}

NTSTATUS _KsEdit(KSOBJECT_BAG inBag, void** ioItem, ULONG inNewSize, ULONG inOldSize, ULONG inTag) {
  if (inBag == nullptr || ioItem == nullptr) return STATUS_INVALID_PARAMETER;
  if (*ioItem != nullptr && inBag->Contains(*ioItem)) return STATUS_SUCCESS;
  void* copy = ExAllocatePoolWithTag(PagedPool, inNewSize, inTag);
  if (copy == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(copy, 0, inNewSize);
  if (*ioItem != nullptr) std::memcpy(copy, *ioItem, std::min(inNewSize, inOldSize));
  NTSTATUS status = inBag->Add(copy, nullptr);
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(copy, inTag);
    return status;
  }
  *ioItem = copy;
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Mutexes and walks

void KsAcquireDevice(PKSDEVICE inDevice) { inDevice->Host->mutex.lock(); }
void KsReleaseDevice(PKSDEVICE inDevice) { inDevice->Host->mutex.unlock(); }

namespace {
FilterObject* FilterOf(void* inObject) {
  switch (*static_cast<const ObjectKind*>(inObject)) {
    case ObjectKind::Filter: return static_cast<KSFILTER*>(inObject)->Host;
    case ObjectKind::Pin: return static_cast<KSPIN*>(inObject)->Host->filter;  // a pin's is its filter's
    default: std::abort();  // only filters and pins have a control mutex
  }
}
}  // namespace

void KsAcquireControl(void* inObject) { FilterOf(inObject)->control.lock(); }
void KsReleaseControl(void* inObject) { FilterOf(inObject)->control.unlock(); }

void KsPinAcquireProcessingMutex(PKSPIN inPin) { inPin->Host->processing.lock(); }
void KsPinReleaseProcessingMutex(PKSPIN inPin) { inPin->Host->processing.unlock(); }

PKSDEVICE KsGetDevice(void* inObject) {
  switch (*static_cast<const ObjectKind*>(inObject)) {
    case ObjectKind::Device: return static_cast<KSDEVICE*>(inObject);
    case ObjectKind::FilterFactory: return &static_cast<KSFILTERFACTORY*>(inObject)->Host->device->pub;
    case ObjectKind::Filter: return &static_cast<KSFILTER*>(inObject)->Host->factory->device->pub;
    case ObjectKind::Pin: return &static_cast<KSPIN*>(inObject)->Host->filter->factory->device->pub;
  }
  return nullptr;
}

PKSFILTERFACTORY KsDeviceGetFirstChildFilterFactory(PKSDEVICE inDevice) {
  auto& factories = inDevice->Host->factories;
  return factories.empty() ? nullptr : &factories.front()->pub;
}

PKSFILTERFACTORY KsFilterFactoryGetNextSiblingFilterFactory(PKSFILTERFACTORY inFactory) {
  auto& factories = inFactory->Host->device->factories;
  for (size_t i = 0; i + 1 < factories.size(); ++i) {
    if (factories[i].get() == inFactory->Host) return &factories[i + 1]->pub;
  }
  return nullptr;
}

PKSFILTER KsFilterFactoryGetFirstChildFilter(PKSFILTERFACTORY inFactory) {
  auto& filters = inFactory->Host->filters;
  return filters.empty() ? nullptr : &filters.front()->pub;
}

PKSFILTER KsFilterGetNextSiblingFilter(PKSFILTER inFilter) {
  auto& filters = inFilter->Host->factory->filters;
  auto it = std::find(filters.begin(), filters.end(), inFilter->Host);
  if (it == filters.end() || ++it == filters.end()) return nullptr;
  return &(*it)->pub;
}

PKSPIN KsFilterGetFirstChildPin(PKSFILTER inFilter, ULONG inPinFactoryId) {
  auto& factories = inFilter->Host->pinFactories;
  if (inPinFactoryId >= factories.size() || factories[inPinFactoryId].pins.empty()) return nullptr;
  return &factories[inPinFactoryId].pins.front()->pub;
}

PKSPIN KsPinGetNextSiblingPin(PKSPIN inPin) {
  auto& pins = inPin->Host->filter->pinFactories[inPin->Id].pins;
  auto it = std::find(pins.begin(), pins.end(), inPin->Host);
  if (it == pins.end() || ++it == pins.end()) return nullptr;
  return &(*it)->pub;
}

PKSFILTER KsPinGetParentFilter(PKSPIN inPin) { return &inPin->Host->filter->pub; }

ULONG KsFilterGetChildPinCount(PKSFILTER inFilter, ULONG inPinFactoryId) {
  auto& factories = inFilter->Host->pinFactories;
  if (inPinFactoryId >= factories.size()) return 0;
  return static_cast<ULONG>(factories[inPinFactoryId].pins.size());
}

NTSTATUS KsFilterCreatePinFactory(PKSFILTER inFilter, const KSPIN_DESCRIPTOR_EX* inDescriptor, PULONG outPinId) {
  if (inFilter == nullptr || inDescriptor == nullptr || outPinId == nullptr) return STATUS_INVALID_PARAMETER;
  FilterObject* filter = inFilter->Host;
  std::lock_guard lock(filter->control);
  std::lock_guard processLock(filter->processMutex);  // processing reads the factories
  try {
    filter->pinFactories.push_back(PinFactory{*inDescriptor, {}});
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  *outPinId = static_cast<ULONG>(filter->pinFactories.size() - 1);
  return STATUS_SUCCESS;
}

PKSFILTER KsGetFilterFromIrp(PIRP inIrp) { return inIrp == nullptr ? nullptr : inIrp->Filter; }
PKSPIN KsGetPinFromIrp(PIRP inIrp) { return inIrp == nullptr ? nullptr : inIrp->Pin; }

// ---------------------------------------------------------------------------------------------
// Processing, events, clock

void KsFilterAttemptProcessing(PKSFILTER inFilter, BOOLEAN inAsynchronous) {
  FilterObject* filter = inFilter->Host;
  if (filter->closing.load()) return;
  // Always on the worker: the caller may hold the device and control mutexes.
  if (!filter->processPending.exchange(true)) {
    filter->factory->device->core->QueueProcessing(filter->shared_from_this());
  }
}

void KsFilterGenerateEvents(PKSFILTER inFilter, const GUID* inEventSet, ULONG inEventId, ULONG inDataSize,
                            void* inData, void* inCallback, void* inCallbackContext) {
  if (inFilter == nullptr) return;
  FilterObject* filter = inFilter->Host;
  std::lock_guard lock(filter->eventsMutex);
  for (const auto& entry : filter->events) {
    if (entry->entry.EventId != inEventId) continue;
    if (inEventSet != nullptr && !(entry->set == *inEventSet)) continue;
    sync::SetEvent(entry->event);
    filter->factory->device->core->CountEvent();
  }
}

namespace {

class ReferenceClock : public ComObject<IKsReferenceClock> {
public:
  explicit ReferenceClock(HostCore* inCore) : mCore(inCore) {}
  LONGLONG GetTime() override { return mCore->ClockTime(); }
  LONGLONG GetPhysicalTime() override { return mCore->ClockTime(); }

private:
  HostCore* mCore;
};

}  // namespace

NTSTATUS KsPinGetReferenceClockInterface(PKSPIN inPin, PIKSREFERENCECLOCK* outClock) {
  if (inPin == nullptr || outClock == nullptr) return STATUS_INVALID_PARAMETER;
  *outClock = nullptr;
  if (!inPin->Host->hasClock) return STATUS_UNSUCCESSFUL;
  *outClock = new ReferenceClock(inPin->Host->filter->factory->device->core);
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// The caller's process

namespace {

std::atomic<bool> gRoutineLookupFails{false};

// The executable path in the form a Windows driver receives it (backslashes), so the driver's
// "part after the last backslash" is the program's file name.
std::u16string ImagePathOf(const detail::Caller* inCaller) {
  std::string path = inCaller != nullptr ? inCaller->executable : platform::dl::ExecutablePath();
  std::u16string wide;
  // Decode UTF-8 into UTF-16 (invalid bytes become U+FFFD).
  for (size_t i = 0; i < path.size();) {
    uint32_t c = static_cast<uint8_t>(path[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > path.size()) {
      wide.push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t code = length == 1 ? c : c & (0xFF >> (length + 1));
    bool valid = true;
    for (size_t k = 1; k < length; ++k) {
      uint8_t next = static_cast<uint8_t>(path[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      wide.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(code == '/' ? '\\' : code));
    }
    i += length;
  }
  return wide;
}

NTSTATUS QueryInformationProcess(HANDLE inProcess, PROCESSINFOCLASS inClass, PVOID outInfo, ULONG inLength,
                                 PULONG outReturnLength) {
  if (inProcess != ZwCurrentProcess()) return STATUS_INVALID_HANDLE;
  const detail::Caller* caller = detail::CurrentCaller();
  switch (inClass) {
    case ProcessBasicInformation: {
      if (outReturnLength != nullptr) *outReturnLength = sizeof(PROCESS_BASIC_INFORMATION);
      if (inLength < sizeof(PROCESS_BASIC_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
      if (outInfo == nullptr) return STATUS_INVALID_PARAMETER;
      PROCESS_BASIC_INFORMATION info{};
      info.UniqueProcessId = static_cast<ULONG_PTR>(caller != nullptr ? caller->processId : getpid());
      std::memcpy(outInfo, &info, sizeof info);
      return STATUS_SUCCESS;
    }
    case ProcessImageFileName: {
      std::u16string path = ImagePathOf(caller);
      if (path.size() > 0x7FFE) return STATUS_UNSUCCESSFUL;
      ULONG needed = static_cast<ULONG>(sizeof(UNICODE_STRING) + (path.size() + 1) * sizeof(char16_t));
      if (outReturnLength != nullptr) *outReturnLength = needed;
      if (inLength < needed) return STATUS_INFO_LENGTH_MISMATCH;
      if (outInfo == nullptr) return STATUS_INVALID_PARAMETER;
      auto* name = static_cast<UNICODE_STRING*>(outInfo);
      auto* text = reinterpret_cast<char16_t*>(name + 1);
      std::memcpy(text, path.data(), path.size() * sizeof(char16_t));
      text[path.size()] = 0;
      name->Length = static_cast<USHORT>(path.size() * sizeof(char16_t));
      name->MaximumLength = static_cast<USHORT>(name->Length + sizeof(char16_t));
      name->Buffer = text;
      return STATUS_SUCCESS;
    }
  }
  return STATUS_INVALID_PARAMETER;
}

}  // namespace

void SetRoutineLookupFails(bool inFails) { gRoutineLookupFails.store(inFails); }

void* MmGetSystemRoutineAddress(PUNICODE_STRING inName) {
  if (inName == nullptr || inName->Buffer == nullptr || gRoutineLookupFails.load()) return nullptr;
  std::u16string name(inName->Buffer, inName->Length / sizeof(char16_t));
  if (name == u"ZwQueryInformationProcess") {
    return reinterpret_cast<void*>(static_cast<PFN_ZWQUERYINFORMATIONPROCESS>(&QueryInformationProcess));
  }
  return nullptr;
}

NTSTATUS KsInitializeDriver(PDRIVER_OBJECT inDriver, PUNICODE_STRING inRegistryPath,
                            const KSDEVICE_DESCRIPTOR* inDescriptor) {
  if (inDriver == nullptr || inDescriptor == nullptr) return STATUS_INVALID_PARAMETER;
  inDriver->descriptor = inDescriptor;
  return STATUS_SUCCESS;
}

}  // namespace platform::ks
