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
  mGlobal.SetValue(mLocal.GetValue());
  mGlobal.SignalEvent();
}

}  // namespace vek
