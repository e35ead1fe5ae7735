#include "unit_webcam_service/service/SolidFrameProcess.h"

#include "platform/sync/Events.h"
#include "platform/sync/Waits.h"
#include "unit_webcam_service/gfx/Image.h"
#include "vek/AutoLock.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace sync = platform::sync;

SolidFrameProcess::SolidFrameProcess(vek::gfx::SharedBuffers* inPool, const sync::Handle& inWakeEvent)
    : mPool(inPool), mWakeEvent(inWakeEvent) {}

bool SolidFrameProcess::Init() { return mPool != nullptr && mWakeEvent.IsValid(); }

void SolidFrameProcess::SetOutputFormat(const vek::gfx::ImageDescriptor& inDescriptor, double inFps) {
  {
    vek::AutoLock lock(mLock);
    if (inDescriptor.IsValid()) mDescriptor = inDescriptor;
    if (inFps > 0.001) mFps = inFps;
  }
  sync::SetEvent(mWakeEvent);
}

bool SolidFrameProcess::PublishFrame() {
  vek::gfx::ImageDescriptor descriptor;
  {
    vek::AutoLock lock(mLock);
    descriptor = mDescriptor;
  }
  if (!mPool || !descriptor.IsValid()) return false;
  vek::gfx::SharedBuffer* buffer = mPool->Acquire(descriptor, -1, 0);
  if (!buffer) return false;
  vek::gfx::Image image;
  if (!buffer->GetImage(image)) {
    // Nothing was drawn: the buffer goes back without becoming a frame.
    buffer->Unpublish();
    mPool->Release(buffer);
    return false;
  }
  image.FillRect(0.25f, 0.25f, 0.25f, 1.0f);
  mPool->Release(buffer);
  return true;
}

void SolidFrameProcess::ProcessThreadMain(vek::ThreadCallbacks& ioCallbacks) {
  while (!ioCallbacks.ShouldStop()) {
    PublishFrame();
    double fps = kDefaultFps;
    {
      vek::AutoLock lock(mLock);
      fps = mFps;
    }
    const auto period = uint32_t(std::clamp(std::lround(1000.0 / fps), 1L, 1000L));
    sync::WaitForOne(mWakeEvent, period);
  }
  ioCallbacks.Exit();
}

}  // namespace lumora
