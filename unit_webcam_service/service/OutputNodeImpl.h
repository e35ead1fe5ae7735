// The pacing thread of one client stream: requests the frame due by the clock started at the last
// restart and sleeps on a waitable timer until the next one.
#pragma once

#include "platform/sync/Handle.h"
#include "unit_webcam_service/service/OutputNode.h"
#include "vek/CriticalSection.h"
#include "vek/Thread.h"

#include <atomic>

namespace lumora {

class OutputNodeImpl : public OutputNode {
public:
  OutputNodeImpl(OutputNodeObserver* inObserver, int32_t inId);
  ~OutputNodeImpl() override;

  bool IsUsable() const { return mWakeEvent.IsValid(); }

  void Stop() override;
  void Terminate() override;
  int32_t GetId() const override { return mId; }
  vek::gfx::ImageDescriptor GetImageDescriptor() const override { return mDescriptor; }
  double GetFps() const override { return mFps; }
  void UpdateFormat(const ClientEntry& inEntry, double inConfiguredFps) override;


private:
  void Start();
  void PacingThreadMain();
  void RequestFrame(double inFps);
  bool ArmTimer(const platform::sync::Handle& inTimer, double inFps);

  OutputNodeObserver* mObserver;
  const int32_t mId;
  std::atomic<double> mFps{0.0};
  double mClockStart = 0.0;
  int64_t mFrameIndex = 0;
  int64_t mLastSequence = 0;
  ClientEntry mEntry{};
  vek::gfx::ImageDescriptor mDescriptor;
  vek::Thread mThread{vek::Thread::kInfinite};
  platform::sync::Handle mWakeEvent;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mRunning{false};
  bool mFormatSeen = false;
  mutable vek::CriticalSection mLock;
};

}  // namespace lumora
