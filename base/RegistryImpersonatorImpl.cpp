#include "RegistryImpersonatorImpl.h"

#include "platform/registry/Registry.h"

#include <mutex>
#include <shared_mutex>

namespace vek {

namespace reg = platform::registry;

namespace {

// The active impersonator, shared by every thread. Readers hold the lock while they open a key
// under its hive; publishing and withdrawing take it alone.
std::shared_mutex gActiveMutex;
RegistryImpersonatorImpl* gActive = nullptr;

}  // namespace

RegistryImpersonatorImpl::RegistryImpersonatorImpl(uint32_t inSession, uint32_t inAccess)
    : mSession(inSession), mAccess(inAccess) {}

RegistryImpersonatorImpl::~RegistryImpersonatorImpl() { Stop(); }

void RegistryImpersonatorImpl::Start() {
  if (mActive) return;
  if (!QueryUserToken(mSession, mUserToken)) return;
  if (!DuplicateUserToken(mUserToken, mPrimaryToken)) {
    Release();
    return;
  }
  // The registry's stand-in for impersonating the user on this thread.
  reg::SetThreadUser(mPrimaryToken.mUser);
  reg::HKEY hive = nullptr;
  if (reg::RegOpenCurrentUser(reg::KEY_READ, &hive) != reg::ERROR_SUCCESS) {
    reg::ClearThreadUser();
    Release();
    return;
  }
  std::unique_lock lock(gActiveMutex);
  mHive = hive;
  mActive = true;
  gActive = this;
}

void RegistryImpersonatorImpl::Stop() {
  if (mActive) {
    {
      std::unique_lock lock(gActiveMutex);
      // A later impersonator may have replaced this one; the pointer is cleared all the same.
      gActive = nullptr;
      mActive = false;
      if (mHive) reg::RegCloseKey(mHive);
      mHive = nullptr;
    }
    reg::ClearThreadUser();
  }
  Release();
}

reg::HKEY RegistryImpersonatorImpl::GetKey() {
  std::shared_lock lock(gActiveMutex);
  return mActive ? mHive : nullptr;
}

void RegistryImpersonatorImpl::Release() {
  if (mHive) {
    std::unique_lock lock(gActiveMutex);
    reg::RegCloseKey(mHive);
    mHive = nullptr;
  }
  mUserToken = UserToken();
  mPrimaryToken = UserToken();
}

reg::HKEY RegistryImpersonatorImpl::CurrentUserRoot() {
  std::shared_lock lock(gActiveMutex);
  return gActive && gActive->mHive ? gActive->mHive : reg::HKEY_CURRENT_USER;
}

reg::LSTATUS RegistryImpersonatorImpl::WithCurrentUserRoot(const std::function<reg::LSTATUS(reg::HKEY)>& inUse) {
  std::shared_lock lock(gActiveMutex);
  return inUse(gActive && gActive->mHive ? gActive->mHive : reg::HKEY_CURRENT_USER);
}

}  // namespace vek
