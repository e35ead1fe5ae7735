// Pins: creation, state changes, queued stream buffers and their completion.
#include "platform/ks/KsHostImpl.h"

namespace platform::ks {

PinObject* KsHost::Impl::FindPin(Connection& ioConnection, uint32_t inHandle) {
  for (auto& pin : ioConnection.pins) {
    if (pin->handle == inHandle) return pin.get();
  }
  return nullptr;
}

std::vector<uint8_t> KsHost::Impl::CreatePin(Connection& ioConnection, wire::Reader& inReader) {
  uint32_t factoryId = 0, flags = 0;
  if (!inReader.Get(factoryId) || !inReader.Get(flags)) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  size_t formatSize = inReader.Remaining();
  if (formatSize < sizeof(KSDATAFORMAT) || formatSize > kMaxFormatSize) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  auto pin = std::make_unique<PinObject>();
  pin->format.resize((formatSize + 7) / 8);
  std::memcpy(pin->format.data(), inReader.Take(formatSize), formatSize);
  auto* format = reinterpret_cast<KSDATAFORMAT*>(pin->format.data());
  if (format->FormatSize != formatSize) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);

  FilterObject* filter = ioConnection.filter.get();
  NTSTATUS status = STATUS_SUCCESS;
  bool linked = false;
  {
    CallerScope scope(&ioConnection.caller);
    std::lock_guard deviceLock(mDevice.mutex);
    std::lock_guard controlLock(filter->control);
    if (factoryId >= filter->pinFactories.size()) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    PinFactory& factory = filter->pinFactories[factoryId];
    if (factory.pins.size() >= factory.descriptor.InstancesPossible) return ReplyPayload(STATUS_UNSUCCESSFUL, 0);
    const KSPIN_DESCRIPTOR& descriptor = factory.descriptor.PinDescriptor;
    std::vector<const KSDATARANGE*> ranges;
    for (ULONG i = 0; i < descriptor.DataRangesCount; ++i) {
      if (SameFormatGuids(*format, *descriptor.DataRanges[i])) ranges.push_back(descriptor.DataRanges[i]);
    }
    if (ranges.empty()) return ReplyPayload(STATUS_NO_MATCH, 0);

    pin->pub.Descriptor = &factory.descriptor;
    pin->pub.Bag = &pin->bag;
    pin->pub.Id = factoryId;
    pin->pub.Communication = descriptor.Communication;
    pin->pub.DataFlow = descriptor.DataFlow;
    pin->pub.ConnectionFormat = format;  // in place before the driver sees the pin
    pin->pub.StreamHeaderSize = sizeof(KSSTREAM_HEADER);
    pin->pub.DeviceState = KSSTATE_STOP;
    pin->pub.ClientState = KSSTATE_STOP;
    pin->pub.Host = pin.get();
    pin->filter = filter;
    pin->hasClock = (flags & wire::kPinFlagHasClock) != 0;
    {
      std::lock_guard processLock(filter->processMutex);
      factory.pins.push_back(pin.get());
    }
    linked = true;
    IRP irp = MakeIrp(ioConnection, filter, pin.get());
    const KSPIN_DISPATCH* dispatch = factory.descriptor.Dispatch;
    if (dispatch != nullptr && dispatch->SetDataFormat != nullptr) {
      // Every range of the format's kind in turn, as AVStream offers them, until the driver
      // takes one or fails for another reason: a pin lists one range per size.
      for (const KSDATARANGE* range : ranges) {
        status = dispatch->SetDataFormat(&pin->pub, nullptr, nullptr, range, nullptr);
        if (status != STATUS_NO_MATCH) break;
      }
    }
    if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->Create != nullptr) {
      status = dispatch->Create(&pin->pub, &irp);
    }
    if (!NT_SUCCESS(status)) {
      std::lock_guard processLock(filter->processMutex);
      factory.pins.pop_back();
    }
  }
  if (!NT_SUCCESS(status)) {
    if (linked) {
      CallerScope scope(&ioConnection.caller);
      pin->bag.FreeAll();
    }
    return ReplyPayload(status, 0);
  }
  pin->handle = ioConnection.nextPinHandle++;
  ULONG frames = 0, frameSize = 0;
  if (const KSALLOCATOR_FRAMING_EX* framing = pin->pub.Descriptor->AllocatorFraming;
      framing != nullptr && framing->CountItems > 0) {
    frames = framing->FramingItem[0].Frames;
    frameSize = framing->FramingItem[0].FramingRange.Range.MaxFrameSize;
  }
  wire::Writer answer;
  answer.Put(pin->handle).Put(static_cast<uint32_t>(pin->pub.StreamHeaderSize)).Put(frames).Put(frameSize);
  ioConnection.pins.push_back(std::move(pin));
  ++mLivePins;
  return ReplyPayload(STATUS_SUCCESS, 0, answer.Bytes().data(), answer.Bytes().size());
}

