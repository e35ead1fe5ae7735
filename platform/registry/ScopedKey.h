// An open key closed when it goes out of scope; opened through its Out() slot.
#pragma once

#include "platform/registry/Registry.h"

namespace platform::registry {

class ScopedKey {
public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (mKey) RegCloseKey(mKey);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

  HKEY* Out() { return &mKey; }
  operator HKEY() const { return mKey; }

private:
  HKEY mKey = nullptr;
};

}  // namespace platform::registry
