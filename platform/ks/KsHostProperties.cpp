// Property requests: the driver's handlers and the pin properties the host answers itself.
#include "platform/ks/KsHostImpl.h"

namespace platform::ks {

std::vector<uint8_t> KsHost::Impl::Property(Connection& ioConnection, wire::Reader& inReader) {
  uint32_t propertyLength = 0, dataLength = 0;
  if (!inReader.Get(propertyLength) || !inReader.Get(dataLength)) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  if (propertyLength < sizeof(KSPROPERTY) || propertyLength > kMaxFormatSize || dataLength > wire::kMaxPropertyBytes) {
    return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  }
  if (dataLength > kLargeRequestBytes) ioConnection.largeRequest = true;
  const uint8_t* propertyBytes = inReader.Take(propertyLength);
  if (propertyBytes == nullptr) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  // Aligned copies for the handlers.
  std::vector<uint64_t> propertyCopy((propertyLength + 7) / 8);
  if (propertyLength != 0) std::memcpy(propertyCopy.data(), propertyBytes, propertyLength);
  auto* property = reinterpret_cast<KSPROPERTY*>(propertyCopy.data());
  std::vector<uint64_t> data((dataLength + 7) / 8);
  if (property->Flags & KSPROPERTY_TYPE_SET) {
    const uint8_t* setBytes = inReader.Take(dataLength);
    if (setBytes == nullptr) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    // An empty vector's storage may be null, which memcpy may not be given even for no bytes.
    if (dataLength != 0) std::memcpy(data.data(), setBytes, dataLength);
  }
  FilterObject* filter = ioConnection.filter.get();
  IRP irp = MakeIrp(ioConnection, filter);
  irp.IoStatus.Information = 0;
  irp.DataLength = dataLength;
  NTSTATUS status;
  {
    CallerScope scope(&ioConnection.caller);
    std::lock_guard controlLock(filter->control);
    if (property->Set == KSPROPSETID_Pin) {
      status = PinProperty(ioConnection, *filter, irp, propertyCopy, propertyLength, data.data(), dataLength);
    } else {
      status = DriverProperty(*filter, irp, property, propertyLength, dataLength == 0 ? nullptr : data.data(),
                              dataLength);
    }
  }
  ULONG information = static_cast<ULONG>(irp.IoStatus.Information);
  // Data travels back only for a successful get: a failed one leaves the caller's buffer alone.
  size_t returned = 0;
  if (NT_SUCCESS(status) && (property->Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_BASICSUPPORT))) {
    returned = std::min<size_t>(information, dataLength);
  }
  return ReplyPayload(status, information, data.data(), returned);
}

