// The timeline of movie-like sources: duration, frame rate, playback rate, position, seeking,
// looping and play/pause.
#pragma once

#include "vek/MediaPosition.h"
#include "vek/VirtualCallback.h"

#include <memory>

namespace lumora {

class AnimatedSource {
public:
  virtual ~AnimatedSource() = default;
  virtual void SetDuration(const vek::MediaPosition& inDuration, bool inForce) = 0;
  virtual void SetFrameRate(double inRate, bool inForce) = 0;
  virtual vek::MediaPosition GetDuration() = 0;
  virtual double GetFrameRate() = 0;
  virtual void SetRate(double inRate) = 0;
  virtual double GetRate() = 0;
  virtual void Seek(const vek::MediaPosition& inPosition) = 0;
  virtual vek::MediaPosition GetPosition() = 0;
  virtual bool IsAtEnd() = 0;
  virtual void SetLoop(bool inLoop) = 0;
  virtual bool GetLoop() = 0;
  virtual void Pause() = 0;
  virtual void Play() = 0;
  virtual bool CanSeek() = 0;
  virtual bool QueryFlag() = 0;
  virtual void SetPositionCallback(std::unique_ptr<vek::VirtualCallback<void>> inCallback) = 0;
  virtual bool IsRecording() = 0;
  virtual int QueryValue() = 0;
};

}  // namespace lumora
