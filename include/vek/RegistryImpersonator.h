// Impersonates the user of a session for registry reads: from construction to destruction the
// current-user scopes of the registry functions (vek/Registry.h) read that user's hive, on every
// thread of the process. When the session has no user, or the hive cannot be opened, nothing
// changes and the process's own HKEY_CURRENT_USER is read. The impersonation itself belongs to the
// thread that constructs the object, which should also destroy it.
#pragma once

#include "vek/Impersonator.h"

#include <cstdint>

namespace vek {

class RegistryImpersonatorImpl;

class RegistryImpersonator : public Impersonator {
public:
  // Starts at once; the hive always opens for reading, whatever inAccess says.
  RegistryImpersonator(uint32_t inSession, uint32_t inAccess);
  ~RegistryImpersonator() override;
  RegistryImpersonator(const RegistryImpersonator&) = delete;
  RegistryImpersonator& operator=(const RegistryImpersonator&) = delete;

  void Start() override;
  void Stop() override;
  platform::registry::HKEY GetKey() override;

private:
  bool mStarted = false;
  RegistryImpersonatorImpl* mImpl = nullptr;
};

}  // namespace vek