NTSTATUS KsHost::Impl::DriverProperty(FilterObject& inFilter, IRP& ioIrp, KSPROPERTY* inProperty, ULONG inPropertyLength,
                        void* ioData, ULONG inDataLength) {
  const KSAUTOMATION_TABLE* table = inFilter.pub.Descriptor->AutomationTable;
  const KSPROPERTY_SET* set = nullptr;
  if (table != nullptr) {
    for (ULONG i = 0; i < table->PropertySetsCount; ++i) {
      if (*table->PropertySets[i].Set == inProperty->Set) set = &table->PropertySets[i];
    }
  }
  if (set == nullptr) return STATUS_PROPSET_NOT_FOUND;
  const KSPROPERTY_ITEM* item = nullptr;
  for (ULONG i = 0; i < set->PropertiesCount; ++i) {
    if (set->PropertyItem[i].PropertyId == inProperty->Id) item = &set->PropertyItem[i];
  }
  if (item == nullptr) return STATUS_NOT_FOUND;
  ULONG flags = inProperty->Flags & ~KSPROPERTY_TYPE_TOPOLOGY;
  if (flags == KSPROPERTY_TYPE_SETSUPPORT) return STATUS_SUCCESS;
  if (flags == KSPROPERTY_TYPE_BASICSUPPORT) {
    if (item->SupportHandler != nullptr) {
      NTSTATUS status = item->SupportHandler(&ioIrp, inProperty, ioData);
      return status;
    }
    // Access flags of the item: the size query first, as for any get.
    if (inDataLength == 0) {
      ioIrp.IoStatus.Information = sizeof(ULONG);
      return STATUS_BUFFER_OVERFLOW;
    }
    if (inDataLength < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
    ULONG access = (item->GetPropertyHandler != nullptr ? KSPROPERTY_TYPE_GET : 0) |
                   (item->SetPropertyHandler != nullptr ? KSPROPERTY_TYPE_SET : 0);
    std::memcpy(ioData, &access, sizeof access);
    ioIrp.IoStatus.Information = sizeof(ULONG);
    return STATUS_SUCCESS;
  }
  PFNKSHANDLER handler = nullptr;
  if (flags == KSPROPERTY_TYPE_GET) {
    handler = item->GetPropertyHandler;
  } else if (flags == KSPROPERTY_TYPE_SET) {
    handler = item->SetPropertyHandler;
  } else {
    return STATUS_INVALID_PARAMETER;
  }
  if (handler == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  if (inPropertyLength < item->MinProperty) return STATUS_INVALID_PARAMETER;
  if (inDataLength < item->MinData) {
    if (inDataLength == 0) {
      ioIrp.IoStatus.Information = item->MinData;
      return STATUS_BUFFER_OVERFLOW;
    }
    return STATUS_BUFFER_TOO_SMALL;
  }
  NTSTATUS status = handler(&ioIrp, inProperty, ioData);
  if (ioIrp.IoStatus.Information > inDataLength && NT_SUCCESS(status)) {
    // A handler that reports more than it was given is not believed.
    ioIrp.IoStatus.Information = inDataLength;
  }
  return status;
}

NTSTATUS KsHost::Impl::Answer(IRP& ioIrp, void* outData, ULONG inDataLength, const void* inAnswer, size_t inSize) {
  ioIrp.IoStatus.Information = static_cast<ULONG_PTR>(inSize);
  if (inDataLength == 0) return STATUS_BUFFER_OVERFLOW;
  if (inDataLength < inSize) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(outData, inAnswer, inSize);
  return STATUS_SUCCESS;
}

NTSTATUS KsHost::Impl::PinProperty(Connection& ioConnection, FilterObject& inFilter, IRP& ioIrp,
                     std::vector<uint64_t>& inPropertyCopy, ULONG inPropertyLength, void* ioData,
                     ULONG inDataLength) {
  auto* property = reinterpret_cast<KSPROPERTY*>(inPropertyCopy.data());
  if (property->Flags != KSPROPERTY_TYPE_GET) return STATUS_INVALID_DEVICE_REQUEST;
  if (property->Id == KSPROPERTY_PIN_CTYPES) {
    ULONG count = static_cast<ULONG>(inFilter.pinFactories.size());
    return Answer(ioIrp, ioData, inDataLength, &count, sizeof count);
  }
  if (inPropertyLength < sizeof(KSP_PIN)) return STATUS_INVALID_PARAMETER;
  auto* pinProperty = reinterpret_cast<KSP_PIN*>(inPropertyCopy.data());
  if (pinProperty->PinId >= inFilter.pinFactories.size()) return STATUS_INVALID_PARAMETER;
  PinFactory& factory = inFilter.pinFactories[pinProperty->PinId];
  const KSPIN_DESCRIPTOR& descriptor = factory.descriptor.PinDescriptor;
  switch (property->Id) {
    case KSPROPERTY_PIN_CINSTANCES: {
      KSPIN_CINSTANCES instances{factory.descriptor.InstancesPossible, static_cast<ULONG>(factory.pins.size())};
      return Answer(ioIrp, ioData, inDataLength, &instances, sizeof instances);
    }
    case KSPROPERTY_PIN_DATAFLOW: {
      int32_t flow = descriptor.DataFlow;
      return Answer(ioIrp, ioData, inDataLength, &flow, sizeof flow);
    }
    case KSPROPERTY_PIN_COMMUNICATION: {
      int32_t communication = descriptor.Communication;
      return Answer(ioIrp, ioData, inDataLength, &communication, sizeof communication);
    }
    case KSPROPERTY_PIN_CATEGORY: {
      if (descriptor.Category == nullptr) return STATUS_NOT_FOUND;
      return Answer(ioIrp, ioData, inDataLength, descriptor.Category, sizeof(GUID));
    }
    case KSPROPERTY_PIN_DATARANGES: {
      // A KSMULTIPLE_ITEM, then each range padded to 8 bytes.
      std::vector<uint8_t> answer(sizeof(KSMULTIPLE_ITEM));
      for (ULONG i = 0; i < descriptor.DataRangesCount; ++i) {
        const KSDATARANGE* range = descriptor.DataRanges[i];
        size_t size = range->FormatSize;
        if (size < sizeof(KSDATARANGE) || size > kMaxFormatSize) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(range);
        answer.insert(answer.end(), bytes, bytes + size);
        answer.resize((answer.size() + 7) & ~size_t{7}, 0);
      }
      KSMULTIPLE_ITEM header{static_cast<ULONG>(answer.size()), descriptor.DataRangesCount};
      std::memcpy(answer.data(), &header, sizeof header);
      return Answer(ioIrp, ioData, inDataLength, answer.data(), answer.size());
    }
    case KSPROPERTY_PIN_DATAINTERSECTION:
      return Intersect(inFilter, factory, ioIrp, inPropertyCopy, inPropertyLength, ioData, inDataLength);
    default:
      return STATUS_NOT_FOUND;
  }
}

NTSTATUS KsHost::Impl::Intersect(FilterObject& inFilter, PinFactory& inFactory, IRP& ioIrp, std::vector<uint64_t>& inPropertyCopy,
                   ULONG inPropertyLength, void* ioData, ULONG inDataLength) {
  if (inFactory.descriptor.IntersectHandler == nullptr) return STATUS_NO_MATCH;
  auto* base = reinterpret_cast<uint8_t*>(inPropertyCopy.data());
  if (inPropertyLength < sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM)) return STATUS_INVALID_PARAMETER;
  KSMULTIPLE_ITEM items;
  std::memcpy(&items, base + sizeof(KSP_PIN), sizeof items);
  if (items.Size > inPropertyLength - sizeof(KSP_PIN)) return STATUS_INVALID_PARAMETER;
  size_t offset = sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM);
  size_t end = sizeof(KSP_PIN) + items.Size;
  const KSPIN_DESCRIPTOR& descriptor = inFactory.descriptor.PinDescriptor;
  for (ULONG n = 0; n < items.Count; ++n) {
    if (offset + sizeof(KSDATARANGE) > end) return STATUS_INVALID_PARAMETER;
    // Ranges of the request are 8-byte aligned within the aligned copy.
    auto* callerRange = reinterpret_cast<KSDATARANGE*>(base + offset);
    if (callerRange->FormatSize < sizeof(KSDATARANGE) || callerRange->FormatSize > end - offset) {
      return STATUS_INVALID_PARAMETER;
    }
    for (ULONG i = 0; i < descriptor.DataRangesCount; ++i) {
      KSDATARANGE* own = descriptor.DataRanges[i];
      if (!SameFormatGuids(*callerRange, *own)) continue;
      ULONG size = 0;
      NTSTATUS status = inFactory.descriptor.IntersectHandler(&inFilter.pub, &ioIrp, inPropertyCopy.data(),
                                                              callerRange, own, inDataLength,
                                                              inDataLength == 0 ? nullptr : ioData, &size);
      if (status == STATUS_NO_MATCH) continue;
      ioIrp.IoStatus.Information = size;
      return status;
    }
    offset += (callerRange->FormatSize + 7) & ~size_t{7};
  }
  return STATUS_NO_MATCH;
}

}  // namespace platform::ks
