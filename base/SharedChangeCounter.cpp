#include "vek/SharedChangeCounter.h"

#include "vek/ServiceMode.h"

namespace vek {

SharedChangeCounter::SharedChangeCounter(const MBString& inName) : mName(inName) {
  if (IsServiceMode())
    mGlobal.Create(mName, true, true);
  else
    mLocal.Create(mName, false, true);
}

uint32_t SharedChangeCounter::GetValue() const {
  return IsServiceMode() ? mGlobal.GetValue() : mLocal.GetValue();
}

const platform::sync::Handle* SharedChangeCounter::GetEvent() const {
  return IsServiceMode() ? mGlobal.GetEvent() : mLocal.GetEvent();
}

void SharedChangeCounter::Increment() {
  if (IsServiceMode()) return;
  if (mLocal.HasView()) mLocal.SetValue(mLocal.GetValue() + 1);
  // Before the service has made its objects only the local value changes.
  if (!mGlobal.Open(mName, true, true)) return;
  // The local objects go with the last program of the session that holds them, so the next one
  // counts from 0 again and could hand the service the very value it read at its last load: the
  // change would then be seen only at the next forced read. A copy that would not move the global
  // value moves both one further.
  uint32_t value = mLocal.GetValue();
  if (value == mGlobal.GetValue()) {
    value = mGlobal.GetValue() + 1;
    if (mLocal.HasView()) mLocal.SetValue(value);
  }
  mGlobal.SetValue(value);
  mGlobal.SignalEvent();
}

}  // namespace vek
