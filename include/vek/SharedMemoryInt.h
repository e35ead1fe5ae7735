// A named 32-bit value in shared memory with an optional named auto-reset event, so one process
// can announce a change and another can wait for it. An instance named N is either local to the
// creating process's session (mapping N, event N + "Event") or global (mapping
// "Global\" + N + "Global", event the same followed by "Event"). Global objects take the machine
// root's permissions: the root's owner and, for a system root, its group may open and signal them,
// nobody else.
#pragma once

#include "platform/sync/Handle.h"
#include "platform/sync/SectionView.h"
#include "vek/MBString.h"

#include <cstdint>

namespace vek {

class SharedMemoryInt {
public:
  SharedMemoryInt() = default;
  virtual ~SharedMemoryInt();
  SharedMemoryInt(const SharedMemoryInt&) = delete;
  SharedMemoryInt& operator=(const SharedMemoryInt&) = delete;

  // Creates the mapping (4 bytes, 0 when first made) and, when asked, the event, opening the ones
  // that exist already. False without change when the objects are held already; otherwise true
  // when a mapping is held.
  bool Create(const MBString& inName, bool inGlobal, bool inWithEvent);
  // Opens existing objects only, each one only when not held yet (repeated calls cost nothing once
  // both are open). True when a value view exists.
  bool Open(const MBString& inName, bool inGlobal, bool inWithEvent);

  bool HasView() const { return mValue != nullptr; }
  // The value; 0 without a view.
  uint32_t GetValue() const;
  // Writes the value; nothing without a view.
  void SetValue(uint32_t inValue);
  // The event, or null when none is held (a caller must not wait then).
  const platform::sync::Handle* GetEvent() const { return mEvent.IsValid() ? &mEvent : nullptr; }
  // Sets the event when one is held; true when it was set.
  bool SignalEvent() const;

  // The names of the objects of an instance.
  static MBString MappingName(const MBString& inName, bool inGlobal);
  static MBString EventName(const MBString& inName, bool inGlobal);

private:
  bool MapValue();

  uint32_t* mValue = nullptr;
  platform::sync::Handle mMapping;
  platform::sync::Handle mEvent;
  platform::sync::SectionView mView;
};

}  // namespace vek