NTSTATUS KsHost::Impl::WalkState(Connection& ioConnection, PinObject& ioPin, KSSTATE inTarget) {
  const KSPIN_DISPATCH* dispatch = ioPin.pub.Descriptor->Dispatch;
  NTSTATUS status = STATUS_SUCCESS;
  const KSSTATE before = ioPin.pub.DeviceState;
  while (ioPin.pub.DeviceState != inTarget) {
    KSSTATE from = ioPin.pub.DeviceState;
    KSSTATE to = static_cast<KSSTATE>(from < inTarget ? from + 1 : from - 1);
    if (dispatch != nullptr && dispatch->SetDeviceState != nullptr) {
      status = dispatch->SetDeviceState(&ioPin.pub, to, from);
      if (!NT_SUCCESS(status)) break;
    }
    // Processing reads the state under the process mutex.
    std::lock_guard processLock(ioPin.filter->processMutex);
    ioPin.pub.DeviceState = to;
    ioPin.pub.ClientState = to;
  }
  if ((before == KSSTATE_RUN) != (ioPin.pub.DeviceState == KSSTATE_RUN)) {
    const std::string format = DescribeStreamFormat(ioPin.pub.ConnectionFormat);
    LogOpening(ioConnection.caller, ioPin.pub.DeviceState == KSSTATE_RUN
                                        ? "streams " + (format.empty() ? std::string("a format that is not video") : format)
                                        : std::string("stopped streaming"));
  }
  return status;
}

std::vector<uint8_t> KsHost::Impl::SetPinState(Connection& ioConnection, wire::Reader& inReader) {
  uint32_t handle = 0;
  int32_t state = 0;
  if (!inReader.Get(handle) || !inReader.Get(state)) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  PinObject* pin = FindPin(ioConnection, handle);
  if (pin == nullptr) return ReplyPayload(STATUS_INVALID_HANDLE, 0);
  if (state < KSSTATE_STOP || state > KSSTATE_RUN) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  NTSTATUS status;
  {
    CallerScope scope(&ioConnection.caller);
    std::lock_guard controlLock(pin->filter->control);
    status = WalkState(ioConnection, *pin, static_cast<KSSTATE>(state));
    if (pin->pub.DeviceState == KSSTATE_STOP) FlushBuffers(ioConnection, *pin);
  }
  return ReplyPayload(status, 0);
}

void KsHost::Impl::FlushBuffers(Connection& ioConnection, PinObject& ioPin) {
  std::lock_guard processLock(ioPin.filter->processMutex);
  // What the opener handed back on the board is queued too: it comes back cancelled with the rest.
  TakeReturnedBuffers(*ioPin.filter, ioPin);
  std::deque<std::unique_ptr<QueuedBuffer>> buffers;
  {
    std::lock_guard lock(ioPin.buffersMutex);
    buffers.swap(ioPin.buffers);
  }
  for (auto& buffer : buffers) {
    if (buffer->fromBoard) ioPin.board->queued[buffer->id] = false;
    --mLiveBuffers;
    SendCompletion(ioConnection, ioPin, *buffer, STATUS_CANCELLED, 0);
  }
}

std::vector<uint8_t> KsHost::Impl::ClosePinRequest(Connection& ioConnection, wire::Reader& inReader) {
  uint32_t handle = 0;
  if (!inReader.Get(handle)) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  PinObject* pin = FindPin(ioConnection, handle);
  if (pin == nullptr) return ReplyPayload(STATUS_INVALID_HANDLE, 0);
  ClosePin(ioConnection, pin, true);
  return ReplyPayload(STATUS_SUCCESS, 0);
}

