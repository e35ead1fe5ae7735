#include "vek/SharedMemoryInt.h"

#include "platform/sync/Events.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"

#include <atomic>

namespace vek {

namespace sync = platform::sync;

namespace {
constexpr uint64_t kValueSize = 4;
}  // namespace

SharedMemoryInt::~SharedMemoryInt() {
  // The view goes before the mapping it belongs to; the event last.
  if (mMapping.IsValid()) {
    mView.Unmap();
    mValue = nullptr;
    mMapping.Close();
  }
  mEvent.Close();
}

MBString SharedMemoryInt::MappingName(const MBString& inName, bool inGlobal) {
  return inGlobal ? MBString("Global\\") + inName + "Global" : inName;
}

MBString SharedMemoryInt::EventName(const MBString& inName, bool inGlobal) {
  return MappingName(inName, inGlobal) + "Event";
}

bool SharedMemoryInt::MapValue() {
  if (mView.Map(mMapping, sync::SectionAccess::ReadWrite, 0, kValueSize) != sync::kSuccess) return false;
  mValue = static_cast<uint32_t*>(mView.Data());
  return true;
}

bool SharedMemoryInt::Create(const MBString& inName, bool inGlobal, bool inWithEvent) {
  if ((mMapping.IsValid() || mValue) && (mEvent.IsValid() || !inWithEvent)) return false;
  // The global objects have a null access list: every user of the machine may change the value and
  // signal the service (in a system root, the members of its group).
  const sync::ObjectSecurity security = inGlobal ? sync::ObjectSecurity::NullDacl : sync::ObjectSecurity::Default;
  if (!mMapping.IsValid()) {
    sync::Handle mapping;
    if (sync::CreateSection(mapping, MappingName(inName, inGlobal).GetUTF8(), kValueSize, nullptr, security) ==
        sync::kSuccess) {
      mMapping = std::move(mapping);
      MapValue();
    }
  }
  if (inWithEvent && !mEvent.IsValid()) {
    sync::Handle event;
    if (sync::CreateEvent(event, sync::EventReset::Auto, false, EventName(inName, inGlobal).GetUTF8(), nullptr,
                          security) == sync::kSuccess)
      mEvent = std::move(event);
  }
  return mMapping.IsValid();
}

bool SharedMemoryInt::Open(const MBString& inName, bool inGlobal, bool inWithEvent) {
  if (!mMapping.IsValid()) {
    sync::Handle mapping;
    if (sync::OpenSection(mapping, MappingName(inName, inGlobal).GetUTF8(), sync::SectionAccess::ReadWrite) ==
        sync::kSuccess) {
      mMapping = std::move(mapping);
      MapValue();
    }
  }
  if (inWithEvent && !mEvent.IsValid()) {
    sync::Handle event;
    if (sync::OpenEvent(event, EventName(inName, inGlobal).GetUTF8()) == sync::kSuccess) mEvent = std::move(event);
  }
  return mValue != nullptr;
}

// The value is shared with other processes: plain 32-bit accesses, made atomic so that neither
// side tears or caches it.
uint32_t SharedMemoryInt::GetValue() const {
  return mValue ? std::atomic_ref<uint32_t>(*mValue).load(std::memory_order_acquire) : 0;
}

void SharedMemoryInt::SetValue(uint32_t inValue) {
  if (mValue) std::atomic_ref<uint32_t>(*mValue).store(inValue, std::memory_order_release);
}

bool SharedMemoryInt::SignalEvent() const {
  return mEvent.IsValid() && sync::SetEvent(mEvent) == sync::kSuccess;
}

}  // namespace vek
