// A change counter shared between the service and the programs of the user sessions: a session-local
// and a global SharedMemoryInt of one name. The service (service mode) owns the global instance and
// waits on its event; any other process raises its session's local value and copies it into the
// global instance, whose event it sets. The global value is a change marker, not a count.
#pragma once

#include "vek/MBString.h"
#include "vek/SharedMemoryInt.h"

#include <cstdint>

namespace vek {

class SharedChangeCounter {
public:
  // Creates the global instance in service mode, the local one otherwise.
  explicit SharedChangeCounter(const MBString& inName);
  SharedChangeCounter(const SharedChangeCounter&) = delete;
  SharedChangeCounter& operator=(const SharedChangeCounter&) = delete;

  // The value of the instance this process uses; 0 when it has no view.
  uint32_t GetValue() const;
  // The event of the instance this process uses, or null (a caller must not wait then).
  const platform::sync::Handle* GetEvent() const;
  // Outside service mode: raises the local value and hands it to the service's global instance,
  // setting its event; the global value always moves (local and global go one past it when the
  // copy would leave it as it was). Does nothing in service mode, so the service never wakes itself.
  void Increment();

private:
  SharedMemoryInt mLocal;
  SharedMemoryInt mGlobal;
  MBString mName;
};

}  // namespace vek
