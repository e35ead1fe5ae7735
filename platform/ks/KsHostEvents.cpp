// Enabling and disabling the events an opener waits on.
#include "platform/ks/KsHostImpl.h"

namespace platform::ks {

std::vector<uint8_t> KsHost::Impl::EnableEvent(Connection& ioConnection, wire::Reader& inReader, sync::Handle& ioEvent) {
  KSEVENT event{};
  uint64_t cookie = 0;
  uint32_t notification = 0, dataLength = 0;
  if (!inReader.Get(event) || !inReader.Get(cookie) || !inReader.Get(notification) || !inReader.Get(dataLength)) {
    return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  }
  FilterObject* filter = ioConnection.filter.get();
  const KSAUTOMATION_TABLE* table = filter->pub.Descriptor->AutomationTable;
  const KSEVENT_SET* set = nullptr;
  if (table != nullptr) {
    for (ULONG i = 0; i < table->EventSetsCount; ++i) {
      if (*table->EventSets[i].Set == event.Set) set = &table->EventSets[i];
    }
  }
  if (set == nullptr) return ReplyPayload(STATUS_PROPSET_NOT_FOUND, 0);
  const KSEVENT_ITEM* item = nullptr;
  for (ULONG i = 0; i < set->EventsCount; ++i) {
    if (set->EventItem[i].EventId == event.Id) item = &set->EventItem[i];
  }
  if (item == nullptr) return ReplyPayload(STATUS_NOT_FOUND, 0);
  if ((event.Flags & ~KSEVENT_TYPE_TOPOLOGY) != KSEVENT_TYPE_ENABLE) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  if (dataLength < item->DataInput || dataLength < sizeof(KSEVENTDATA)) return ReplyPayload(STATUS_BUFFER_TOO_SMALL, 0);
  // Only notification through an event the opener passed is served.
  if (notification != KSEVENTF_EVENT_HANDLE) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  if (!ioEvent.IsValid() || ioEvent.Type() != sync::HandleType::Event) return ReplyPayload(STATUS_INVALID_HANDLE, 0);
  auto entry = std::make_unique<EventEntry>();
  entry->set = event.Set;
  entry->item = item;
  entry->cookie = cookie;
  entry->entry.Set = &entry->set;
  entry->entry.EventId = event.Id;
  entry->entry.NotificationType = notification;
  entry->event = std::move(ioEvent);
  {
    std::lock_guard lock(filter->eventsMutex);
    for (const auto& existing : filter->events) {
      if (existing->cookie == cookie) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    }
    if (filter->events.size() >= static_cast<size_t>(std::max(mConfig.maxEventEntries, 0))) {
      return ReplyPayload(STATUS_INSUFFICIENT_RESOURCES, 0);
    }
  }
  if (item->AddHandler != nullptr) {
    IRP irp = MakeIrp(ioConnection, filter);
    CallerScope scope(&ioConnection.caller);
    std::lock_guard controlLock(filter->control);
    KSEVENTDATA data{};
    data.NotificationType = notification;
    NTSTATUS status = item->AddHandler(&irp, &data, &entry->entry);
    if (!NT_SUCCESS(status)) return ReplyPayload(status, 0);
  }
  std::lock_guard lock(filter->eventsMutex);
  filter->events.push_back(std::move(entry));
  ++mLiveEventEntries;
  return ReplyPayload(STATUS_SUCCESS, 0);
}

std::vector<uint8_t> KsHost::Impl::DisableEvent(Connection& ioConnection, wire::Reader& inReader) {
  uint64_t cookie = 0;
  if (!inReader.Get(cookie)) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  FilterObject* filter = ioConnection.filter.get();
  std::unique_ptr<EventEntry> removed;
  {
    std::lock_guard lock(filter->eventsMutex);
    auto it = std::find_if(filter->events.begin(), filter->events.end(),
                           [&](const auto& inEntry) { return inEntry->cookie == cookie; });
    if (it == filter->events.end()) return ReplyPayload(STATUS_UNSUCCESSFUL, 0);
    removed = std::move(*it);
    filter->events.erase(it);
  }
  --mLiveEventEntries;
  if (removed->item->RemoveHandler != nullptr) {
    std::lock_guard controlLock(filter->control);
    removed->item->RemoveHandler(nullptr, &removed->entry);
  }
  return ReplyPayload(STATUS_SUCCESS, 0);
}

void KsHost::Impl::DropEvents(FilterObject& ioFilter) {
  std::vector<std::unique_ptr<EventEntry>> removed;
  {
    std::lock_guard lock(ioFilter.eventsMutex);
    removed.swap(ioFilter.events);
  }
  mLiveEventEntries -= static_cast<long>(removed.size());
  for (auto& entry : removed) {
    if (entry->item->RemoveHandler != nullptr) {
      std::lock_guard controlLock(ioFilter.control);
      entry->item->RemoveHandler(nullptr, &entry->entry);
    }
  }
}

}  // namespace platform::ks
