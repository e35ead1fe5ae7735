// The resource bookkeeping of a device, bound to the thread that created it: resources released on
// that thread go at once, resources released elsewhere wait until the device is destroyed; every
// registered resource is told to let go of the device when the device goes away.
#pragma once

#include "unit_webcam_service/render/RendererResource.h"

#include "vek/CriticalSection.h"

#include <cstdint>
#include <list>

namespace lumora {

class RendererResourceManager {
public:
  RendererResourceManager();
  ~RendererResourceManager();
  RendererResourceManager(const RendererResourceManager&) = delete;
  RendererResourceManager& operator=(const RendererResourceManager&) = delete;

  // False (nothing changes) when the resource is already registered.
  bool RegisterResource(RendererResource* inResource);
  void ReleaseResource(RendererResource* inResource);
  void DetachRegisteredResources();
  void ReleasePendingResources();

  uint32_t GetOwnerThreadId() const { return mCurrentThreadID; }
  size_t GetRegisteredCount();
  size_t GetPendingCount();

private:
  uint32_t mCurrentThreadID;
  // Guards both lists: a resource may be given back from any thread while the owner registers.
  vek::CriticalSection mLock;
  std::list<RendererResource*> mPendingReleases;
  std::list<RendererResource*> mRegisteredResources;
};

}  // namespace lumora
