// The working part of RegistryImpersonator, and the process-wide record of the active one that
// the current-user scopes of the registry functions follow.
#pragma once

#include "platform/registry/RegistryTypes.h"
#include "vek/Impersonator.h"
#include "vek/UserToken.h"

#include <cstdint>
#include <functional>

namespace vek {

class RegistryImpersonatorImpl : public Impersonator {
public:
  RegistryImpersonatorImpl(uint32_t inSession, uint32_t inAccess);
  ~RegistryImpersonatorImpl() override;
  RegistryImpersonatorImpl(const RegistryImpersonatorImpl&) = delete;
  RegistryImpersonatorImpl& operator=(const RegistryImpersonatorImpl&) = delete;

  void Start() override;
  void Stop() override;
  platform::registry::HKEY GetKey() override;

  // The active impersonator's hive, else HKEY_CURRENT_USER.
  static platform::registry::HKEY CurrentUserRoot();
  // Runs inUse with the current-user root; an impersonator cannot close its hive meanwhile, so
  // keys opened under it are safe from a Stop on another thread.
  static platform::registry::LSTATUS WithCurrentUserRoot(
      const std::function<platform::registry::LSTATUS(platform::registry::HKEY)>& inUse);

private:
  void Release();

  uint32_t mSession = 0;
  uint32_t mAccess = 0;
  bool mActive = false;
  UserToken mUserToken;
  UserToken mPrimaryToken;
  platform::registry::HKEY mHive = nullptr;
};

}  // namespace vek
