#include "unit_webcam_driver/protocol/ClientList.h"

#include "unit_webcam_driver/protocol/VistaroProtocol.h"
#include "unit_webcam_driver/protocol/WireFields.h"

#include <algorithm>
#include <new>

namespace lumora {

using namespace platform::com;

ClientList::ClientList(const ClientList& inOther)
    : mChangeCount(inOther.mChangeCount), mCount(inOther.mCount), mCapacity(inOther.mCapacity) {
  if (inOther.mEntries) {
    mEntries.reset(new ClientEntry[size_t(mCapacity)]());
    std::copy(inOther.mEntries.get(), inOther.mEntries.get() + mCount, mEntries.get());
  }
}

ClientList::ClientList(ClientList&& inOther) noexcept { Swap(inOther); }

ClientList& ClientList::operator=(ClientList inOther) noexcept {
  Swap(inOther);
  return *this;
}

void ClientList::Swap(ClientList& ioOther) noexcept {
  std::swap(mChangeCount, ioOther.mChangeCount);
  std::swap(mCount, ioOther.mCount);
  std::swap(mCapacity, ioOther.mCapacity);
  mEntries.swap(ioOther.mEntries);
}

bool ClientList::Reserve(int32_t inCount) {
  if (inCount <= mCapacity) return true;
  int64_t capacity = mCapacity > 0 ? mCapacity : kInitialCapacity;
  while (capacity < inCount) capacity *= 2;
  capacity = std::min<int64_t>(capacity, INT32_MAX);
  std::unique_ptr<ClientEntry[]> entries(new (std::nothrow) ClientEntry[size_t(capacity)]());
  if (!entries) return false;
  if (mEntries) std::copy(mEntries.get(), mEntries.get() + mCount, entries.get());
  mEntries.swap(entries);
  mCapacity = int32_t(capacity);
  return true;
}

bool ClientList::SetCount(int32_t inCount) {
  if (inCount < 0) inCount = 0;
  if (!Reserve(inCount)) return false;
  for (int32_t i = mCount; i < inCount; ++i) mEntries[size_t(i)] = ClientEntry{};
  mCount = inCount;
  return true;
}

bool ClientList::Append(const ClientEntry& inEntry) {
  if (mCount == INT32_MAX || !Reserve(mCount + 1)) return false;
  mEntries[size_t(mCount++)] = inEntry;
  return true;
}

void ClientList::RemoveAt(int32_t inIndex) {
  if (inIndex < 0 || inIndex >= mCount) return;
  std::copy(mEntries.get() + inIndex + 1, mEntries.get() + mCount, mEntries.get() + inIndex);
  --mCount;
}

int32_t ClientList::Find(int32_t inPinInstanceId) const {
  for (int32_t i = 0; i < mCount; ++i) {
    if (mEntries[size_t(i)].mPinInstanceId == inPinInstanceId) return i;
  }
  return -1;
}

NTSTATUS ClientList::Write(uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) const {
  NTSTATUS status = WriteField(mChangeCount, ioCursor, ioRemaining, ioTotal);
  if (NT_SUCCESS(status)) status = WriteField(mCount, ioCursor, ioRemaining, ioTotal);
  for (int32_t i = 0; NT_SUCCESS(status) && i < mCount; ++i)
    status = WriteField(mEntries[size_t(i)], ioCursor, ioRemaining, ioTotal);
  return status;
}

NTSTATUS ClientList::Read(const uint8_t*& ioCursor, size_t& ioRemaining) {
  ClientList list;
  int32_t count = 0;
  NTSTATUS status = ReadField(list.mChangeCount, ioCursor, ioRemaining);
  if (NT_SUCCESS(status)) status = ReadField(count, ioCursor, ioRemaining);
  if (!NT_SUCCESS(status)) return status;
  if (count > 0) {
    if (!CountFits(count, kWireClientEntrySize, ioRemaining)) return STATUS_BUFFER_OVERFLOW;
    if (!list.SetCount(count)) return STATUS_NO_MEMORY;
    for (int32_t i = 0; i < count; ++i) {
      status = ReadField(list.mEntries[size_t(i)], ioCursor, ioRemaining);
      if (!NT_SUCCESS(status)) return status;
    }
  }
  Swap(list);
  return STATUS_SUCCESS;
}

}  // namespace lumora
