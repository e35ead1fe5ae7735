// The software timeline of movie-like sources: the position advances with the elapsed clock time
// multiplied by the rate, wraps (loop) or clamps at the duration, and gives the frame number from
// the frame rate. Sources that play real media override what their engine does itself.
#pragma once

#include "unit_webcam_service/sources/AnimatedSource.h"
#include "unit_webcam_service/sources/FrameSourceImpl.h"
#include "vek/CriticalSection.h"
#include <atomic>
#include "vek/Mutex.h"

namespace lumora {

class AnimatedSourceImpl : public virtual FrameSourceImpl, public AnimatedSource {
public:
  explicit AnimatedSourceImpl(const SourceURI& inLocator) : FrameSourceImpl(inLocator) {}

  AnimatedSource* AsAnimatedSource() override { return this; }

  void SetDuration(const vek::MediaPosition& inDuration, bool inForce) override;
  void SetFrameRate(double inRate, bool inForce) override;
  vek::MediaPosition GetDuration() override;
  double GetFrameRate() override;
  void SetRate(double inRate) override;
  double GetRate() override;
  void Seek(const vek::MediaPosition& inPosition) override;
  vek::MediaPosition GetPosition() override;
  bool IsAtEnd() override;
  void SetLoop(bool inLoop) override { mLoop = inLoop; }
  bool GetLoop() override { return mLoop; }
  void Pause() override { SetRate(0.0); }
  void Play() override { SetRate(1.0); }
  bool CanSeek() override { return true; }
  bool QueryFlag() override { return true; }
  void SetPositionCallback(std::unique_ptr<vek::VirtualCallback<void>> inCallback) override;
  bool IsRecording() override { return false; }
  int QueryValue() override { return 0; }

  // Announces the frame again after inSeconds through the timer queue, nothing while the rate is
  // 0; a negative time means one frame period (0 without a frame rate).
  void ScheduleNextFrame(double inSeconds);

  // A double this close to zero counts as zero.
  static bool IsZero(double inValue);

protected:
  // Both need the timeline lock held by the caller.
  void UpdatePosition();
  void WrapPosition(double& ioTime);
  // Calls the position callback, when one is set, under its mutex.
  void InvokePositionCallback();

  // Seconds on the timeline's clock (the timer queue's); tests put their own clock here.
  virtual double ClockSeconds();

  vek::CriticalSection mTimelineLock;
  // Under the timeline lock; sources whose engine keeps the timeline write them directly.
  double mRate = 0.0;
  double mFrameRate = 0.0;
  vek::MediaPosition mDuration;  // its frame number is the frame count
  vek::MediaPosition mPosition;
  bool mDurationForced = false;

private:
  std::atomic<bool> mLoop{false};
  double mLastUpdate = 0.0;
  std::unique_ptr<vek::VirtualCallback<void>> mPositionCallback;
  vek::Mutex mPositionCallbackMutex;
};

}  // namespace lumora
