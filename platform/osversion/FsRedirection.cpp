#include "platform/osversion/FsRedirection.h"

#include "platform/osversion/OsVersion.h"

namespace platform::osversion {

namespace {

thread_local int tDisabled = 0;

bool Disable(void** outOldValue) {
  if (!outOldValue) return false;
  *outOldValue = reinterpret_cast<void*>(static_cast<intptr_t>(tDisabled));
  tDisabled = 1;
  return true;
}

bool Revert(void* inOldValue) {
  tDisabled = static_cast<int>(reinterpret_cast<intptr_t>(inOldValue));
  return true;
}

}  // namespace

Wow64DisableFunction LookupWow64DisableWow64FsRedirection() {
  return GetVersionFacts().mHasIsWow64Process ? &Disable : nullptr;
}

Wow64RevertFunction LookupWow64RevertWow64FsRedirection() {
  return GetVersionFacts().mHasIsWow64Process ? &Revert : nullptr;
}

}  // namespace platform::osversion