void KsHost::Impl::ClosePin(Connection& ioConnection, PinObject* ioPin, bool inOrderly) {
  FilterObject* filter = ioPin->filter;
  CallerScope scope(&ioConnection.caller);
  {
    std::lock_guard controlLock(filter->control);
    WalkState(ioConnection, *ioPin, KSSTATE_STOP);
    FlushBuffers(ioConnection, *ioPin);
    const KSPIN_DISPATCH* dispatch = ioPin->pub.Descriptor->Dispatch;
    if (dispatch != nullptr && dispatch->Close != nullptr) {
      IRP irp = MakeIrp(ioConnection, filter, ioPin);
      dispatch->Close(&ioPin->pub, &irp);
    }
  }
  {
    std::lock_guard deviceLock(mDevice.mutex);
    std::lock_guard controlLock(filter->control);
    std::lock_guard processLock(filter->processMutex);
    auto& pins = filter->pinFactories[ioPin->pub.Id].pins;
    pins.erase(std::remove(pins.begin(), pins.end(), ioPin), pins.end());
  }
  // Free routines may take the device mutex (lock order device -> control): none is held here.
  ioPin->bag.FreeAll();
  auto& owned = ioConnection.pins;
  owned.erase(std::remove_if(owned.begin(), owned.end(), [&](const auto& inPin) { return inPin.get() == ioPin; }),
              owned.end());
  --mLivePins;
}

std::unique_ptr<QueuedBuffer> KsHost::Impl::MakeBuffer(PinObject& ioPin, uint64_t inId, uint32_t inSize,
                                                       std::shared_ptr<BufferMapping> inMemory, const void* inHeader) {
  const size_t headerSize = ioPin.pub.StreamHeaderSize;
  auto buffer = std::make_unique<QueuedBuffer>();
  buffer->id = inId;
  buffer->size = inSize;
  buffer->mapping = std::move(inMemory);
  buffer->data = buffer->mapping->data;
  buffer->header.assign((headerSize + 7) / 8, 0);
  if (inHeader != nullptr) std::memcpy(buffer->header.data(), inHeader, headerSize);
  auto* streamHeader = reinterpret_cast<KSSTREAM_HEADER*>(buffer->header.data());
  streamHeader->Size = static_cast<ULONG>(headerSize);
  streamHeader->FrameExtent = inSize;
  streamHeader->DataUsed = 0;
  streamHeader->Data = buffer->data;
  buffer->pointer.Pin = &ioPin.pub;
  buffer->pointer.StreamHeader = streamHeader;
  buffer->pointer.OffsetOut = {static_cast<uint8_t*>(buffer->data), inSize, inSize};
  buffer->pointer.Offset = &buffer->pointer.OffsetOut;
  return buffer;
}

