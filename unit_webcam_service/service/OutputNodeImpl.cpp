#include "unit_webcam_service/service/OutputNodeImpl.h"

#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/WaitableTimers.h"
#include "platform/sync/Waits.h"
#include "unit_webcam_service/service/OutputFormatTables.h"
#include "vek/AutoLock.h"
#include "vek/TimerQueue.h"
#include "vek/VirtualCallback.h"

#include <cmath>
#include <new>

namespace lumora {

namespace sync = platform::sync;

OutputNode* CreateOutputNode(OutputNodeObserver* inObserver, int32_t inId) {
  auto* node = new (std::nothrow) OutputNodeImpl(inObserver, inId);
  if (node && !node->IsUsable()) {
    delete node;
    return nullptr;
  }
  return node;
}

OutputNodeImpl::OutputNodeImpl(OutputNodeObserver* inObserver, int32_t inId) : mObserver(inObserver), mId(inId) {
  sync::CreateEvent(mWakeEvent, sync::EventReset::Auto, false);
}

OutputNodeImpl::~OutputNodeImpl() {
  mWakeEvent.Close();
  // Destroying the thread object must neither wait nor terminate: the node may be deleted from
  // its own pacing thread.
  mThread.MarkFinished();
}

void OutputNodeImpl::Stop() {
  mStop = true;
  sync::SetEvent(mWakeEvent);
}

void OutputNodeImpl::Terminate() {
  if (mRunning) mThread.Terminate();
}

void OutputNodeImpl::UpdateFormat(const ClientEntry& inEntry, double inConfiguredFps) {
  const vek::gfx::ImageDescriptor descriptor(
      reinterpret_cast<const platform::ks::KSDATAFORMAT*>(&inEntry.mFormat), 1.0);
  {
    vek::AutoLock lock(mLock);
    mEntry = inEntry;
    mDescriptor = descriptor;
  }
  // The setting may lower a stream's rate, never raise it above what its client agreed to nor
  // push it below what the camera offers.
  const int64_t perFrame = inEntry.mFormat.VideoInfoHeader.AvgTimePerFrame;
  const double agreed = perFrame > 0 ? 10000000.0 / double(perFrame) : 0.0;
  const double fps = BoundedStreamRate(inConfiguredFps, agreed);
  if (!mFormatSeen) {
    mFps = fps;
    mFormatSeen = true;
    Start();
    return;
  }
  const double current = mFps;
  if (fps != current || std::isnan(fps) || std::isnan(current)) {
    mFps = fps;
    sync::SetEvent(mWakeEvent);  // restarts the clock
  }
}

void OutputNodeImpl::Start() {
  if (mStop || mRunning) return;
  mRunning = true;
  if (!mThread.Start(std::make_unique<vek::MemberCallback<OutputNodeImpl, void>>(this, &OutputNodeImpl::PacingThreadMain),
                     vek::Thread::kNormal)) {
    mRunning = false;
  }
}

void OutputNodeImpl::PacingThreadMain() {
  sync::Handle timer;
  sync::CreateWaitableTimer(timer, false);
  bool restart = true;
  double fps = 0.0;
  while (!mStop) {
    if (restart) {
      fps = mFps;
      mClockStart = vek::TimerQueue::Now();
    }
    RequestFrame(fps);
    uint32_t index = sync::kWaitTimeout;
    if (timer.IsValid() && ArmTimer(timer, fps)) {
      index = sync::WaitForAny({&mWakeEvent, &timer}, sync::kInfinite);
    } else if (fps <= 0.0) {
      // No rate to pace by: nothing is due until the rate changes or the node stops.
      index = sync::WaitForOne(mWakeEvent, sync::kInfinite);
    } else {
      index = sync::WaitForOne(mWakeEvent, 0);
    }
    restart = index == sync::kWaitObject0;
  }
  if (timer.IsValid()) sync::CancelWaitableTimer(timer);
  timer.Close();
  mRunning = false;
  // Normally deletes this node: nothing of it is touched afterwards.
  OutputNodeObserver* observer = mObserver;
  if (observer) observer->OnNodeFinished(this);
}

void OutputNodeImpl::RequestFrame(double inFps) {
  if (!mObserver) return;
  ClientEntry entry;
  vek::gfx::ImageDescriptor descriptor;
  {
    vek::AutoLock lock(mLock);
    entry = mEntry;
    descriptor = mDescriptor;
  }
  mFrameIndex = int64_t((vek::TimerQueue::Now() - mClockStart) / 1000.0 * inFps + 0.499);
  mLastSequence = mObserver->OnFrameRequest(descriptor, entry, mFrameIndex, mLastSequence);
}

bool OutputNodeImpl::ArmTimer(const sync::Handle& inTimer, double inFps) {
  if (!(inFps > 0.0)) return false;
  const double due = mClockStart + (double(mFrameIndex + 1) * 1000.0) / inFps;
  const int64_t relative = int64_t(-(due - vek::TimerQueue::Now()) * 10000.0);
  if (relative >= 0) return false;
  sync::SetWaitableTimer(inTimer, relative, 0);
  return true;
}

}  // namespace lumora
