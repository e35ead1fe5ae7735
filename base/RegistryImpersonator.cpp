#include "vek/RegistryImpersonator.h"

#include "RegistryImpersonatorImpl.h"

namespace vek {

RegistryImpersonator::RegistryImpersonator(uint32_t inSession, uint32_t inAccess)
    : mImpl(new RegistryImpersonatorImpl(inSession, inAccess)) {
  mImpl->Start();
  mStarted = true;
}

RegistryImpersonator::~RegistryImpersonator() {
  if (mStarted) Stop();
  delete mImpl;
}

void RegistryImpersonator::Start() {
  if (mStarted || !mImpl) return;
  mImpl->Start();
  mStarted = true;
}

void RegistryImpersonator::Stop() {
  if (!mStarted || !mImpl) return;
  mImpl->Stop();
  mStarted = false;
}

platform::registry::HKEY RegistryImpersonator::GetKey() { return mImpl ? mImpl->GetKey() : nullptr; }

}  // namespace vek
