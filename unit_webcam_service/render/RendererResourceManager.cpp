#include "unit_webcam_service/render/RendererResourceManager.h"

#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"
#include "vek/Thread.h"

#include <algorithm>

namespace lumora {

RendererResourceManager::RendererResourceManager() : mCurrentThreadID(vek::GetCurrentThreadId()) {}

RendererResourceManager::~RendererResourceManager() {
  DetachRegisteredResources();
  ReleasePendingResources();
}

bool RendererResourceManager::RegisterResource(RendererResource* inResource) {
  vek::AutoLock lock(mLock);
  if (std::find(mRegisteredResources.begin(), mRegisteredResources.end(), inResource) != mRegisteredResources.end())
    return false;
  mRegisteredResources.push_back(inResource);
  return true;
}

void RendererResourceManager::ReleaseResource(RendererResource* inResource) {
  {
    vek::AutoLock lock(mLock);
    mRegisteredResources.remove(inResource);
    if (vek::GetCurrentThreadId() != mCurrentThreadID) {
      mPendingReleases.push_back(inResource);
      return;
    }
  }
  inResource->DetachFromDevice();
  inResource->Release();
}

void RendererResourceManager::DetachRegisteredResources() {
  ::VerifyCondition(vek::GetCurrentThreadId() == mCurrentThreadID, "RendererResourceManager", 56,
                       "GetCurrentThreadId() == mCurrentThreadID");
  for (;;) {
    RendererResource* resource = nullptr;
    {
      vek::AutoLock lock(mLock);
      if (mRegisteredResources.empty()) break;
      resource = mRegisteredResources.front();
      mRegisteredResources.pop_front();
    }
    resource->DetachFromDevice();
  }
}

void RendererResourceManager::ReleasePendingResources() {
  ::VerifyCondition(vek::GetCurrentThreadId() == mCurrentThreadID, "RendererResourceManager", 74,
                       "GetCurrentThreadId() == mCurrentThreadID");
  vek::AutoLock lock(mLock);
  while (!mPendingReleases.empty()) {
    RendererResource* resource = mPendingReleases.front();
    // A resource queued twice is destroyed once.
    mPendingReleases.remove(resource);
    resource->DetachFromDevice();
    resource->Release();
  }
}

size_t RendererResourceManager::GetRegisteredCount() {
  vek::AutoLock lock(mLock);
  return mRegisteredResources.size();
}

size_t RendererResourceManager::GetPendingCount() {
  vek::AutoLock lock(mLock);
  return mPendingReleases.size();
}

}  // namespace lumora
