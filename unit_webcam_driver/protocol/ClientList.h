// The driver's list of streaming client pins with its change count. The driver writes it, the
// service reads it (wire form: change count, entry count, the entries).
//
// In memory the entries live in one owned array whose capacity starts at 5 and doubles until it
// holds the count; a shrinking count keeps the array. Copies are deep.
#pragma once

#include "platform/com/NtStatus.h"
#include "unit_webcam_driver/protocol/ClientEntry.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lumora {

class ClientList {
public:
  static constexpr int32_t kInitialCapacity = 5;

  ClientList() = default;
  ClientList(const ClientList& inOther);
  ClientList(ClientList&& inOther) noexcept;
  ClientList& operator=(ClientList inOther) noexcept;
  ~ClientList() = default;

  void Swap(ClientList& ioOther) noexcept;

  int32_t GetChangeCount() const { return mChangeCount; }
  void SetChangeCount(int32_t inCount) { mChangeCount = inCount; }
  int32_t GetCount() const { return mCount; }
  int32_t GetCapacity() const { return mCapacity; }
  const ClientEntry& GetEntry(int32_t inIndex) const { return mEntries[size_t(inIndex)]; }
  ClientEntry& GetEntry(int32_t inIndex) { return mEntries[size_t(inIndex)]; }

  // Grows the array as needed (new entries are zero-filled); false when the room cannot be had.
  bool SetCount(int32_t inCount);
  bool Append(const ClientEntry& inEntry);
  void RemoveAt(int32_t inIndex);
  // The index of the entry with that pin instance id, or -1.
  int32_t Find(int32_t inPinInstanceId) const;

  // Field coders (see WireFields.h). Read replaces this list only when the whole payload decoded;
  // an entry count must fit in the bytes left before any room is made for it.
  platform::com::NTSTATUS Write(uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) const;
  platform::com::NTSTATUS Read(const uint8_t*& ioCursor, size_t& ioRemaining);

private:
  bool Reserve(int32_t inCount);

  int32_t mChangeCount = 0;
  int32_t mCount = 0;
  int32_t mCapacity = 0;
  std::unique_ptr<ClientEntry[]> mEntries;
};

}  // namespace lumora