std::vector<uint8_t> KsHost::Impl::QueueBuffer(Connection& ioConnection, wire::Reader& inReader, int& ioDescriptor) {
  uint32_t handle = 0, size = 0;
  uint64_t id = 0;
  if (!inReader.Get(handle) || !inReader.Get(id) || !inReader.Get(size)) {
    return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  }
  PinObject* pin = FindPin(ioConnection, handle);
  if (pin == nullptr) return ReplyPayload(STATUS_INVALID_HANDLE, 0);
  size_t headerSize = inReader.Remaining();
  if (headerSize != pin->pub.StreamHeaderSize || headerSize < sizeof(KSSTREAM_HEADER) || headerSize > kMaxHeaderSize) {
    return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  }
  // Each queued buffer holds a mapping of the opener's memory.
  if (QueuedBuffersOf(ioConnection) >= static_cast<size_t>(std::max(mConfig.maxQueuedBuffers, 0))) {
    return ReplyPayload(STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  std::shared_ptr<BufferMapping> known;
  {
    std::lock_guard memoryLock(pin->memoryMutex);
    for (const auto& entry : pin->memory) {
      if (entry.first == id) known = entry.second;
    }
  }
  std::shared_ptr<BufferMapping> mapping;
  if (ioDescriptor >= 0) {
    // Memory given with the request: checked every time it is given, and kept for the id. Only
    // memory that cannot shrink under the mapping is written to: anything else could fault the
    // host when the opener truncates it.
    struct stat info{};
    int seals = ::fcntl(ioDescriptor, F_GET_SEALS);
    int access = ::fcntl(ioDescriptor, F_GETFL) & O_ACCMODE;
    if (::fstat(ioDescriptor, &info) != 0 || !S_ISREG(info.st_mode) || seals < 0 || !(seals & F_SEAL_SHRINK) ||
        access != O_RDWR) {
      return ReplyPayload(STATUS_INVALID_HANDLE, 0);
    }
    if (size == 0 || static_cast<uint64_t>(info.st_size) < size) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    // The mapping outlives the descriptor, which goes back when the request is done.
    mapping = ioConnection.mappings.Map(ioDescriptor, info, size, static_cast<size_t>(mConfig.maxQueuedBuffers),
                                        mLiveMappings);
    if (!mapping) return ReplyPayload(STATUS_INSUFFICIENT_RESOURCES, 0);
  } else {
    // Without memory: the memory this pin was given for the id before, which must hold the size.
    if (!known) return ReplyPayload(STATUS_INVALID_HANDLE, 0);
    if (size == 0 || size > known->size) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    mapping = known;
  }
  auto buffer = MakeBuffer(*pin, id, size, mapping, inReader.Take(headerSize));
  {
    std::lock_guard controlLock(pin->filter->control);
    if (pin->pub.DeviceState == KSSTATE_STOP) return ReplyPayload(STATUS_INVALID_DEVICE_STATE, 0);
    std::lock_guard lock(pin->buffersMutex);
    pin->buffers.push_back(std::move(buffer));
  }
  ++mLiveBuffers;
  {
    std::lock_guard memoryLock(pin->memoryMutex);
    auto entry =
        std::find_if(pin->memory.begin(), pin->memory.end(), [&](const auto& inEntry) { return inEntry.first == id; });
    if (entry != pin->memory.end()) {
      entry->second = std::move(mapping);
      return ReplyPayload(STATUS_SUCCESS, 0);
    }
  }
  // Kept memory is mapped memory: an opening keeps it for as many ids as it may queue buffers,
  // and forgets the oldest first (a buffer queued still holds its own share of it). Only this
  // thread changes it; the locks keep the worker's reads of it whole.
  if (BufferMemoryOf(ioConnection) >= static_cast<size_t>(std::max(mConfig.maxQueuedBuffers, 1))) {
    for (auto& owner : ioConnection.pins) {
      std::lock_guard ownerLock(owner->memoryMutex);
      if (owner->memory.empty()) continue;
      owner->memory.erase(owner->memory.begin());
      break;
    }
  }
  std::lock_guard memoryLock(pin->memoryMutex);
  pin->memory.emplace_back(id, std::move(mapping));
  return ReplyPayload(STATUS_SUCCESS, 0);
}

std::vector<uint8_t> KsHost::Impl::GiveReturnBoard(Connection& ioConnection, wire::Reader& inReader,
                                                   int& ioDescriptor) {
  uint32_t handle = 0, slots = 0;
  if (!inReader.Get(handle) || !inReader.Get(slots) || inReader.Remaining() != 0) {
    return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  }
  PinObject* pin = FindPin(ioConnection, handle);
  if (pin == nullptr || ioDescriptor < 0) return ReplyPayload(STATUS_INVALID_HANDLE, 0);
  // One word per buffer id, and no more ids than the opening may queue buffers.
  if (slots == 0 || slots > static_cast<uint32_t>(std::max(mConfig.maxQueuedBuffers, 1))) {
    return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  }
  // The same rules as a buffer's memory: the host writes the board, so it must not shrink.
  struct stat info{};
  const int seals = ::fcntl(ioDescriptor, F_GET_SEALS);
  const int access = ::fcntl(ioDescriptor, F_GETFL) & O_ACCMODE;
  if (::fstat(ioDescriptor, &info) != 0 || !S_ISREG(info.st_mode) || seals < 0 || !(seals & F_SEAL_SHRINK) ||
      access != O_RDWR) {
    return ReplyPayload(STATUS_INVALID_HANDLE, 0);
  }
  const size_t bytes = size_t(slots) * sizeof(uint32_t);
  if (static_cast<uint64_t>(info.st_size) < bytes) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
  if (pin->board) return ReplyPayload(STATUS_INVALID_DEVICE_STATE, 0);  // a pin has one board
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, ioDescriptor, 0);
  if (data == MAP_FAILED) return ReplyPayload(STATUS_INSUFFICIENT_RESOURCES, 0);
  std::unique_ptr<ReturnBoard> board;
  try {
    board = std::make_unique<ReturnBoard>(data, bytes, slots);
  } catch (const std::bad_alloc&) {
    ::munmap(data, bytes);
    return ReplyPayload(STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  std::lock_guard processLock(pin->filter->processMutex);
  pin->board = std::move(board);
  return ReplyPayload(STATUS_SUCCESS, 0);
}

void KsHost::Impl::TakeReturnedBuffers(FilterObject& ioFilter, PinObject& ioPin) {
  ReturnBoard* board = ioPin.board.get();
  if (board == nullptr) return;
  for (uint32_t slot = 0; slot < board->slots; ++slot) {
    // The opener writes the board whenever it likes: each word is read and cleared in one step.
    const uint32_t size = std::atomic_ref<uint32_t>(board->data[slot]).exchange(0, std::memory_order_acquire);
    if (size == 0 || board->queued[slot]) continue;
    std::shared_ptr<BufferMapping> memory;
    {
      std::lock_guard memoryLock(ioPin.memoryMutex);
      for (const auto& entry : ioPin.memory) {
        if (entry.first == slot) memory = entry.second;
      }
    }
    NTSTATUS refusal = STATUS_SUCCESS;
    if (!memory) {
      refusal = STATUS_INVALID_HANDLE;  // never given, or forgotten: the opener gives it again
    } else if (size > memory->size) {
      refusal = STATUS_INVALID_PARAMETER;
    } else {
      // The opening's limit of queued buffers; its pins all belong to this filter.
      size_t queued = 0;
      for (auto& factory : ioFilter.pinFactories) {
        for (PinObject* pin : factory.pins) {
          std::lock_guard lock(pin->buffersMutex);
          queued += pin->buffers.size();
        }
      }
      if (queued >= static_cast<size_t>(std::max(mConfig.maxQueuedBuffers, 0))) refusal = STATUS_INSUFFICIENT_RESOURCES;
    }
    if (refusal != STATUS_SUCCESS) {
      // Completed at once, unfilled, with the reason, as a request would have been answered.
      if (Connection* connection = ioFilter.connection) {
        QueuedBuffer refused;
        refused.id = slot;
        refused.header.assign((ioPin.pub.StreamHeaderSize + 7) / 8, 0);
        auto* streamHeader = reinterpret_cast<KSSTREAM_HEADER*>(refused.header.data());
        streamHeader->Size = static_cast<ULONG>(ioPin.pub.StreamHeaderSize);
        streamHeader->FrameExtent = size;
        SendCompletion(*connection, ioPin, refused, refusal, 0);
      }
      continue;
    }
    auto buffer = MakeBuffer(ioPin, slot, size, std::move(memory), nullptr);
    buffer->fromBoard = true;
    {
      std::lock_guard lock(ioPin.buffersMutex);
      ioPin.buffers.push_back(std::move(buffer));
    }
    board->queued[slot] = true;
    ++mLiveBuffers;
  }
}

size_t KsHost::Impl::BufferMemoryOf(const Connection& inConnection) {
  size_t count = 0;
  for (const auto& pin : inConnection.pins) {
    std::lock_guard memoryLock(pin->memoryMutex);
    count += pin->memory.size();
  }
  return count;
}

size_t KsHost::Impl::QueuedBuffersOf(Connection& inConnection) {
  size_t count = 0;
  for (auto& pin : inConnection.pins) {
    std::lock_guard lock(pin->buffersMutex);
    count += pin->buffers.size();
  }
  return count;
}

void KsHost::Impl::SendCompletion(Connection& ioConnection, PinObject& inPin, QueuedBuffer& inBuffer, NTSTATUS inStatus,
                    ULONG inBytesUsed) {
  auto* streamHeader = reinterpret_cast<KSSTREAM_HEADER*>(inBuffer.header.data());
  streamHeader->DataUsed = inBytesUsed;
  void* data = streamHeader->Data;
  streamHeader->Data = nullptr;  // an address of this process means nothing to the opener
  wire::Writer writer;
  writer.Put(inPin.handle).Put(inBuffer.id).Put(static_cast<int32_t>(inStatus)).Put(inBytesUsed);
  writer.PutBytes(inBuffer.header.data(), streamHeader->Size);
  streamHeader->Data = data;
  ioConnection.channel.Send(wire::kCompleted, 0, writer.Bytes());
}

}  // namespace platform::ks
